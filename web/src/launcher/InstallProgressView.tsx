import { useLanguage } from "../i18n/LanguageState";
import type { LauncherState } from "./LauncherState";

const MIB = 1_048_576;

/** A number with exactly one decimal, in the page's language. */
export function oneDecimal(value: number, language: string): string {
  return value.toLocaleString(language, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

/** Whole seconds left at the current speed, or "—" while nothing moves. */
export function remainingTime(remainingBytes: number, speed: number): string {
  return speed > 0 ? `${Math.ceil(remainingBytes / speed)} s` : "—";
}

/** Progress of an install (or of a Play that installs) and the launcher's error text. */
export function InstallProgressView({ launcher }: { launcher: LauncherState }) {
  const { t, language } = useLanguage();
  const { installing, progress, error } = launcher;
  const total = progress?.total ?? 0;
  const current = progress?.current ?? 0;
  const mib = (bytes: number) => oneDecimal(bytes / MIB, language);
  let amounts = `${mib(progress?.downloadedBytes ?? 0)} MiB · ${mib(progress?.speed ?? 0)} MiB/s `;
  if (progress && progress.remainingBytes !== null) {
    amounts += ` · ${mib(progress.remainingBytes)} MiB · ${remainingTime(progress.remainingBytes, progress.speed)}`;
  }
  return (
    <>
      {installing && (
        <div role="status" className="install-progress">
          <div>
            {progress?.phase ? progress.phase : t("Preparing…")}
            {total > 0 && ` ${current}/${total}`}
          </div>
          <progress aria-label={t("Progress")} max={total > 0 ? total : 1} value={current} />
          <small>{amounts}</small>
          {progress?.fileName ? <small className="install-file">{progress.fileName}</small> : null}
          {total > 0 && (
            <small>
              {Math.max(0, total - current)} {t("Files remaining")}
            </small>
          )}
        </div>
      )}
      {error !== "" && (
        <p role="alert" className="launcher-error">
          {error}
        </p>
      )}
    </>
  );
}

/** The floating install progress on the main view's pages other than home; the main view decides where. */
export function DownloadManagerPanel({ launcher }: { launcher: LauncherState }) {
  const { t } = useLanguage();
  if (!launcher.installing) return null;
  return (
    <aside className="bv-download" role="status">
      <strong>{t("Download manager")}</strong>
      <InstallProgressView launcher={launcher} />
    </aside>
  );
}
