import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { Clock, Flag, Heart, Plus, Search, Star } from "lucide-react";
import { catalogRequest } from "./requests";
import { failureText } from "../native/bridge";
import { useHubToken } from "../auth/contexts";
import { useLanguage } from "../i18n/LanguageState";
import { safePictureUrl } from "../safeUrl";
import { useVoteCountdown, type CatalogState } from "./CatalogState";
import {
  cssUrl,
  filterServers,
  serverImage,
  type CatalogServer,
  type GroupFilter,
  type KindFilter,
} from "./catalogRules";
import { ServerStatusBadge } from "./ServerStatusBadge";
import "./catalog.css";

const REPORT_LIMIT = 1_000;

const kindFilters: { value: KindFilter; name: string }[] = [
  { value: "all", name: "All" },
  { value: "modded", name: "Modded" },
  { value: "vanilla", name: "Vanilla" },
];

interface CardProps {
  server: CatalogServer;
  catalog: CatalogState;
  onReport(server: CatalogServer): void;
}

function ServerCard({ server, catalog, onReport }: CardProps) {
  const { t, language } = useLanguage();
  const current = catalog.selected?.slug === server.slug;
  const countdown = useVoteCountdown(catalog.clock, server);
  const favorite = catalog.favorites.includes(server.slug);
  const artwork = serverImage(server, "artwork");
  const logo = safePictureUrl(server.logo);
  const voteLabel = countdown ? `${t("Next vote")} ${countdown}` : t("Vote for server");
  return (
    <article className={current ? "bv-card current" : "bv-card"}>
      <button type="button" className="bv-card-select" aria-pressed={current} onClick={() => catalog.select(server.slug)}>
        <span className="bv-art" style={artwork ? { backgroundImage: cssUrl(artwork) } : undefined}>
          <ServerStatusBadge server={server} />
          <span className="bv-type">{String(server.kind).toUpperCase()}</span>
        </span>
        <span className="bv-card-body">
          <span className="bv-logo">{logo ? <img src={logo} alt="" /> : server.name.charAt(0)}</span>
          <span className="bv-card-text">
            <h3>{server.name}</h3>
            <span className="bv-card-description">{server.shortDescription}</span>
          </span>
        </span>
      </button>
      <div className="bv-card-actions">
        <button
          type="button"
          className={countdown ? "bv-vote voted" : "bv-vote"}
          title={countdown || t("Vote for server")}
          aria-label={voteLabel}
          disabled={!server.canVote || countdown !== "" || catalog.pending.includes(server.slug)}
          onClick={() => catalog.vote(server)}
        >
          <Heart size={15} fill={countdown ? "currentColor" : "none"} />
          <span className="bv-count">{new Intl.NumberFormat(language).format(server.votes)}</span>
          {countdown && <small>{countdown}</small>}
        </button>
        <button
          type="button"
          className="bv-favorite"
          aria-pressed={favorite}
          aria-label={t("Favorites")}
          title={t("Favorites")}
          onClick={() => catalog.favorite(server.slug)}
        >
          <Star size={15} fill={favorite ? "currentColor" : "none"} />
        </button>
        <button
          type="button"
          className="bv-report-button"
          aria-label={t("Report server")}
          title={t("Report server")}
          disabled={!server.canVote}
          onClick={() => onReport(server)}
        >
          <Flag size={15} />
        </button>
      </div>
    </article>
  );
}

interface ReportFormProps {
  server: CatalogServer;
  text: string;
  sending: boolean;
  onText(text: string): void;
  onSend(): void;
  onCancel(): void;
}

function ReportForm({ server, text, sending, onText, onSend, onCancel }: ReportFormProps) {
  const { t } = useLanguage();
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), [server.slug]);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSend();
  };
  return (
    <form className="bv-report" onSubmit={submit}>
      <label>
        <span className="bv-report-title">
          {t("Report server")} · {server.name}
        </span>
        <textarea ref={area} value={text} maxLength={REPORT_LIMIT} required onChange={(event) => onText(event.target.value)} />
      </label>
      <div className="bv-report-actions">
        <button type="button" className="secondary-button" disabled={sending} onClick={onCancel}>
          {t("Cancel")}
        </button>
        <button type="submit" className="primary-button" disabled={sending || text.trim() === ""}>
          {t("Send")}
        </button>
      </div>
    </form>
  );
}

