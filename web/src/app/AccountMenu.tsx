import { useEffect, useRef } from "react";
import { ChevronDown, Globe, LogOut, Settings, ShieldCheck, User } from "lucide-react";
import { useCurrentUser } from "../auth/contexts";
import { useLanguage } from "../i18n/LanguageState";
import type { PageId } from "../pageKit/pages";

interface Props {
  open: boolean;
  onOpenChange(open: boolean): void;
  name: string;
  avatar: string;
  admin: boolean;
  navigate(page: PageId): void;
}

/** The account button with its menu; besides navigation and a second press of the button, Escape closes it. A
 * click elsewhere leaves it open. */
export function AccountMenu({ open, onOpenChange, name, avatar, admin, navigate }: Props) {
  const { t } = useLanguage();
  const user = useCurrentUser();
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      onOpenChange(false);
      button.current?.focus();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
    };
  }, [open, onOpenChange]);

  const initial = name ? name.charAt(0).toUpperCase() : "—";
  return (
    <div className="account-wrapper">
      <button ref={button} type="button" className="account" aria-expanded={open} onClick={() => onOpenChange(!open)}>
        <span className="avatar">{avatar ? <img src={avatar} alt="" /> : initial}</span>
        <span className="account-text">
          <strong>{name}</strong>
          <small>{t("Player")}</small>
        </span>
        <ChevronDown size={14} />
      </button>
      {open && (
        <div className="dropdown">
          <button type="button" onClick={() => navigate("partner")}>
            <Globe size={16} /> {t("Partner Portal")}
          </button>
          {admin && (
            <button type="button" onClick={() => navigate("platform-admin")}>
              <ShieldCheck size={16} /> {t("Platform Admin")}
            </button>
          )}
          <button type="button" onClick={() => navigate("profile")}>
            <User size={16} /> {t("My profile")}
          </button>
          <button type="button" onClick={() => navigate("settings")}>
            <Settings size={16} /> {t("Settings")}
          </button>
          <button
            type="button"
            disabled={user?.busy}
            onClick={() => {
              onOpenChange(false);
              user?.logout();
            }}
          >
            <LogOut size={16} /> {t("Sign out")}
          </button>
        </div>
      )}
    </div>
  );
}
