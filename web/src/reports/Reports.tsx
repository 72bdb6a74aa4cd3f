import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import { Flag, Search } from "lucide-react";
import { failureText, PICTURE_TYPES, readDataUrl, safePictureUrl, useHubToken, useLanguage } from "../shared";
import {
  canSubmit,
  CATEGORIES,
  DESCRIPTION_LIMIT,
  NAME_LIMIT,
  passesFilter,
  report,
  screenshotRefusal,
  STATUSES,
  statusLabel,
  withFirst,
  type Report,
} from "./reportRules";
import { reportCreateRequest, reportListRequest } from "./requests";
import "./Reports.css";

const RELOAD_EVERY_MS = 5_000;

function Evidence({ address }: { address: string }) {
  const source = safePictureUrl(address);
  return source ? <img className="rp-image" src={source} alt="Evidence" /> : null;
}

export default function Reports() {
  const { t } = useLanguage();
  const token = useHubToken();
  const [reports, setReports] = useState<Report[]>([]);
  const [selected, setSelected] = useState<unknown>(undefined);
  const [creating, setCreating] = useState(false);
  const [target, setTarget] = useState("");
  const [category, setCategory] = useState<string>("Cheating");
  const [description, setDescription] = useState("");
  const [screenshot, setScreenshot] = useState("");
  const [reading, setReading] = useState(false);
  const [statusFilter, setStatusFilter] = useState("ALL");
  const [search, setSearch] = useState("");
  const [error, setError] = useState("");
  const [changing, setChanging] = useState(false);
  const changeRunning = useRef(false);

  const reload = useCallback(
    async (closed: () => boolean) => {
      try {
        const items = await reportListRequest(token);
        if (closed() || changeRunning.current) return;
        setReports(items.map(report));
      } catch (failure) {
        if (!closed()) setError(failureText(failure));
      }
    },
    [token],
  );

  useEffect(() => {
    let closed = false;
    const isClosed = () => closed;
    void reload(isClosed);
    const timer = setInterval(() => void reload(isClosed), RELOAD_EVERY_MS);
    return () => {
      closed = true;
      clearInterval(timer);
    };
  }, [reload]);

  const startCreate = () => {
    setCreating(true);
    setSelected(undefined);
    setTarget("");
    setDescription("");
    setScreenshot("");
    setCategory("Cheating");
    setError("");
  };

  const choose = (item: Report) => {
    setSelected(item.id);
    setCreating(false);
  };

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    if (!file) return;
    const refusal = screenshotRefusal(file);
    if (refusal) {
      setError(refusal);
      input.value = "";
      return;
    }
    setReading(true);
    try {
      setScreenshot(await readDataUrl(file));
      setError("");
    } catch {
      setError("Unable to read image");
    } finally {
      setReading(false);
    }
  };

  const submit = async () => {
    if (changeRunning.current || !canSubmit(target, description, reading)) return;
    changeRunning.current = true;
    setChanging(true);
    try {
      const created = report(await reportCreateRequest(token, { action: "create", target, category, text: description, attachment: screenshot }));
      setReports((items) => withFirst(items, created));
      setError("");
      setSelected(created.id);
      setCreating(false);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      changeRunning.current = false;
      setChanging(false);
    }
  };

  const current = reports.find((item) => item.id === selected);
  const shown = reports.filter((item) => passesFilter(item, statusFilter, search));

  return (
    <section className="rp-root">
      <div className="rp-head">
        <h2>{t("My reports")}</h2>
        <button type="button" className="primary-button" onClick={startCreate}>
          <Flag size={15} />
          {t("Report a player")}
        </button>
      </div>
      {error ? (
        <p className="rp-alert" role="alert">
          {error}
        </p>
      ) : null}
      <div className="rp-layout">
        <div className="rp-list">
          <div className="rp-controls">
            <label className="rp-search">
              <Search size={14} />
              <input type="search" value={search} placeholder={t("Search reports")} aria-label={t("Search reports")} onChange={(event) => setSearch(event.target.value)} />
            </label>
            <select value={statusFilter} aria-label={t("All statuses")} onChange={(event) => setStatusFilter(event.target.value)}>
              <option value="ALL">{t("All statuses")}</option>
              {STATUSES.map((code) => (
                <option key={code} value={code}>
                  {t(statusLabel(code))}
                </option>
              ))}
            </select>
          </div>
          {shown.map((item) => (
            <button key={String(item.id)} type="button" className={item.id === selected ? "rp-item chosen" : "rp-item"} onClick={() => choose(item)}>
              <small>{String(item.id)}</small>
              <strong>
                {item.target} · {t(item.category)}
              </strong>
              <small>{t(statusLabel(item.status))}</small>
            </button>
          ))}
        </div>

        <div className="rp-detail">
          {creating ? (
            <>
              <h3>{t("Report a player")}</h3>
              <label className="rp-field">
                <span>{t("Reported player")}</span>
                <input type="text" value={target} maxLength={NAME_LIMIT} onChange={(event) => setTarget(event.target.value)} />
              </label>
              <select value={category} aria-label={t("Category")} onChange={(event) => setCategory(event.target.value)}>
                {CATEGORIES.map((value) => (
                  <option key={value} value={value}>
                    {t(value)}
                  </option>
                ))}
              </select>
              <label className="rp-field">
                <span>{t("Describe incident")}</span>
                <textarea value={description} maxLength={DESCRIPTION_LIMIT} onChange={(event) => setDescription(event.target.value)} />
              </label>
              <label className="rp-field">
                <span>{t("Screenshot (max. 1 MB)")}</span>
                <input type="file" accept={PICTURE_TYPES.join(",")} disabled={reading} onChange={(event) => void chooseFile(event)} />
              </label>
              {screenshot ? <Evidence address={screenshot} /> : null}
              <button type="button" className="primary-button rp-submit" disabled={!canSubmit(target, description, reading) || changing} onClick={() => void submit()}>
                {t("Submit report")}
              </button>
            </>
          ) : current ? (
            <>
              <h3>
                {current.target} · {t(current.category)}
              </h3>
              <small className="rp-info">
                {String(current.id)} · {t(statusLabel(current.status))} · {current.created}
              </small>
              <p className="rp-description">{current.description}</p>
              {current.evidence ? <Evidence address={current.evidence} /> : null}
              {current.result ? (
                <div className="rp-result">
                  <h4>KORMEDA Moderation</h4>
                  <p>{current.result}</p>
                </div>
              ) : null}
            </>
          ) : (
            <p className="rp-empty">{t("Select a report.")}</p>
          )}
        </div>
      </div>
    </section>
  );
}
