import { LockKeyhole, ShieldAlert } from "lucide-react";
import { useLanguage } from "../i18n/LanguageState";
import { formatDateTime } from "./dates";
import "./player.css";
import { moderationState, type Id, type PlayerRecord, type Punishment } from "./playerRecord";

/** The suspension notice in the community hero; nothing without a punishment. */
export function PunishmentScreen({ punishment, onAppeal }: { punishment: Punishment | null; onAppeal(): void }) {
  const { t, language } = useLanguage();
  if (!punishment) return null;
  const expires = punishment.expiresAt === null || punishment.expiresAt === undefined ? t("Permanent") : formatDateTime(punishment.expiresAt, language);
  return (
    <section role="alert" className="punishment-screen">
      <ShieldAlert className="punishment-shield" size={58} aria-hidden="true" />
      <h2>{t("Game access suspended")}</h2>
      <h3>KORMEDA Moderation</h3>
      <div className="punishment-details">
        <p>
          {t("Reason")} · {punishment.reason}
        </p>
        <p>
          {t("Duration")} · {punishment.duration}
        </p>
        <p>
          {t("Expires")} · {expires}
        </p>
        <p>
          {t("Punishment ID")} #{punishment.punishmentId}
        </p>
        <button type="button" className="secondary-button" onClick={onAppeal}>
          {t("Appeal with a ticket")}
        </button>
      </div>
    </section>
  );
}

/** Stands in for Play on the community server while the account is checked or suspended. */
export function SuspendedPlayButton({ unavailable = false }: { unavailable?: boolean }) {
  const { t } = useLanguage();
  const label = unavailable ? t("Checking account…") : t("Game access suspended");
  return (
    <button type="button" className="punishment-play-button" disabled title={unavailable ? t("Unavailable") : t("Game access suspended")}>
      <LockKeyhole size={19} aria-hidden="true" />
      {label}
    </button>
  );
}

interface HistoryProps {
  data: PlayerRecord | null;
  error: string;
  onAppeal(punishmentId: Id): void;
  /** The current time; the states of records with an expiry compare against it. */
  now?: number;
}

export function ModerationHistory({ data, error, onAppeal, now = Date.now() }: HistoryProps) {
  const { t, language } = useLanguage();
  const records = data?.records ?? [];
  return (
    <section className="panel moderation-history">
      <h3>{t("Moderation history")}</h3>
      {error && <p role="alert">{error}</p>}
      {data && Boolean(data.mute) && <p className="moderation-mute">{t("Active chat mute")}</p>}
      {records.map((record) => (
          <div key={record.id} className="moderation-record">
            <strong>
              {record.type} · {record.punishmentId}
            </strong>
            <p>{record.reason}</p>
            <small>
              {record.author} · {record.duration} · {t(moderationState(record, now))}
            </small>
            <p>{formatDateTime(record.issuedAt, language)}</p>
            <button type="button" className="secondary-button" onClick={() => onAppeal(record.punishmentId)}>
              {t("Appeal with a ticket")}
            </button>
          </div>
      ))}
      {data && records.length === 0 && <p className="muted">{t("No penalties.")}</p>}
    </section>
  );
}
