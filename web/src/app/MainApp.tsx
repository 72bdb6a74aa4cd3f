import { useState } from "react";
import {
  ChevronDown,
  Flag,
  Globe,
  LayoutGrid,
  LogOut,
  MessageSquare,
  Newspaper,
  Settings,
  Ticket,
  User,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useCurrentUser } from "../auth/contexts";
import { hubVersion } from "../config";
import { useLanguage } from "../i18n/LanguageState";
import { DownloadManagerPanel } from "../launcher/InstallProgressView";
import { useLauncherState } from "../launcher/LauncherState";
import type { PageId } from "./pages";
import { routes } from "./routes";

interface NavItem {
  name: string;
  page: PageId;
  icon: LucideIcon;
}

const mainNavigation: NavItem[] = [
  { name: "Overview", page: "home", icon: LayoutGrid },
  { name: "Updates", page: "updates", icon: Newspaper },
];

const communityNavigation: NavItem[] = [
  { name: "Tickets", page: "tickets", icon: Ticket },
  { name: "Reports", page: "reports", icon: Flag },
  { name: "Recruitment", page: "recruitment", icon: Users },
  { name: "Server chat", page: "chat", icon: MessageSquare },
];

/** The signed-in window: header, community bar, the current page and the footer. */
export function MainApp() {
  const { t } = useLanguage();
  const user = useCurrentUser();
  const [page, setPage] = useState<PageId>("home");
  const [menuOpen, setMenuOpen] = useState(false);
  const launcher = useLauncherState();

  const navigate = (next: PageId) => {
    setPage(next);
    setMenuOpen(false);
  };

  const route = routes[page];
  // A full-window page is created anew at each opening, so its own state starts fresh.
  if (route.fullWindow) return <route.View key={page} navigate={navigate} launcher={launcher} />;

  const accountName = typeof user?.username === "string" ? user.username : "";
  const initial = accountName ? accountName.charAt(0).toUpperCase() : "—";

  return (
    <div className={`application page-${page}`}>
      <header className="header">
        <button type="button" className="wordmark" onClick={() => navigate("home")}>
          BRIVEL <span>HUB</span>
        </button>
        <nav className="main-nav">
          {mainNavigation.map(({ name, page: target, icon: Icon }) => (
            <button key={target} type="button" className={page === target ? "nav active" : "nav"} onClick={() => navigate(target)}>
              <Icon size={17} strokeWidth={1.7} />
              {t(name)}
            </button>
          ))}
        </nav>
        <div className="header-actions">
          <button type="button" className="icon-button" title={t("Settings")} onClick={() => navigate("settings")}>
            <Settings size={19} strokeWidth={1.7} />
          </button>
          <div className="account-wrapper">
            <button type="button" className="account" onClick={() => setMenuOpen((open) => !open)}>
              <span className="avatar">{initial}</span>
              <span className="account-text">
                <strong>{accountName}</strong>
                <small>{t("Player")}</small>
              </span>
              <ChevronDown size={14} />
            </button>
            {menuOpen && (
              <div className="dropdown">
                <button type="button" onClick={() => navigate("partner")}>
                  <Globe size={16} /> {t("Partner Portal")}
                </button>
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
                    setMenuOpen(false);
                    user?.logout();
                  }}
                >
                  <LogOut size={16} /> {t("Sign out")}
                </button>
              </div>
            )}
          </div>
        </div>
      </header>

      <div className="community-bar">
        <span className="community-label">{t("Community")}</span>
        <nav>
          {communityNavigation.map(({ name, page: target, icon: Icon }) => (
            <button key={target} type="button" className={page === target ? "subnav active" : "subnav"} onClick={() => navigate(target)}>
              <Icon size={15} strokeWidth={1.7} />
              {t(name)}
            </button>
          ))}
        </nav>
      </div>

      <main key={page} className={route.mainClass}>
        <route.View navigate={navigate} launcher={launcher} />
      </main>

      {page !== "home" && <DownloadManagerPanel launcher={launcher} />}
      <footer className="footer">
        <span>
          Brivel Hub <span className="version">v{hubVersion}</span>
        </span>
        <span className="maker">FENNMOOR</span>
        <span>
          <Globe size={13} /> Brivel
        </span>
      </footer>
    </div>
  );
}
