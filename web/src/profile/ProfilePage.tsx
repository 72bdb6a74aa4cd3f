import type { ChangeEvent } from "react";
import { Camera } from "lucide-react";
import { PageHeader } from "../app/PageHeader";
import type { PageProps } from "../app/pages";
import { useLanguage } from "../i18n/LanguageState";
import { ModerationHistory } from "../player/Moderation";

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

export function ProfilePage(props: PageProps) {
  const { t } = useLanguage();
  const { view, openAppeal } = props;
  return (
    <>
      <PageHeader title={t("My profile")} />
      <div className="profile-banner">
        <ProfileAvatar {...props} />
        <div className="profile-name">
          <h2>{view.account.name}</h2>
        </div>
      </div>
      <ModerationHistory data={view.player.data} error={view.player.error} onAppeal={openAppeal} />
    </>
  );
}
