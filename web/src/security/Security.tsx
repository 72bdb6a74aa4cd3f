import { useCallback, useEffect, useRef, useState } from "react";
import { failureText, useHubToken, useLanguage, usePoll } from "../mainExports";
import { loadSecurity, revokeSession, type AccountSession, type SecurityEvent, type SessionId } from "./requests";
import "./Security.css";

const REFRESH_MS = 10_000;

/** "Revoke other sessions" needs a listed session other than the current one. */
export function hasOtherSessions(sessions: AccountSession[] | null, current: SessionId | ""): boolean {
  return (sessions ?? []).some((session) => session.id !== current);
}

function when(value: string | number, language: string): string {
  return new Date(value).toLocaleString(language);
}

/** The account's sessions, with revoking, and its security history. */
export default function Security() {
  const token = useHubToken();
  const { t, language } = useLanguage();
  const [sessions, setSessions] = useState<AccountSession[] | null>(null);
  const [currentSession, setCurrentSession] = useState<SessionId | "">("");
  const [events, setEvents] = useState<SecurityEvent[] | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const loadRef = useRef<() => Promise<void>>(async () => {});
  // Every load takes a number; an answer of a load that a newer one overtook is dropped.
  const loads = useRef(0);
  const running = useRef(0);

  useEffect(() => {
    const controller = new AbortController();
    const load = async () => {
      const mine = ++loads.current;
      running.current += 1;
      const current = () => !controller.signal.aborted && mine === loads.current;
      try {
        const lists = await loadSecurity(token, controller.signal);
        if (!current()) return;
        setSessions(lists.sessions);
        setCurrentSession(lists.currentSession);
        setEvents(lists.events);
        setError("");
      } catch (failure) {
        if (!current()) return;
        setSessions(null);
        setEvents(null);
        setError(failureText(failure));
      } finally {
        running.current -= 1;
      }
    };
    loadRef.current = load;
    return () => {
      controller.abort();
    };
  }, [token]);
  // A new token starts the poll again, with the load the effect above made for it. A tick while a load runs waits
  // for the next one; the load after a revoke always starts.
  const loadForToken = useCallback(() => loadRef.current(), [token]);
  usePoll(loadForToken, REFRESH_MS, { whileRunning: "overlap", tickSkippedWhile: () => running.current > 0 });

  const revoke = useCallback(
    async (which: SessionId | "others") => {
      if (busyRef.current) return;
      if (which === "others" && !window.confirm(t("Revoke other sessions in this application?"))) return;
      busyRef.current = true;
      setBusy(true);
      try {
        await revokeSession(token, which);
        await loadRef.current();
      } catch (failure) {
        setError(failureText(failure));
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [token, t],
  );

  return (
    <section className="security-module">
      <h2>{t("Account and security")}</h2>
      {error && <p role="alert">{error}</p>}
      <h3>{t("Devices & sessions")}</h3>
      <button type="button" disabled={busy || !hasOtherSessions(sessions, currentSession)} onClick={() => void revoke("others")}>
        {t("Revoke other sessions")}
      </button>
      {sessions === null ? (
        <p>{t("Unavailable")}</p>
      ) : (
        sessions.map((session) => {
          const current = session.id === currentSession;
          return (
            <div key={String(session.id)} className="security-session">
              <strong>{session.device_name}</strong>
              <small>
                {when(session.created_at, language)} · {current ? t("Current") : t("Active")}
              </small>
              {!current && (
                <button type="button" disabled={busy} onClick={() => void revoke(session.id)}>
                  {t("Revoke")}
                </button>
              )}
            </div>
          );
        })
      )}
      <h3>{t("Account security history")}</h3>
      {events === null ? (
        <p>{t("Unavailable")}</p>
      ) : events.length === 0 ? (
        <p>{t("No events")}</p>
      ) : (
        events.map((event) => (
          <small key={String(event.id)}>
            {when(event.created_at, language)} · {event.action}
          </small>
        ))
      )}
    </section>
  );
}
