import { useEffect, useState, type ReactNode } from "react";
import { useLanguage, type LanguageOperations } from "../i18n/LanguageState";
import { InstallProgressView, oneDecimal } from "./InstallProgressView";
import { releasedVersion, type LauncherState } from "./LauncherState";
import { canInstall } from "./PlayBlock";
import type { LaunchCheck, ProcessProbe, SessionView } from "../native/commands";

const GIB = 1_073_741_824;
const OSTRALE_LABEL = "KORMEDA 26.3 · Fabric 0.20.1";

/** The memory the panel lets the user save: a whole number of MiB, 1024 to 8192, in steps of 512. */
export function validMemory(text: string): boolean {
  const value = text.trim() === "" ? 0 : Number(text);
  return Number.isInteger(value) && value >= 1024 && value <= 8192 && value % 512 === 0;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="data-row">
      <span>{label}</span>
      <span>{children}</span>
    </div>
  );
}

function StatusRows({ launcher }: { launcher: LauncherState }) {
  const { t, language } = useLanguage();
  const { status, releaseOnline } = launcher;
  const java = status?.java ?? null;
  let installedGame = t("Not installed");
  if (status?.managedOstraleReady === true || launcher.installedProfile) installedGame = OSTRALE_LABEL;
  else if (status?.installedVersion) installedGame = status.installedVersion;
  const available = releaseOnline ? (releasedVersion(launcher.release) ?? t("Not released")) : t("Unavailable");
  return (
    <div className="launcher-rows">
      <Row label={t("Platform")}>{status ? `${status.os} · ${status.arch}` : "—"}</Row>
      <Row label={t("Game folder")}>{status ? status.root : "—"}</Row>
      <Row label={t("Runtime")}>{status?.prepared === true ? t("Ready") : t("Not ready")}</Row>
      <Row label={t("Free space")}>
        {status && status.freeBytes !== null ? `${oneDecimal(status.freeBytes / GIB, language)} GiB` : t("Unavailable")}
      </Row>
      <Row label="Java">{java ? `${java.version ?? t("Unknown version")} · ${java.source}` : t("Unavailable")}</Row>
      {java && <Row label={t("Java path")}>{java.path}</Row>}
      <Row label={t("Managed Java")}>{status?.managedJava === true ? t("Ready") : t("Not installed")}</Row>
      <Row label={t("Installed game")}>{installedGame}</Row>
      <Row label={t("Available version")}>{available}</Row>
    </div>
  );
}

function CheckResult({ check }: { check: LaunchCheck }) {
  const { label } = useLanguage();
  return (
    <div role="status" className="launcher-rows diagnostics-result">
      <strong>{label("Files checked", "Kontrola dokončena · čeká na autentizaci")}</strong>
      <Row label="Minecraft / Fabric">{`${check.minecraft} / ${check.fabric}`}</Row>
      <Row label="Java">{check.javaVersion}</Row>
      <Row label="RAM">{`${check.ramMb} MiB`}</Row>
      <Row label={label("Main class", "Hlavní třída")}>{check.mainClass}</Row>
      <Row label={label("Classpath entries", "Položky classpath")}>{check.classpathEntries}</Row>
      <Row label="ARM64 native JAR">{check.arm64NativeJars}</Row>
      <Row label={label("Verified assets", "Ověřené assets")}>{check.checkedAssets}</Row>
      <Row label={label("JVM and game arguments", "Argumenty JVM / hry")}>
        {`${check.jvmArgumentCount} / ${check.gameArgumentCount}`}
      </Row>
      <p className="muted">{label("This check verifies the files only.", "Tento výsledek nepotvrzuje skutečné spuštění Minecraftu.")}</p>
    </div>
  );
}

function probeTitle(probe: ProcessProbe, label: LanguageOperations["label"]): string {
  if (probe.success) return label("Java test completed", "JVM úspěšně dokončila test");
  if (probe.timedOut) return label("Test timed out", "Test ukončen po překročení limitu");
  return label("Process failed", "Proces skončil chybou");
}