/** The catalog section of the home page; its search, filters and report form start afresh with each showing. */
export function ServerCatalog({ catalog, onRegister }: { catalog: CatalogState; onRegister(): void }) {
  const { t } = useLanguage();
  const token = useHubToken();
  const [query, setQuery] = useState("");
  const [kind, setKind] = useState<KindFilter>("all");
  const [group, setGroup] = useState<GroupFilter>("all");
  const [reporting, setReporting] = useState<CatalogServer | null>(null);
  const [reportText, setReportText] = useState("");
  const [notice, setNotice] = useState("");
  const [sending, setSending] = useState(false);

  const { servers, favorites, recent } = catalog;
  const shown = useMemo(
    () => filterServers(servers, { query, kind, group, favorites, recent }),
    [servers, query, kind, group, favorites, recent],
  );

  const openReport = (server: CatalogServer) => {
    setReporting(server);
    setReportText("");
    setNotice("");
  };

  const sendReport = async () => {
    if (!reporting || reportText.trim() === "" || sending) return;
    setSending(true);
    setNotice("");
    try {
      await catalogRequest(token, `/servers/${encodeURIComponent(reporting.slug)}/report`, {
        method: "POST",
        body: JSON.stringify({ reason: reportText }),
      });
      setReporting(null);
      setReportText("");
      setNotice(t("Report sent."));
    } catch (failure) {
      setNotice(failureText(failure));
    } finally {
      setSending(false);
    }
  };

  const groups: { value: GroupFilter; name: string; icon?: typeof Star }[] = [
    { value: "all", name: "All servers" },
    { value: "favorites", name: "Favorites", icon: Star },
    { value: "recent", name: "Recently played", icon: Clock },
  ];

  return (
    <section className="bv-catalog" aria-label={t("Server catalog")}>
      <div className="bv-divider" />
      <div className="bv-toolbar">
        <label className="bv-search">
          <Search size={16} aria-hidden="true" />
          <input
            type="search"
            value={query}
            placeholder={t("Search servers...")}
            aria-label={t("Search servers...")}
            onChange={(event) => setQuery(event.target.value)}
          />
        </label>
        <div className="bv-filters" role="group" aria-label={t("Server type")}>
          {kindFilters.map((filter) => (
            <button
              key={filter.value}
              type="button"
              className={kind === filter.value ? "selected" : undefined}
              aria-pressed={kind === filter.value}
              onClick={() => setKind(filter.value)}
            >
              {t(filter.name)}
            </button>
          ))}
        </div>
        <div className="bv-filters bv-groups" role="group">
          {groups.map(({ value, name, icon: Icon }) => (
            <button
              key={value}
              type="button"
              className={group === value ? "selected" : undefined}
              aria-pressed={group === value}
              onClick={() => setGroup(value)}
            >
              {Icon && <Icon size={14} />}
              {t(name)}
            </button>
          ))}
        </div>
        <button type="button" className="bv-add-server" onClick={onRegister}>
          <Plus size={16} />
          {t("Add server")}
        </button>
      </div>
      {catalog.loading && <p role="status">{t("Loading…")}</p>}
      {!catalog.loading && catalog.error && (
        <div className="bv-load-failure" role="alert">
          <span>{t("Could not load servers.")}</span>
          <button type="button" className="secondary-button" onClick={catalog.refresh}>
            {t("Try again")}
          </button>
        </div>
      )}
      {catalog.voteError && (
        <p className="bv-notice" role="alert">
          {catalog.voteError}
        </p>
      )}
      {notice && (
        <p className="bv-notice" role="status">
          {notice}
        </p>
      )}
      {reporting && (
        <ReportForm
          server={reporting}
          text={reportText}
          sending={sending}
          onText={setReportText}
          onSend={() => void sendReport()}
          onCancel={() => {
            setReporting(null);
            setReportText("");
          }}
        />
      )}
      <div className="bv-grid">
        {shown.map((server) => (
          <ServerCard key={server.slug} server={server} catalog={catalog} onReport={openReport} />
        ))}
      </div>
      {!catalog.loading && !catalog.error && shown.length === 0 && <p className="bv-empty">{t("No matching servers.")}</p>}
    </section>
  );
}
