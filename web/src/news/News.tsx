import { useCallback, useEffect, useRef, useState } from "react";
import { RefreshCw, Search } from "lucide-react";
import { failureText, safePictureUrl, useHubToken, useLanguage, usePoll, usePolledState } from "../mainExports";
import { article, excerpt, KIND_FILTERS, knownKind, localTime, newest, passesFilter, shownTime, type Article } from "./newsRules";
import { newsImageRequest, newsListRequest } from "./requests";
import "./News.css";

const RELOAD_EVERY_MS = 5_000;

/** The article's picture, loaded again whenever the article's id, picture flag, change time or the token changes. */
function NewsImage({ item }: { item: Article }) {
  const { t } = useLanguage();
  const token = useHubToken();
  const [image, setImage] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const changeKey = JSON.stringify([item.id, item.hasImage, item.updatedAt ?? null]);

  useEffect(() => {
    setImage(null);
    setFailed(false);
    if (!item.hasImage) return;
    let current = true;
    newsImageRequest(token, item.id).then(
      (address) => current && setImage(address),
      () => current && setFailed(true),
    );
    return () => {
      current = false;
    };
    // changeKey stands for the article fields that ask for a new picture
  }, [changeKey, token]);

  if (failed) return <small className="news-image-missing">{t("Image unavailable")}</small>;
  const source = image ? safePictureUrl(image) : null;
  return source ? <img className="news-image" src={source} alt={item.title} /> : null;
}

export default function News({ compact = false }: { compact?: boolean }) {
  const { t, language } = useLanguage();
  const token = useHubToken();
  const [articles, setArticles] = usePolledState<Article[]>([]);
  const [loaded, setLoaded] = usePolledState(false);
  const [error, setError] = usePolledState("");
  const [kind, setKind] = useState<string>("All");
  const [search, setSearch] = useState("");
  const [expanded, setExpanded] = useState<unknown>(undefined);
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++generation.current;
    try {
      const items = await newsListRequest(token);
      if (mine !== generation.current) return;
      const next = items.map(article);
      setArticles(next);
      setLoaded(true);
    } catch (failure) {
      if (mine !== generation.current) return;
      setError(failureText(failure));
      setLoaded(true);
      setArticles([]);
    }
  }, [token]);

  useEffect(() => {
    setArticles([]);
    setLoaded(false);
    setError("");
    setExpanded(undefined);
    return () => {
      generation.current++;
    };
  }, [reload]);
  usePoll(reload, RELOAD_EVERY_MS, { whileRunning: "overlap" });

  const refresh = () => {
    setError("");
    void reload();
  };

  const kindText = (value: string) => (knownKind(value) ? t(value) : value);
  const empty = <p className="news-empty">{loaded ? t("No updates published yet.") : t("Loading…")}</p>;

  if (compact) {
    const latest = newest(articles);
    return (
      <div className="news-module news-compact">
        {error ? (
          <p className="news-alert" role="alert">
            {error}
          </p>
        ) : null}
        {latest ? (
          <article className="news-card news-compact-card">
            <NewsImage item={latest} />
            <div className="news-meta">
              {kindText(latest.kind)}
              {latest.publishedAt ? ` · ${localTime(latest.publishedAt, language, false)}` : ""}
            </div>
            <h3>{latest.title}</h3>
            <p className="news-text">{excerpt(latest.body)}</p>
          </article>
        ) : (
          empty
        )}
      </div>
    );
  }

  const shown = articles.filter((item) => passesFilter(item, kind, search));
  return (
    <div className="news-module">
      {error ? (
        <p className="news-alert" role="alert">
          {error}{" "}
          <button type="button" onClick={refresh}>
            OK / Refresh
          </button>
        </p>
      ) : null}
      <div className="news-tools">
        <label className="news-search">
          <Search size={15} />
          <input type="search" value={search} placeholder={t("Search news")} aria-label={t("Search news")} onChange={(event) => setSearch(event.target.value)} />
        </label>
        <select value={kind} aria-label={t("News")} onChange={(event) => setKind(event.target.value)}>
          {KIND_FILTERS.map((value) => (
            <option key={value} value={value}>
              {t(value)}
            </option>
          ))}
        </select>
        <button type="button" onClick={refresh}>
          <RefreshCw size={14} />
          {t("Refresh")}
        </button>
      </div>
      {shown.length === 0
        ? empty
        : shown.map((item) => {
            const open = expanded !== undefined && expanded === item.id;
            const time = shownTime(item);
            return (
              <article key={String(item.id)} className={open ? "news-card expanded" : "news-card"}>
                <div className="news-meta">
                  {kindText(item.kind)}
                  {item.featured ? " · ★" : ""}
                  {time ? ` · ${localTime(time, language, true)}` : ""}
                </div>
                <h3>{item.title}</h3>
                <p className="news-text">{open ? item.body : excerpt(item.body)}</p>
                {open ? <NewsImage item={item} /> : null}
                <button type="button" className="news-toggle" onClick={() => setExpanded(open ? undefined : item.id)}>
                  {open ? t("Close") : t("Read more")}
                </button>
              </article>
            );
          })}
    </div>
  );
}