function ProbeResult({ probe }: { probe: ProcessProbe }) {
  const { label } = useLanguage();
  return (
    <div role="status" className="launcher-rows diagnostics-result">
      <strong>{probeTitle(probe, label)}</strong>
      <Row label="PID">{probe.pid}</Row>
      <Row label={label("Exit code", "Návratový kód")}>{probe.exitCode ?? label("Stopped by signal", "Ukončen signálem")}</Row>
      <Row label={label("Process time", "Doba procesu")}>{`${probe.durationMs} ms`}</Row>
      <Row label={label("Saved memory", "RAM (uložená)")}>{`${probe.ramMb} MiB`}</Row>
      <Row label={label("Log file", "Soubor logu")}>{probe.logPath}</Row>
      {probe.output ? (
        <pre className="runtime-probe-output">{probe.output}</pre>
      ) : (
        <p className="muted">{label("No process output.", "Proces nevytvořil žádný výstup.")}</p>
      )}
    </div>
  );
}

function sessionTitle(session: SessionView, { t, label }: LanguageOperations): string {
  switch (session.phase) {
    case "running":
      return session.game ? t("Minecraft is running") : label("Test session is running", "Testovací relace běží");
    case "completed":
      return label("Session completed", "Relace úspěšně dokončena");
    case "failed":
      return label("Process failed", "Proces skončil chybou");
    case "stopped":
      return label("Session stopped", "Relace ukončena uživatelem");
    case "timedOut":
      return label("Session timed out", "Relace překročila časový limit");
    default:
      return session.phase;
  }
}

function SessionResult({ session }: { session: SessionView }) {
  const language = useLanguage();
  const { label } = language;
  const when = (ms: number | null) => (ms === null ? "—" : new Date(ms).toLocaleString(language.language));
  return (
    <div role="status" className="launcher-rows diagnostics-result">
      <strong>{sessionTitle(session, language)}</strong>
      <Row label="PID">{session.pid ?? "—"}</Row>
      <Row label={label("Started", "Začátek")}>{when(session.startedAtMs)}</Row>
      <Row label={label("Ended", "Konec")}>{when(session.endedAtMs)}</Row>
      <Row label={label("Elapsed time", "Doba běhu")}>{`${oneDecimal(session.durationMs / 1000, language.language)} s`}</Row>
      <Row label={label("Exit code", "Návratový kód")}>{session.exitCode ?? "—"}</Row>
      <Row label="RAM">{`${session.ramMb ?? "—"} MiB`}</Row>
      <Row label={label("Log file", "Soubor logu")}>{session.logPath ?? "—"}</Row>
      {session.error && (
        <p role="alert" className="launcher-error">
          {session.error}
        </p>
      )}
      {session.output ? (
        <pre className="runtime-probe-output">{session.output}</pre>
      ) : (
        <p className="muted">{label("Waiting for process output…", "Čeká na výstup procesu…")}</p>
      )}
    </div>
  );
}

