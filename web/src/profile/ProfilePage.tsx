import type { ChangeEvent } from "react";
import { Camera, Settings, ShieldCheck } from "lucide-react";
import { DataRow } from "../pageKit/DataRow";
import { PageHeader } from "../pageKit/PageHeader";
import type { PageProps } from "../pageKit/pages";
import { LanguageOption } from "../i18n/LanguagePanel";
import { useLanguage } from "../i18n/LanguageState";
import { playerMetrics } from "../player/metrics";
import { ModerationHistory } from "../player/Moderation";
import type { PlayEvent } from "../player/playerRecord";
import "./profile.css";

export const AVATAR_FILE_LIMIT = 5_242_880;

/** The avatar box with its upload button. */
function ProfileAvatar({ showToast, view }: Pick<PageProps, "showToast" | "view">) {
  const { t } = useLanguage();
  const { preferences, account } = view;
  const upload = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Cleared so that choosing the same file again counts as a change.
    event.target.value = "";
    if (!file) return;
    if (file.size > AVATAR_FILE_LIMIT) {
      showToast(t("Profile photos are limited to 5 MB."));
      return;
    }
    try {
      await preferences.saveAvatar(file);
      showToast(t("Profile photo saved"));
    } catch {
      showToast(t("Profile photo could not be saved."));
    }
  };
  const disabled = !preferences.ready || preferences.saving;
  return (
    <div className="profile-avatar">
      {preferences.avatar ? <img src={preferences.avatar} alt="" /> : account.name ? account.name.charAt(0).toUpperCase() : "—"}
      <label className="camera-button" aria-disabled={disabled}>
        <Camera size={17} aria-hidden="true" />
        <input
          type="file"
          accept="image/png,image/jpeg,image/webp"
          aria-label={t("Upload profile photo")}
          disabled={disabled}
          onChange={(event) => void upload(event)}
        />
      </label>
    </div>
  );
}

function eventTime(time: string, language: string): string {
  const at = Date.parse(time);
  return Number.isFinite(at) ? new Intl.DateTimeFormat(language, { dateStyle: "short", timeStyle: "short" }).format(at) : time;
}

function PlayActivity({ events }: { events: PlayEvent[] }) {
  const { t, language } = useLanguage();
  if (events.length === 0) return <p className="muted">{t("No recorded activity yet.")}</p>;
  return (
    <ul className="profile-activity">
      {events.map((event) => (
        <li key={String(event.id)}>
          <span>{event.kind === "join" ? t("Joined") : t("Left")}</span>
          <time dateTime={event.time}>{eventTime(event.time, language)}</time>
        </li>
      ))}
    </ul>
  );
}

export function ProfilePage(props: PageProps) {
  const { t, language } = useLanguage();
  const { view, openAppeal, navigate } = props;
  const { account } = view;
  const minecraft = view.player.data?.minecraft ?? null;
  return (
    <>
      <PageHeader title={t("My profile")} />
      <div className="profile-banner">
        <ProfileAvatar {...props} />
        <div className="profile-name">
          <h2>{account.name}</h2>
          <div className="profile-badges">
            <span className="rank">{account.rank}</span>
            <span className="unverified">
              <ShieldCheck size={14} />
              {minecraft ? t("Minecraft account verified") : t("Minecraft account not linked")}
            </span>
          </div>
        </div>
      </div>
      <div className="metric-grid">
        {playerMetrics(view.player.data, language).map(({ name, icon: Icon, value }) => (
          <div key={name} className="metric-card">
            <Icon size={20} strokeWidth={1.6} />
            <span>{t(name)}</span>
            <strong>{value}</strong>
          </div>
        ))}
      </div>
      <div className="profile-grid">
        <section className="panel">
          <h3>{t("Account details")}</h3>
          <DataRow label={t("Minecraft name")}>{minecraft?.name || t("Not linked")}</DataRow>
          <DataRow label={t("Email")}>{account.email}</DataRow>
          <DataRow label="UUID">{account.uuid === "Not linked" ? t("Not linked") : account.uuid}</DataRow>
          <DataRow label={t("Rank")}>{account.rank}</DataRow>
          <DataRow label={t("Language")}>
            <LanguageOption code={language} />
          </DataRow>
          <div className="button-row">
            <button type="button" className="secondary-button" onClick={() => navigate("settings")}>
              <Settings size={16} />
              {t("Settings")}
            </button>
          </div>
        </section>
        <section className="panel">
          <h3>{t("Play activity on Ostrale")}</h3>
          <PlayActivity events={minecraft?.events ?? []} />
        </section>
      </div>
      <ModerationHistory data={view.player.data} error={view.player.error} onAppeal={openAppeal} />
    </>
  );
}
