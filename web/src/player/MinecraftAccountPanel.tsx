import { useCallback, useEffect, useRef, useState } from "react";
import { minecraftAccountRequest } from "./requests";
import { useHubToken } from "../auth/contexts";
import { microsoftAddress, MIN_POLL_WAIT_MS, nextPollWait } from "../auth/session";
import { failureText, openUrl } from "../native/bridge";
import { useLanguage } from "../i18n/LanguageState";
import { formatDateTime } from "./dates";
import "./player.css";

export interface LinkedAccount {
  name: string;
  uuid: string;
  verifiedAt: number | string;
}

export interface PendingLink {
  userCode: string;
  verificationUri: string;
  expiresAt: number;
  interval: number;
}

export const VERIFICATION_EXPIRED = "Verification expired. Start again.";

/** A missing or non-numeric interval takes the floor; a zero wait would poll without pause. */
function pendingOf(answer: Record<string, unknown>): PendingLink {
  const { userCode, verificationUri, expiresAt, interval } = answer;
  const usableInterval = typeof interval === "number" && Number.isFinite(interval) ? interval : MIN_POLL_WAIT_MS;
  return { userCode, verificationUri, expiresAt, interval: usableInterval } as PendingLink;
}

/** The link flow: state, refresh, start, the poll loop, cancel, disconnect, opener and clipboard. */
export function useMinecraftLink(token: string) {
  const { t } = useLanguage();
  const [profile, setProfile] = useState<LinkedAccount | null>(null);
  const [configured, setConfigured] = useState<boolean | null>(null);
  const [pending, setPending] = useState<PendingLink | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [copied, setCopied] = useState(false);
  // Advanced on every restart, cancel and disconnect: answers of an older generation are dropped.
  const generation = useRef(0);
  const starting = useRef(false);
  // The poll loop reads the translation through a reference, so a language change does not restart it.
  const translate = useRef(t);
  translate.current = t;

  const refresh = useCallback(async () => {
    const mine = generation.current;
    try {
      const answer = await minecraftAccountRequest(token);
      if (generation.current !== mine) return;
      setConfigured(answer.configured === true);
      setProfile((answer.profile as LinkedAccount | null) ?? null);
      setPending(answer.pending ? pendingOf(answer.pending as Record<string, unknown>) : null);
      setError("");
    } catch (failure) {
      if (generation.current !== mine) return;
      setConfigured(null);
      setError(failureText(failure));
    }
  }, [token]);

  useEffect(() => {
    generation.current += 1;
    setPending(null);
    setProfile(null);
    setConfigured(null);
    void refresh();
  }, [refresh]);

  useEffect(() => {
    if (!pending) return;
    const mine = generation.current;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let wait = pending.interval;
    const step = async () => {
      if (stopped || generation.current !== mine) return;
      if (Date.now() >= pending.expiresAt) {
        setPending(null);
        setError(translate.current(VERIFICATION_EXPIRED));
        return;
      }
      try {
        const answer = await minecraftAccountRequest(token, "poll");
        if (stopped || generation.current !== mine) return;
        if (answer.state === "linked") {
          setProfile((answer.profile as LinkedAccount | null) ?? null);
          setPending(null);
          setError("");
          return;
        }
        wait = nextPollWait(wait, answer.interval);
        timer = setTimeout(() => void step(), wait);
      } catch (failure) {
        if (stopped || generation.current !== mine) return;
        setPending(null);
        setError(failureText(failure));
      }
    };
    // The first step waits the verification's own interval, without a lower bound.
    timer = setTimeout(() => void step(), wait);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [pending, token]);

  const start = useCallback(async () => {
    if (starting.current) return;
    starting.current = true;
    setBusy(true);
    setError("");
    setCopied(false);
    const mine = generation.current;
    try {
      const answer = await minecraftAccountRequest(token, "start");
      if (generation.current === mine) setPending(pendingOf(answer));
    } catch (failure) {
      if (generation.current === mine) setError(failureText(failure));
    } finally {
      starting.current = false;
      if (generation.current === mine) setBusy(false);
    }
  }, [token]);

  const endWith = useCallback(
    async (action: "cancel" | "unlink") => {
      generation.current += 1;
      setPending(null);
      setCopied(false);
      setBusy(true);
      try {
        await minecraftAccountRequest(token, action);
        await refresh();
      } catch (failure) {
        setError(failureText(failure));
      } finally {
        setBusy(false);
      }
    },
    [token, refresh],
  );

  const cancel = useCallback(() => endWith("cancel"), [endWith]);

  const disconnect = useCallback(async () => {
    if (!window.confirm(t("Disconnect Minecraft from KORMEDA?"))) return;
    await endWith("unlink");
  }, [endWith, t]);

  const openMicrosoft = useCallback(async () => {
    if (!pending) return;
    const uri = pending.verificationUri;
    try {
      // Only Microsoft's own https pages are opened, as for the sign-in.
      const address = microsoftAddress(String(uri));
      if (!address) throw new Error("Invalid URL");
      await openUrl(address);
    } catch {
      setError(`${t("Open Microsoft")} · ${uri}`);
    }
  }, [pending, t]);

  const copyCode = useCallback(async () => {
    if (!pending) return;
    try {
      await navigator.clipboard.writeText(pending.userCode);
      setCopied(true);
    } catch {
      setError(`${t("Copy code")} · ${pending.userCode}`);
    }
  }, [pending, t]);

  return { profile, configured, pending, busy, error, copied, refresh, start, cancel, disconnect, openMicrosoft, copyCode };
}

/** The Minecraft account link of the settings page. */
export function MinecraftAccountPanel() {
  const { t, language } = useLanguage();
  const token = useHubToken();
  const link = useMinecraftLink(token);
  const { profile, configured, pending, busy, error, copied } = link;
  return (
    <section className="panel settings-panel minecraft-account">
      <h3>{t("Minecraft account")}</h3>
      <p className="muted">{t("Enter your password only on the Microsoft website.")}</p>
      {error && <p role="alert">{error}</p>}
      {pending ? (
        <div className="link-pending">
          <p>{t("Enter this one-time code on Microsoft.")}</p>
          <strong className="link-code">{pending.userCode}</strong>
          <p className="muted">{t("Waiting for Minecraft Java Edition verification.")}</p>
          <div className="button-row">
            <button type="button" className="primary-button" onClick={() => void link.openMicrosoft()}>
              {t("Open Microsoft")}
            </button>
            <button type="button" className="secondary-button" onClick={() => void link.copyCode()}>
              {copied ? t("Copied") : t("Copy code")}
            </button>
            <button type="button" className="secondary-button" onClick={() => void link.cancel()}>
              {t("Cancel")}
            </button>
          </div>
          <p className="muted link-uri">{pending.verificationUri}</p>
        </div>
      ) : profile ? (
        <div className="link-linked">
          <div className="data-row">
            <span>{t("Minecraft name")}</span>
            <strong>{profile.name}</strong>
          </div>
          <div className="data-row">
            <span>Minecraft UUID</span>
            <strong className="link-uuid">{profile.uuid}</strong>
          </div>
          <div className="data-row">
            <span>{t("Verified")}</span>
            <strong>{formatDateTime(profile.verifiedAt, language)}</strong>
          </div>
          <div className="button-row">
            <button type="button" className="primary-button" disabled={configured !== true || busy} onClick={() => void link.start()}>
              {t("Renew verification")}
            </button>
            <button type="button" className="secondary-button" disabled={busy} onClick={() => void link.disconnect()}>
              {t("Disconnect account")}
            </button>
          </div>
        </div>
      ) : (
        <div className="link-unlinked">
          <p>{configured === true ? t("Minecraft account not linked") : t("Unavailable")}</p>
          <div className="button-row">
            <button type="button" className="primary-button" disabled={configured !== true || busy} onClick={() => void link.start()}>
              {busy ? t("Connecting…") : t("Connect Microsoft account")}
            </button>
            <button type="button" className="secondary-button" disabled={busy} onClick={() => void link.refresh()}>
              {t("Refresh")}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
