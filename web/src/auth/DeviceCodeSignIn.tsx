import { useEffect, useRef, useState } from "react";
import { microsoftAuthRequest } from "./requests";
import { isDesktop, openUrl } from "../native/bridge";
import { useLanguage } from "../i18n/LanguageState";
import { acceptStartAnswer, nextPollWait, StartAnswerRefused, type DeviceCodeFlow } from "./session";

interface Props {
  /** Completes a sign-in with the token of a successful poll; rejects with the failure to show. */
  onToken(token: string): Promise<void>;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const MICROSOFT_LOGO =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="21" height="21" viewBox="0 0 21 21">' +
      '<rect x="1" y="1" width="9" height="9" fill="#f25022"/><rect x="11" y="1" width="9" height="9" fill="#7fba00"/>' +
      '<rect x="1" y="11" width="9" height="9" fill="#00a4ef"/><rect x="11" y="11" width="9" height="9" fill="#ffb900"/></svg>',
  );

function MicrosoftLogo() {
  return <img src={MICROSOFT_LOGO} width={21} height={21} alt="" />;
}

export function DeviceCodeSignIn({ onToken }: Props) {
  const { t, language } = useLanguage();
  const [flow, setFlow] = useState<DeviceCodeFlow | null>(null);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState("");
  const startRunning = useRef(false);
  const completeRef = useRef(onToken);
  completeRef.current = onToken;
  const tRef = useRef(t);
  tRef.current = t;

  const start = async () => {
    if (startRunning.current) return;
    startRunning.current = true;
    setStarting(true);
    setError("");
    try {
      setFlow(acceptStartAnswer(await microsoftAuthRequest("start")));
    } catch (failure) {
      setError(failure instanceof StartAnswerRefused ? t(failure.message) : messageOf(failure));
    } finally {
      startRunning.current = false;
      setStarting(false);
    }
  };

  useEffect(() => {
    if (!flow) return;
    const abort = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const wait = (ms: number) =>
      new Promise<void>((resolve) => {
        timer = setTimeout(resolve, ms);
      });

    const poll = async () => {
      let delay = nextPollWait(flow.interval);
      for (;;) {
        await wait(delay);
        if (abort.signal.aborted) return;
        if (Date.now() >= flow.expiresAt) throw new Error(tRef.current("Verification expired. Start again."));
        const answer = await microsoftAuthRequest("poll", flow.ticket, abort.signal);
        if (abort.signal.aborted) return;
        if (answer.state === "signed_in" && typeof answer.token === "string") {
          await completeRef.current(answer.token);
          return;
        }
        delay = nextPollWait(flow.interval, answer.interval);
      }
    };

    poll().catch((failure: unknown) => {
      if (abort.signal.aborted) return;
      setError(messageOf(failure));
      setFlow((current) => (current === flow ? null : current));
    });
    return () => {
      abort.abort();
      clearTimeout(timer);
    };
  }, [flow, language]);

  const cancel = () => {
    if (!flow) return;
    const { ticket } = flow;
    setFlow(null);
    microsoftAuthRequest("cancel", ticket).catch(() => {});
  };

  const openMicrosoft = () => {
    if (!flow) return;
    if (isDesktop()) {
      openUrl(flow.verificationUri).catch(() => setError(t("Microsoft sign-in could not be completed.")));
    } else {
      window.open(flow.verificationUri, "_blank", "noopener,noreferrer");
    }
  };

  return (
    <div className="device-code-sign-in" style={{ display: "flex", flexDirection: "column", gap: 10 }}>
      {flow ? (
        <>
          <p style={{ margin: 0 }}>{t("Enter this code on the Microsoft website.")}</p>
          <code
            className="device-code"
            style={{ fontSize: 24, letterSpacing: 3, textAlign: "center", userSelect: "all" }}
          >
            {flow.userCode}
          </code>
          <button type="button" className="microsoft-sign-in" onClick={openMicrosoft}>
            <MicrosoftLogo />
            <span>{t("Open Microsoft sign-in")}</span>
          </button>
          <button type="button" className="secondary-button" onClick={cancel}>
            {t("Cancel")}
          </button>
        </>
      ) : (
        <button type="button" className="microsoft-sign-in" onClick={start} disabled={starting}>
          <MicrosoftLogo />
          <span>{starting ? t("Connecting…") : t("Sign in with Microsoft")}</span>
        </button>
      )}
      {error && (
        <p role="alert" style={{ margin: 0, color: "#ffaaaa" }}>
          {error}
        </p>
      )}
    </div>
  );
}
