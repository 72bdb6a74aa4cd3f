import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { authRequest, UnauthorizedError } from "./requests";
import { isDesktop } from "../native/bridge";
import { usePoll } from "../polling";
import { loadHubSession, saveHubSession } from "../native/commands";
import { hubVersion } from "../config";
import { useLanguage } from "../i18n/LanguageState";
import { CurrentUserContext, HubTokenContext, type CurrentUser, type Profile } from "./contexts";
import { DeviceCodeSignIn } from "./DeviceCodeSignIn";
import "./auth.css";
import { fetchProfile, forgetStoredSession, serverLogout, SESSION_CHECK_MS } from "./session";

type Phase = "loading" | "retry" | "done";
type Notice = "none" | "storage" | "logout" | "server";

interface Session {
  token: string;
  profile: Profile;
}

const floatingAlert: CSSProperties = {
  position: "fixed",
  top: 12,
  left: "50%",
  transform: "translateX(-50%)",
  zIndex: 2147483647,
  background: "#211a30",
  color: "#f3efff",
  border: "1px solid #7850b5",
  borderRadius: 8,
  padding: 12,
  display: "flex",
  gap: 12,
  alignItems: "center",
};

export function AuthGate({ children }: { children: ReactNode }) {
  const { t } = useLanguage();
  const [phase, setPhase] = useState<Phase>(() => (isDesktop() ? "loading" : "done"));
  const [session, setSession] = useState<Session | null>(null);
  const [keepSignedIn, setKeepSignedIn] = useState(true);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice>("none");
  const keepRef = useRef(keepSignedIn);
  keepRef.current = keepSignedIn;
  const busyRef = useRef(false);

  // Restore the sign-in kept in the credential store.
  useEffect(() => {
    if (phase !== "loading") return;
    let current = true;
    const restore = async () => {
      const token = await loadHubSession();
      if (!current) return;
      if (typeof token === "string" && token !== "") {
        try {
          const profile = await fetchProfile(token);
          if (!current) return;
          setSession({ token, profile });
        } catch (failure) {
          if (!(failure instanceof UnauthorizedError)) throw failure;
          await forgetStoredSession(token).catch(() => {});
          if (!current) return;
        }
      }
      setPhase("done");
    };
    restore().catch(() => {
      if (current) setPhase("retry");
    });
    return () => {
      current = false;
    };
  }, [phase]);

  // Check the session every 30 s; a 401 drops it, unless a newer session has replaced it meanwhile.
  const token = session?.token ?? "";
  const checkSession = useCallback(() => {
    authRequest(token, "/me").catch((failure: unknown) => {
      if (!(failure instanceof UnauthorizedError)) return;
      forgetStoredSession(token).catch(() => {});
      setSession((held) => (held && held.token === token ? null : held));
    });
  }, [token]);
  usePoll(checkSession, SESSION_CHECK_MS, { immediate: false, whileRunning: "overlap", enabled: token !== "" });

  const completeSignIn = useCallback(async (newToken: string) => {
    let profile: Profile;
    try {
      profile = await fetchProfile(newToken);
    } catch (failure) {
      await serverLogout(newToken).catch(() => {});
      throw failure;
    }
    setNotice("none");
    if (isDesktop()) {
      try {
        await saveHubSession(keepRef.current ? newToken : null);
      } catch {
        setNotice("storage");
      }
    }
    setSession({ token: newToken, profile });
  }, []);

  const logout = useCallback(async () => {
    if (!session || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    const [stored, server] = await Promise.allSettled([forgetStoredSession(session.token), serverLogout(session.token)]);
    if (stored.status === "rejected" && server.status === "rejected") {
      setNotice("logout");
    } else {
      setNotice(server.status === "rejected" ? "server" : "none");
      setSession(null);
    }
    busyRef.current = false;
    setBusy(false);
  }, [session]);

  const currentUser = useMemo<CurrentUser | null>(
    () => (session ? { ...session.profile, logout: () => void logout(), busy } : null),
    [session, logout, busy],
  );

  if (session) {
    return (
      <HubTokenContext.Provider value={session.token}>
        <CurrentUserContext.Provider value={currentUser}>
          {children}
          {(notice === "storage" || notice === "logout") && (
            <div role="alert" style={floatingAlert}>
              <span>
                {notice === "storage" ? t("Could not change saved sign-in on this device.") : t("Could not sign out. Try again.")}
              </span>
              <button type="button" className="secondary-button" onClick={() => setNotice("none")}>
                {t("Close")}
              </button>
            </div>
          )}
        </CurrentUserContext.Provider>
      </HubTokenContext.Provider>
    );
  }

  return (
    <div className="auth-layer">
      <section className="auth-card" aria-labelledby="auth-heading">
        <h1 id="auth-heading" style={{ margin: 0, letterSpacing: 3 }}>
          BRIVEL HUB
        </h1>
        <p style={{ margin: 0, color: "#aaa4be" }}>One launcher. Endless worlds.</p>
        {phase === "loading" && <p role="status">{t("Restoring your sign-in…")}</p>}
        {phase === "retry" && (
          <>
            <p role="alert">{t("Could not restore your sign-in.")}</p>
            <button type="button" className="primary-button" onClick={() => setPhase("loading")}>
              {t("Try again")}
            </button>
            <button type="button" className="secondary-button" onClick={() => setPhase("done")}>
              {t("Sign in with Microsoft")}
            </button>
          </>
        )}
        {phase === "done" && (
          <>
            <p style={{ margin: 0 }}>{t("Sign in to BRIVEL")}</p>
            <DeviceCodeSignIn onToken={completeSignIn} />
            {isDesktop() && (
              <label className="keep-signed-in" style={{ display: "flex", gap: 8, alignItems: "center" }}>
                <input type="checkbox" checked={keepSignedIn} onChange={(event) => setKeepSignedIn(event.target.checked)} />
                {t("Keep me signed in on this device")}
              </label>
            )}
          </>
        )}
        {notice === "server" && <p role="alert">{t("Signed out on this device. The server could not end the session.")}</p>}
        <small style={{ color: "#aaa4be" }}>{hubVersion} · Core API</small>
      </section>
    </div>
  );
}
