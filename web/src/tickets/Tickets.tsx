import { useRef, useState, type ChangeEvent } from "react";
import { Paperclip, Plus } from "lucide-react";
import { Board, BoardEmpty, BoardFilters, BoardHead, BoardItem, CategorySelect, useBoardFilter } from "../community/Board";
import { chosenFile, releaseFile } from "../community/fileInput";
import { useCaseList } from "../community/useCaseList";
import { failureText, PICTURE_TYPES, readDataUrl, safeLinkUrl, safePictureUrl, useHubToken, useLanguage } from "../mainExports";
import {
  APPEAL_CATEGORY,
  attachmentRefusal,
  canSend,
  CATEGORIES,
  FILTER_STATUSES,
  passesFilter,
  statusLabel,
  ticket,
  type Ticket,
} from "./ticketRules";
import { ticketChangeRequest, ticketListRequest } from "./requests";
import "./Tickets.css";

const loadTickets = async (token: string): Promise<Ticket[]> => (await ticketListRequest(token)).map(ticket);

interface Attachment {
  filename: string;
  data: string;
}

export default function Tickets({ punishment = "", initialAppeal = false }: { punishment?: string; initialAppeal?: boolean }) {
  const { t } = useLanguage();
  const token = useHubToken();
  const { items: tickets, error, setError, changing, change } = useCaseList(token, loadTickets);
  const [selected, setSelected] = useState<unknown>(undefined);
  const [creating, setCreating] = useState(initialAppeal);
  const [subject, setSubject] = useState(() => (initialAppeal ? `${t(APPEAL_CATEGORY)} ${punishment}` : ""));
  const [category, setCategory] = useState<string>(initialAppeal ? APPEAL_CATEGORY : "Technical support");
  const [punishmentField, setPunishmentField] = useState(punishment);
  const [text, setText] = useState("");
  const [attachment, setAttachment] = useState<Attachment | null>(null);
  const filter = useBoardFilter();
  const fileInput = useRef<HTMLInputElement>(null);

  const dropAttachment = () => {
    setAttachment(null);
    releaseFile(fileInput);
  };

  const clearComposer = () => {
    setText("");
    dropAttachment();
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
    const file = chosenFile(event.target, (chosen) => attachmentRefusal(chosen.size), setError);
    if (!file) return;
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
    if (!sendAllowed) return;
    if (!creating && !current) return;
    const files = attachment ? { filename: attachment.filename, attachment: attachment.data } : {};
    const body = creating
      ? { action: "create", subject, category, punishment: punishmentField, text, ...files }
      : { action: "reply", id: current?.id, text, internal: false, ...files };
    await change(
      async () => ticket(await ticketChangeRequest(token, body)),
      (changed) => {
        if (creating) {
          setSelected(changed.id);
          setCreating(false);
          setSubject("");
        }
        clearComposer();
      },
    );
  };

  const shown = tickets.filter((item) => passesFilter(item, filter.status, filter.search));

  const list = (
    <>
      <BoardFilters filter={filter} searchLabel={t("Search tickets")} statuses={FILTER_STATUSES} statusLabel={(code) => t(statusLabel(code))} />
      {tickets.length === 0 ? <BoardEmpty>{t("No tickets yet")}</BoardEmpty> : null}
      {shown.map((item) => (
        <BoardItem key={String(item.id)} chosen={item.id === selected} onChoose={() => choose(item)}>
          <small>{String(item.id)}</small>
          <strong>{item.subject}</strong>
          <small>{t(statusLabel(item.status))}</small>
        </BoardItem>
      ))}
    </>
  );

  const detail = (
    <>
      {creating ? (
        <>
          <h3>{t("Create ticket")}</h3>
          <input type="text" value={subject} placeholder={t("Subject")} aria-label={t("Subject")} onChange={(event) => setSubject(event.target.value)} />
          <CategorySelect value={category} categories={CATEGORIES} onChange={setCategory} />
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
          <small className="board-info tk-info">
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
                    <small className="board-info">
                      {message.author} · {message.at}
                    </small>
                    <p className="board-text">{message.text}</p>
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
        <BoardEmpty>{t("Select or create a ticket.")}</BoardEmpty>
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
              <button type="button" className="tk-attachment" onClick={dropAttachment}>
                {attachment.filename} ×
              </button>
            ) : null}
            <button type="button" className="primary-button tk-send" disabled={!sendAllowed || changing} onClick={() => void submit()}>
              {t("Send")}
            </button>
          </div>
        </div>
      ) : null}
    </>
  );

  return (
    <Board
      family="tk"
      head={<BoardHead title={t("My tickets")} icon={<Plus size={15} />} action={t("New ticket")} onAction={startCreate} />}
      error={error}
      list={list}
      detail={detail}
    />
  );
}
