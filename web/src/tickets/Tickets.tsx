import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import { Paperclip, Plus, Search } from "lucide-react";
import { failureText, PICTURE_TYPES, readDataUrl, safeLinkUrl, safePictureUrl, useHubToken, useLanguage } from "../shared";
import {
  APPEAL_CATEGORY,
  attachmentRefusal,
  canSend,
  CATEGORIES,
  FILTER_STATUSES,
  passesFilter,
  statusLabel,
  ticket,
  withFirst,
  type Ticket,
} from "./ticketRules";
import { ticketChangeRequest, ticketListRequest } from "./requests";
import "./Tickets.css";

const RELOAD_EVERY_MS = 5_000;

interface Attachment {
  filename: string;
  data: string;
}

export default function Tickets({ punishment = "", initialAppeal = false }: { punishment?: string; initialAppeal?: boolean }) {
  const { t } = useLanguage();
  const token = useHubToken();
  const [tickets, setTickets] = useState<Ticket[]>([]);
  const [selected, setSelected] = useState<unknown>(undefined);
  const [creating, setCreating] = useState(initialAppeal);
  const [subject, setSubject] = useState(() => (initialAppeal ? `${t(APPEAL_CATEGORY)} ${punishment}` : ""));
  const [category, setCategory] = useState<string>(initialAppeal ? APPEAL_CATEGORY : "Technical support");
  const [punishmentField, setPunishmentField] = useState(punishment);
  const [text, setText] = useState("");
  const [attachment, setAttachment] = useState<Attachment | null>(null);
  const [statusFilter, setStatusFilter] = useState("ALL");
  const [search, setSearch] = useState("");
  const [error, setError] = useState("");
  const [changing, setChanging] = useState(false);
  const changeRunning = useRef(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const reload = useCallback(async (closed: () => boolean) => {
    try {
      const items = await ticketListRequest(token);
      if (closed() || changeRunning.current) return;
      setTickets(items.map(ticket));
    } catch (failure) {
      if (!closed()) setError(failureText(failure));
    }
  }, [token]);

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

  const clearComposer = () => {
    setText("");
    setAttachment(null);
    if (fileInput.current) fileInput.current.value = "";
  };

  const startCreate = () => {
    setCreating(true);
    setSelected(undefined);
    clearComposer();
    setPunishmentField(punishment);
  };

  const choose = (item: Ticket) => {
    setSelected(item.id);
    setCreating(false);
    clearComposer();
  };

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    if (!file) return;
    const refusal = attachmentRefusal(file.size);
    if (refusal) {
      setError(refusal);
      event.target.value = "";
      return;
    }
    try {
      const data = await readDataUrl(file);
      setAttachment({ filename: file.name, data });
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const current = tickets.find((item) => item.id === selected);
  const composerShown = creating || (current !== undefined && current.status !== "CLOSED");
  const sendAllowed = canSend({ creating, subject, category, punishment: punishmentField, text });

  const submit = async () => {
    if (changeRunning.current || !sendAllowed) return;
    if (!creating && !current) return;
    changeRunning.current = true;
    setChanging(true);
    const files = attachment ? { filename: attachment.filename, attachment: attachment.data } : {};
    const body = creating
      ? { action: "create", subject, category, punishment: punishmentField, text, ...files }
      : { action: "reply", id: current?.id, text, internal: false, ...files };
    try {
      const changed = ticket(await ticketChangeRequest(token, body));
      setTickets((items) => withFirst(items, changed));
      setError("");
      if (creating) {
        setSelected(changed.id);
        setCreating(false);
        setSubject("");
      }
      clearComposer();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      changeRunning.current = false;
      setChanging(false);
    }
  };

  const shown = tickets.filter((item) => passesFilter(item, statusFilter, search));

  return (
    <section className="tk-root">
      <div className="tk-head">
        <h2>{t("My tickets")}</h2>
        <button type="button" className="primary-button" onClick={startCreate}>
          <Plus size={15} />
          {t("New ticket")}
        </button>
      </div>
      {error ? (
        <p className="tk-alert" role="alert">
          {error}
        </p>
      ) : null}
      <div className="tk-layout">
        <div className="tk-list">
          <div className="tk-controls">
            <label className="tk-search">
              <Search size={14} />
              <input type="search" value={search} placeholder={t("Search tickets")} aria-label={t("Search tickets")} onChange={(event) => setSearch(event.target.value)} />
            </label>
            <select value={statusFilter} aria-label={t("All statuses")} onChange={(event) => setStatusFilter(event.target.value)}>
              <option value="ALL">{t("All statuses")}</option>
              {FILTER_STATUSES.map((code) => (
                <option key={code} value={code}>
                  {t(statusLabel(code))}
                </option>
              ))}
            </select>
          </div>
          {tickets.length === 0 ? <p className="tk-empty">{t("No tickets yet")}</p> : null}
          {shown.map((item) => (
            <button key={String(item.id)} type="button" className={item.id === selected ? "tk-item chosen" : "tk-item"} onClick={() => choose(item)}>
              <small>{String(item.id)}</small>
              <strong>{item.subject}</strong>
              <small>{t(statusLabel(item.status))}</small>
            </button>
          ))}
        </div>

        <div className="tk-detail">
          {creating ? (
            <>
              <h3>{t("Create ticket")}</h3>
              <input type="text" value={subject} placeholder={t("Subject")} aria-label={t("Subject")} onChange={(event) => setSubject(event.target.value)} />
              <select value={category} aria-label={t("Category")} onChange={(event) => setCategory(event.target.value)}>
                {CATEGORIES.map((value) => (
                  <option key={value} value={value}>
                    {t(value)}
                  </option>
                ))}
              </select>
              {category === APPEAL_CATEGORY ? (
                <input
                  type="text"
                  value={punishmentField}
                  placeholder={t("Punishment ID")}
                  aria-label={t("Punishment ID")}
                  onChange={(event) => setPunishmentField(event.target.value)}
                />
              ) : null}
            </>
          ) : current ? (
            <>
              <h3>{current.subject}</h3>
              <small className="tk-info">
                {String(current.id)} · {t(statusLabel(current.status))}
                {current.punishment ? ` · ${current.punishment}` : ""}
              </small>
              <div className="tk-messages">
                {current.messages
                  .filter((message) => !message.internal)
                  .map((message, index) => {
                    const link = message.attachment ? safeLinkUrl(message.attachment) : null;
                    const href = link ?? (message.attachment ? safePictureUrl(message.attachment) : null);
                    return (
                      <div key={index} className="tk-message">
                        <small>
                          {message.author} · {message.at}
                        </small>
                        <p>{message.text}</p>
                        {href ? (
                          <a href={href} download={message.filename || true} target={link ? "_blank" : undefined} rel="noreferrer">
                            <Paperclip size={13} />
                            {message.filename}
                          </a>
                        ) : null}
                      </div>
                    );
                  })}
              </div>
            </>
          ) : (
            <p className="tk-empty">{t("Select or create a ticket.")}</p>
          )}

          {composerShown ? (
            <div className="tk-composer">
              <textarea value={text} placeholder={t("Write a message…")} aria-label={t("Write a message…")} onChange={(event) => setText(event.target.value)} />
              <div className="tk-composer-row">
                <label className="tk-file">
                  <Paperclip size={14} />
                  <input ref={fileInput} type="file" accept={PICTURE_TYPES.join(",")} aria-label={t("Attach a picture")} onChange={(event) => void chooseFile(event)} />
                </label>
                {attachment ? (
                  <button type="button" className="tk-attachment" onClick={() => setAttachment(null)}>
                    {attachment.filename} ×
                  </button>
                ) : null}
                <button type="button" className="primary-button tk-send" disabled={!sendAllowed || changing} onClick={() => void submit()}>
                  {t("Send")}
                </button>
              </div>
            </div>
          ) : null}
        </div>
      </div>
    </section>
  );
}
