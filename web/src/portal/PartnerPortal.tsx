import { ArrowLeft, LogOut } from "lucide-react";
import { useCurrentUser } from "../auth/contexts";
import { useLanguage } from "../i18n/LanguageState";

interface Props {
  admin: boolean;
  register: boolean;
  /** Absent when the portal was opened directly from the page address. */
  onBack?: () => void;
}

export function PartnerPortal({ admin, register, onBack }: Props) {
  const { t } = useLanguage();
  const user = useCurrentUser();
  return (
    <div className="bv-partner">
      <div className="bv-portal">
        <header className="bv-portal-row">
          {onBack && (
            <button type="button" className="secondary-button" onClick={onBack}>
              <ArrowLeft size={16} />
            </button>
          )}
          <h1>{admin ? t("Platform Admin") : t("Partner Portal")}</h1>
          <button type="button" className="secondary-button" disabled={user?.busy} onClick={() => user?.logout()}>
            <LogOut size={16} /> {t("Sign out")}
          </button>
        </header>
        {register && !admin && <h2 className="registration-wizard">{t("Register server")}</h2>}
      </div>
    </div>
  );
}