function Diagnostics({ launcher }: { launcher: LauncherState }) {
  const { t, label } = useLanguage();
  const { busy, status, launchCheck, probe, session, error } = launcher;
  const notInstalled = !status?.installedVersion;
  return (
    <details className="diagnostics">
      <summary>{t("Diagnostics")}</summary>
      <div className="diagnostics-body">
        <section>
          <h4>{t("Verify game files")}</h4>
          <p className="muted">
            {label(
              "Check the game files and launch metadata.",
              "Kontrola souborů a spouštěcích metadat bez spuštění hry a bez přihlašovacích tokenů.",
            )}
          </p>
          <button type="button" className="primary-button" disabled={busy || notInstalled} onClick={() => void launcher.checkLaunch()}>
            {launcher.checkingLaunch ? label("Checking files…", "Ověřuji soubory…") : t("Verify game files")}
          </button>
          {launchCheck && <CheckResult check={launchCheck} />}
        </section>

        <section className="diagnostics-block">
          <h4>{label("Java process test", "Game Launcher – test procesu")}</h4>
          <p className="muted">
            {label(
              "Check the managed Java process with a 30-second limit.",
              "Spustí pouze spravovanou Javu s uloženou RAM. Ověří proces, návratový kód, výstup a časový limit 30 sekund po spuštění JVM. Minecraft ani přihlašovací tokeny nepoužívá.",
            )}
          </p>
          <button type="button" className="primary-button" disabled={busy || notInstalled} onClick={() => void launcher.probeJava()}>
            {launcher.probing ? label("Starting Java…", "Ověřuji prostředí a spouštím JVM…") : label("Test Java process", "Otestovat proces Javy")}
          </button>
          {probe && <ProbeResult probe={probe} />}
          {error !== "" && (
            <p role="alert" className="muted launcher-error">
              {error}
            </p>
          )}
        </section>

        <section className="diagnostics-block">
          <h4>{label("Game session test", "Game Session Manager – test relace")}</h4>
          <p className="muted">
            {label(
              "Run the local 20-second JVM session test.",
              "Skutečná lokální JVM s testovacím programem (20 sekund), bez Minecraftu a bez tokenů. Test chyby skončí po 3 sekundách kódem 7. Ukončení zastaví pouze proces této testovací relace.",
            )}
          </p>
          <div className="button-row">
            <button type="button" className="primary-button" disabled={busy || notInstalled} onClick={() => void launcher.startSession(false)}>
              {label("Start test session", "Spustit testovací relaci")}
            </button>
            <button type="button" className="secondary-button" disabled={busy || notInstalled} onClick={() => void launcher.startSession(true)}>
              {label("Test process failure", "Otestovat chybu procesu")}
            </button>
            <button
              type="button"
              className="secondary-button"
              disabled={!launcher.sessionActive || launcher.sessionBusy}
              onClick={() => void launcher.stopSession()}
            >
              {session?.game ? t("Stop Minecraft") : label("Stop test session", "Ukončit testovací relaci")}
            </button>
          </div>
          {session && session.phase !== "idle" && <SessionResult session={session} />}
        </section>
      </div>
    </details>
  );
}

/** The settings page's panel for the local game runtime, with the diagnostics and the page's only stop control. */
export function GameSettingsPanel({ launcher }: { launcher: LauncherState }) {
  const { t } = useLanguage();
  const { status, busy } = launcher;
  const [memory, setMemory] = useState(() => (status ? String(status.ramMb) : "4096"));
  useEffect(() => {
    if (status) setMemory(String(status.ramMb));
  }, [status]);
  return (
    <section className="panel settings-panel game-settings">
      <h3>{t("Game settings")}</h3>
      <InstallProgressView launcher={launcher} />
      <StatusRows launcher={launcher} />
      <label className="memory-field">
        {t("Memory for Minecraft (MiB)")}
        <input type="number" min={1024} max={8192} step={512} value={memory} onChange={(event) => setMemory(event.target.value)} />
      </label>
      <div className="button-row">
        <button
          type="button"
          className="primary-button"
          disabled={busy || !status || !validMemory(memory)}
          onClick={() => void launcher.saveRam(Number(memory))}
        >
          {t("Save memory setting")}
        </button>
        <button type="button" className="secondary-button" disabled={busy || !status} onClick={() => void launcher.prepare()}>
          {t("Prepare game folders")}
        </button>
        <button type="button" className="primary-button" disabled={busy || !canInstall(launcher)} onClick={() => void launcher.install()}>
          {status?.installedVersion ? t("Verify or repair installation") : t("Install test game")}
        </button>
        <button type="button" className="secondary-button" disabled={busy} onClick={() => launcher.refresh()}>
          {t("Refresh")}
        </button>
      </div>
      <Diagnostics launcher={launcher} />
    </section>
  );
}
