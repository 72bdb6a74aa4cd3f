import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { usePoll } from "../polling";
import { commandMessage, isDesktop } from "../native/bridge";
import { checkHubUpdate, installHubUpdate, RUNTIME_BUSY, UPDATE_CHANGED } from "../native/commands";
import { useLanguage } from "../i18n/LanguageState";

export const UPDATE_CHECK_INTERVAL_MS = 900_000;

/** The last install failure: a translated sentence, with the native message after it for `failed`. */
type Message = { kind: "none" } | { kind: "busy" } | { kind: "changed" } | { kind: "failed"; detail: string };

const aside: CSSProperties = {
  position: "fixed",
  bottom: 20,
  left: "50%",
  transform: "translateX(-50%)",
  zIndex: 1000,
  width: "max-content",
  maxWidth: "calc(100vw - 32px)",
  padding: 16,
  border: "1px solid #6b5489",
  borderRadius: 12,
  background: "#231b33",
  color: "#f3efff",
};
const row: CSSProperties = { display: "flex", flexWrap: "wrap", gap: 12, alignItems: "center" };
const button: CSSProperties = { padding: "8px 12px", border: "none", borderRadius: 8, color: "white", background: "#7850b5" };
const alert: CSSProperties = { maxWidth: 420, overflowWrap: "anywhere", color: "#ffaaaa" };

function offeredFrom(answer: unknown): string | null {
  return typeof answer === "string" ? answer : null;
}

export function HubUpdateBanner() {
  const { t } = useLanguage();
  const [offered, setOffered] = useState<string | null>(null);
  const [updating, setUpdating] = useState(false);
  const [message, setMessage] = useState<Message>({ kind: "none" });
  const installing = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const [desktop] = useState(isDesktop);
  const check = useCallback(() => {
    checkHubUpdate().then(
      (answer) => {
        if (alive.current) setOffered(offeredFrom(answer));
      },
      () => {},
    );
  }, []);
  usePoll(check, UPDATE_CHECK_INTERVAL_MS, { enabled: desktop, whileRunning: "overlap" });

  const install = async () => {
    if (!offered || installing.current) return;
    const expectedVersion = offered;
    installing.current = true;
    setUpdating(true);
    setMessage({ kind: "none" });
    try {
      await installHubUpdate(expectedVersion);
    } catch (failure) {
      const text = commandMessage(failure);
      if (text === RUNTIME_BUSY) {
        setMessage({ kind: "busy" });
      } else if (text === UPDATE_CHANGED) {
        let fresh: string | null = expectedVersion;
        try {
          fresh = offeredFrom(await checkHubUpdate());
        } catch {
          // keep the version the install started with
        }
        if (alive.current) setOffered(fresh);
        setMessage({ kind: "changed" });
      } else {
        setMessage({ kind: "failed", detail: text });
      }
    } finally {
      installing.current = false;
      if (alive.current) setUpdating(false);
    }
  };

  if (!offered) return null;

  const text =
    message.kind === "busy"
      ? t("Close Minecraft before updating Brivel Hub.")
      : message.kind === "changed"
        ? t("The available Hub update changed. Try again.")
        : message.kind === "failed"
          ? `${t("Could not update Brivel Hub.")} ${message.detail}`
          : "";

  return (
    <aside aria-label={t("Brivel Hub update available")} className="hub-update-banner" style={aside}>
      <div style={row}>
        <span role="status">
          {t("Brivel Hub update available")} <strong>{offered}</strong>
        </span>
        <button type="button" style={button} disabled={updating} onClick={install}>
          {updating ? t("Updating…") : t("Update and restart Hub")}
        </button>
      </div>
      {text && (
        <p role="alert" style={alert}>
          {text}
        </p>
      )}
    </aside>
  );
}
