import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { ArrowDown, ArrowUp, Heart, MessageSquare, MessagesSquare, Reply, X } from "lucide-react";
import { useAvatarStore, usePoll, usePolledState, useHubToken, useLanguage, webSocketAddress, type AvatarHold } from "../mainExports";
import {
  atBottom,
  avatarIds,
  chatMessage,
  COMPOSER_MAX_HEIGHT,
  daySeparators,
  DRAFT_LIMIT,
  heartFailure,
  initialLetter,
  messageElementId,
  sendBlocked,
  sendFailure,
  shortDateTime,
  shownHeart,
  type ChatMessage,
} from "./chatRules";
import { chatActionRequest, chatListRequest } from "./requests";
import "./Communication.css";

type Status = "loading" | "live" | "offline";

const RELOAD_EVERY_MS = 10_000;
const HIGHLIGHT_MS = 1_800;
const AVATAR_WORKERS = 4;
const RECONNECT_AFTER_MS = 2_500;

const ok = (status: number) => status >= 200 && status < 300;

/** The open page's session: one per hub token, ended when the page closes or the token changes. */
interface Session {
  token: string;
  closed: AbortSignal;
}

export default function Communication() {
  const { t, language } = useLanguage();
  const token = useHubToken();
  const avatarStore = useAvatarStore();
  const [messages, setMessages] = usePolledState<ChatMessage[]>([]);
  const [interactions, setInteractions] = usePolledState(false);
  const [status, setStatus] = usePolledState<Status>("loading");
  const [draft, setDraft] = useState("");
  const [replyTarget, setReplyTarget] = useState<ChatMessage | null>(null);
  const [error, setError] = useState("");
  const [sending, setSending] = useState(false);
  const [bottom, setBottom] = useState(true);
  const [highlighted, setHighlighted] = useState<unknown>(undefined);
  const [pendingHearts, setPendingHearts] = useState<ReadonlyMap<unknown, boolean>>(new Map());
  const [avatars, setAvatars] = useState<ReadonlyMap<string, string>>(new Map());

  const session = useRef<Session | null>(null);
  const running = useRef<AbortController | null>(null);
  const follow = useRef(true);
  const sendingNow = useRef(false);
  const heartsNow = useRef(new Set<unknown>());
  const draftNow = useRef("");
  const replyNow = useRef<ChatMessage | null>(null);
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const feed = useRef<HTMLDivElement>(null);
  const composer = useRef<HTMLTextAreaElement>(null);
  draftNow.current = draft;
  replyNow.current = replyTarget;

  const reload = useCallback(async (forced: boolean) => {
    const current = session.current;
    if (!current || current.closed.aborted) return;
    if (!forced && running.current) return;
    running.current?.abort();
    const mine = new AbortController();
    running.current = mine;
    const cancelled = () => mine.signal.aborted || current.closed.aborted;
    try {
      const answer = await chatListRequest(current.token, mine.signal, current.closed);
      if (cancelled()) return;
      const next = answer.messages.map(chatMessage);
      setMessages(next);
      setInteractions(answer.interactions);
      setStatus("live");
    } catch {
      if (!cancelled()) setStatus("offline");
    } finally {
      if (running.current === mine) running.current = null;
    }
  }, []);

  useEffect(() => {
    const closing = new AbortController();
    session.current = { token, closed: closing.signal };
    setMessages([]);
    setInteractions(false);
    setStatus("loading");

    let socket: WebSocket | null = null;
    let retry: ReturnType<typeof setTimeout> | undefined;
    const connect = () => {
      if (closing.signal.aborted) return;
      try {
        socket = new WebSocket(webSocketAddress);
      } catch {
        retry = setTimeout(connect, RECONNECT_AFTER_MS);
        return;
      }
      socket.onopen = () => {
        socket?.send(JSON.stringify({ token }));
      };
      socket.onmessage = () => void reload(false);
      socket.onclose = () => {
        if (closing.signal.aborted) return;
        // The 10 s reload keeps the list current until the channel is back.
        retry = setTimeout(connect, RECONNECT_AFTER_MS);
      };
    };
    connect();

    return () => {
      closing.abort();
      running.current?.abort();
      running.current = null;
      clearTimeout(retry);
      if (socket) {
        socket.onclose = null;
        socket.onmessage = null;
        socket.close();
      }
      clearTimeout(highlightTimer.current);
    };
  }, [token, reload]);
  // A new token starts the poll again, after the effect above has opened the new session.
  const reloadQuietly = useCallback(() => reload(false), [reload, token]);
  usePoll(reloadQuietly, RELOAD_EVERY_MS, { whileRunning: "overlap" });

  const avatarKey = useMemo(() => avatarIds(messages).join("\n"), [messages]);
  useEffect(() => {
    const ids = avatarKey === "" ? [] : avatarKey.split("\n");
    // Each new set starts over; what only the chat held is revoked, a picture the header shows stays.
    const holds: AvatarHold[] = [];
    let cancelled = false;
    setAvatars(new Map());
    let next = 0;
    const worker = async () => {
      while (!cancelled && next < ids.length) {
        const id = ids[next++];
        const hold = avatarStore.hold(token, id);
        holds.push(hold);
        const url = await hold.picture;
        if (url) setAvatars((held) => new Map(held).set(id, url));
      }
    };
    for (let i = 0; i < Math.min(AVATAR_WORKERS, ids.length); i++) void worker();
    return () => {
      cancelled = true;
      for (const hold of holds) hold.release();
    };
  }, [avatarStore, avatarKey, token]);

  useLayoutEffect(() => {
    const field = composer.current;
    if (field) {
      field.style.height = "0px";
      field.style.height = `${Math.min(field.scrollHeight, COMPOSER_MAX_HEIGHT)}px`;
    }
    const box = feed.current;
    if (follow.current && box) box.scrollTop = box.scrollHeight;
  }, [draft, replyTarget, messages]);

  const focusComposer = () => composer.current?.focus();

  const send = async () => {
    const text = draftNow.current.trim();
    const target = replyNow.current;
    const current = session.current;
    if (!current || sendBlocked({ draft: text, sending: sendingNow.current, replying: target !== null, interactions })) return;
    sendingNow.current = true;
    setSending(true);
    setError("");
    try {
      const body = target ? { action: "send", channel: "public", text, replyTo: target.id } : { action: "send", channel: "public", text };
      const status = await chatActionRequest(current.token, body);
      if (current.closed.aborted) return;
      if (!ok(status)) {
        setError(sendFailure(status, target !== null));
        return;
      }
      setDraft((now) => (now.trim() === text ? "" : now));
      setReplyTarget((now) => (now === target ? null : now));
      follow.current = true;
      await reload(true);
    } catch {
      if (!current.closed.aborted) setError("Message could not be sent.");
    } finally {
      sendingNow.current = false;
      setSending(false);
      focusComposer();
    }
  };

  const heart = async (message: ChatMessage) => {
    const current = session.current;
    if (!current || !interactions || heartsNow.current.has(message.id)) return;
    const wanted = !message.hearted;
    heartsNow.current.add(message.id);
    setPendingHearts((held) => new Map(held).set(message.id, wanted));
    setError("");
    try {
      const status = await chatActionRequest(current.token, { action: "heart", id: message.id, active: wanted });
      if (!ok(status) && !current.closed.aborted) setError(heartFailure(status));
      await reload(true);
    } catch {
      if (!current.closed.aborted) setError("Reaction could not be saved.");
    } finally {
      heartsNow.current.delete(message.id);
      setPendingHearts((held) => {
        const rest = new Map(held);
        rest.delete(message.id);
        return rest;
      });
    }
  };

  const chooseReply = (message: ChatMessage) => {
    setReplyTarget(message);
    setError("");
    focusComposer();
  };

  const cancelReply = () => {
    setReplyTarget(null);
    focusComposer();
  };

  const jumpTo = (id: unknown) => {
    const box = feed.current;
    const row = document.getElementById(messageElementId(id));
    if (!box || !row || !box.contains(row)) return;
    follow.current = false;
    const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
    const top = row.offsetTop - box.offsetTop - (box.clientHeight - row.offsetHeight) / 2;
    box.scrollTo({ top, behavior: reduced ? "auto" : "smooth" });
    row.focus({ preventScroll: true });
    clearTimeout(highlightTimer.current);
    setHighlighted(id);
    highlightTimer.current = setTimeout(() => setHighlighted(undefined), HIGHLIGHT_MS);
  };

  const onScroll = () => {
    const box = feed.current;
    if (!box) return;
    const end = atBottom(box.scrollHeight, box.scrollTop, box.clientHeight);
    setBottom(end);
    follow.current = end;
  };

  const toLatest = () => {
    const box = feed.current;
    if (box) box.scrollTop = box.scrollHeight;
    setBottom(true);
    follow.current = true;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      void send();
    } else if (event.key === "Escape" && replyNow.current) {
      event.preventDefault();
      cancelReply();
    }
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void send();
  };

  const loaded = new Set(messages.map((message) => message.id));
  const separators = daySeparators(messages, language);
  const statusText = status === "live" ? t("Live") : status === "loading" ? t("Loading…") : t("Reconnecting…");
  const emptyText = status === "loading" ? t("Loading…") : status === "offline" ? t("Chat could not be loaded.") : t("No messages yet.");
  const blocked = sendBlocked({ draft, sending, replying: replyTarget !== null, interactions });
  const numbers = new Intl.NumberFormat(language);

  return (
    <section className="server-chat" aria-labelledby="server-chat-title">
      <header className="server-chat-header">
        <MessageSquare size={22} strokeWidth={1.7} />
        <h2 id="server-chat-title">{t("Server chat")}</h2>
        <span className={`server-chat-status ${status}`}>
          <span className="server-chat-dot" />
          {statusText}
        </span>
      </header>

      <div className="server-chat-timeline">
        <div ref={feed} className="server-chat-feed" role="log" tabIndex={0} aria-label={t("Server chat")} onScroll={onScroll}>
          {messages.length === 0 ? (
            <div className="server-chat-empty">
              <MessagesSquare size={44} strokeWidth={1.3} />
              <p>{emptyText}</p>
            </div>
          ) : (
            messages.map((message, index) => {
              const shown = shownHeart(message, pendingHearts);
              const separator = separators[index];
              const avatar = avatars.get(message.avatarId);
              const classes = ["server-chat-message", message.own ? "own" : "", highlighted !== undefined && highlighted === message.id ? "highlighted" : ""];
              return (
                <div key={String(message.id)} className="server-chat-entry">
                  {separator ? (
                    <div className="server-chat-day">
                      <time dateTime={message.time}>{separator}</time>
                    </div>
                  ) : null}
                  <article id={messageElementId(message.id)} className={classes.filter(Boolean).join(" ")} tabIndex={-1}>
                    <div className="server-chat-avatar" aria-hidden="true">
                      {avatar ? <img src={avatar} alt="" /> : initialLetter(message.author, language)}
                    </div>
                    <div className="server-chat-body">
                      <div className="server-chat-meta">
                        <strong>{message.author}</strong>
                        <time dateTime={message.time}>{shortDateTime(message.time, language)}</time>
                      </div>
                      {message.reply ? (
                        loaded.has(message.reply.id) ? (
                          <button type="button" className="server-chat-quote" title={t("Go to original message")} onClick={() => jumpTo(message.reply?.id)}>
                            <Reply size={13} />
                            <strong>{message.reply.author}</strong>
                            <span>{message.reply.text}</span>
                          </button>
                        ) : (
                          <div className="server-chat-quote">
                            <Reply size={13} />
                            <strong>{message.reply.author}</strong>
                            <span>{message.reply.text}</span>
                          </div>
                        )
                      ) : null}
                      {message.replyUnavailable ? (
                        <div className="server-chat-quote unavailable">
                          <Reply size={13} />
                          <span>{t("Original message unavailable")}</span>
                        </div>
                      ) : null}
                      <p className="server-chat-text">{message.text}</p>
                    </div>
                    {interactions ? (
                      <div className="server-chat-actions">
                        <button type="button" title={t("Reply")} aria-label={t("Reply")} onClick={() => chooseReply(message)}>
                          <Reply size={15} />
                        </button>
                        <button
                          type="button"
                          className={shown.active ? "server-chat-heart pressed" : "server-chat-heart"}
                          title={t("Heart reaction")}
                          aria-label={t("Heart reaction")}
                          aria-pressed={shown.active}
                          disabled={shown.busy}
                          onClick={() => void heart(message)}
                        >
                          <Heart size={15} fill={shown.active ? "currentColor" : "none"} />
                          {shown.count > 0 ? <span>{numbers.format(shown.count)}</span> : null}
                        </button>
                      </div>
                    ) : null}
                  </article>
                </div>
              );
            })
          )}
        </div>
        {!bottom ? (
          <button type="button" className="server-chat-latest" onClick={toLatest}>
            <ArrowDown size={14} />
            {t("Latest messages")}
          </button>
        ) : null}
      </div>

      <form className="server-chat-composer" onSubmit={onSubmit}>
        {error ? (
          <p className="server-chat-alert" role="alert">
            {t(error)}
          </p>
        ) : null}
        {replyTarget ? (
          <div className="server-chat-reply-draft">
            <Reply size={14} />
            <span className="server-chat-reply-label">{t("Replying to")}</span>
            <strong>{replyTarget.author}</strong>
            <span className="server-chat-reply-text">{replyTarget.text}</span>
            <button type="button" title={t("Cancel reply")} aria-label={t("Cancel reply")} onClick={cancelReply}>
              <X size={14} />
            </button>
          </div>
        ) : null}
        <div className="server-chat-input">
          <textarea
            ref={composer}
            rows={1}
            value={draft}
            maxLength={DRAFT_LIMIT}
            placeholder={t("Write a message…")}
            aria-label={t("Write a message…")}
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <button type="submit" className="server-chat-send" title={t("Send")} aria-label={t("Send")} disabled={blocked}>
            <ArrowUp size={18} strokeWidth={2.2} />
          </button>
        </div>
        <div className="server-chat-hint">
          <span>{t("Send with Enter · Shift + Enter for a new line")}</span>
          {draft !== "" ? (
            <span>
              {draft.length}/{DRAFT_LIMIT}
            </span>
          ) : null}
        </div>
      </form>
    </section>
  );
}

