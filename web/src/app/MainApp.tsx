import { useCallback, useState } from "react";
import { Flag, Globe, LayoutGrid, MessageSquare, Newspaper, Settings, Ticket, Users, type LucideIcon } from "lucide-react";
import { useCurrentUser, useHubToken } from "../auth/contexts";
import { COMMUNITY_SLUG, cssUrl, serverImage, type CatalogServer } from "../catalog/catalogRules";
import { useCatalogState } from "../catalog/CatalogState";
import { ChatUnreadBadge } from "../chat/ChatUnreadBadge";
import { hubVersion } from "../config";
import { useLanguage } from "../i18n/LanguageState";
import { DownloadManagerPanel } from "../launcher/InstallProgressView";
import { useInstalledPack } from "../launcher/installedPack";
import { useLauncherState } from "../launcher/LauncherState";
import { createAvatarStore } from "../player/avatarStore";
import { usePlayerData } from "../player/PlayerData";
import { usePlayerPreferences } from "../player/PlayerPreferences";
import { idText, type PlayerRecord } from "../player/playerRecord";
import { useCustomBackground } from "../background/customBackground";
import { AccountMenu } from "./AccountMenu";
import { SectionBoundary } from "../pageKit/pageModules";
import type { AccountSummary, MainViewState, PageId, PageProps } from "../pageKit/pages";
import { routes } from "./routes";
import { Toast, useToast } from "./Toast";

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

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function accountSummary(user: Record<string, unknown> | null, record: PlayerRecord | null): AccountSummary {
  return {
    name: text(user?.username),
    email: text(user?.email),
    rank: text(record?.rank) || text(user?.rank) || "PLAYER",
    uuid: text(record?.minecraft?.uuid) || "Not linked",
  };
}

/**
 * The home background: none without a server; for the community server the custom picture when one is loaded,
 * else its own or the embedded one; for any other server its own or none.
 */
export function chooseBackground(server: CatalogServer | null, customPicture: string): string | null {
  if (!server) return null;
  if (server.slug === COMMUNITY_SLUG && customPicture) return customPicture;
  return serverImage(server, "background");
}

/** The signed-in window: header, community bar, the current page, footer and toast. */
export function MainApp() {
  const { t } = useLanguage();
  const user = useCurrentUser();
  const token = useHubToken();
  const catalog = useCatalogState(token);
  const player = usePlayerData(token);
  const [avatars] = useState(() => createAvatarStore());
  const preferences = usePlayerPreferences(token, avatars);
  const launcher = useLauncherState();
  const customBackground = useCustomBackground();
  const toast = useToast();
  const [page, setPage] = useState<PageId>("home");
  const [menuOpen, setMenuOpen] = useState(false);
  const [appealTarget, setAppealTarget] = useState("");

  const navigate = useCallback((next: PageId) => {
    if (next !== "tickets") setAppealTarget("");
    setPage(next);
    setMenuOpen(false);
  }, []);

  const openAppeal = useCallback(
    (punishmentId: string | number) => {
      setAppealTarget(idText(punishmentId));
      navigate("tickets");
    },
    [navigate],
  );

  const server = catalog.selected;
  const community = server?.slug === COMMUNITY_SLUG;
  const installedPack = useInstalledPack(server?.slug ?? null, server?.releaseVersion ?? null, launcher.installing, community);
  const background = chooseBackground(server, customBackground.picture);
  const account = accountSummary(user, player.data);

  const view: MainViewState = { catalog, player, preferences, avatars, account, appealTarget, background, customBackground, installedPack };
  const props: PageProps = { navigate, openAppeal, showToast: toast.show, launcher, view };

  const route = routes[page];
  // A full-window page is created anew at each opening, so its own state starts fresh.
  if (route.fullWindow) {
    return (
      <SectionBoundary key={page}>
        <route.View {...props} />
      </SectionBoundary>
    );
  }

  const rootStyle = page === "home" ? { backgroundImage: background ? cssUrl(background) : "none" } : undefined;
  // The window's own parts draw again at the next navigation after a failure, as the pages do.
  return (
    <div className={`application page-${page}`} style={rootStyle}>
      <SectionBoundary resetKey={page}>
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
            <AccountMenu
              open={menuOpen}
              onOpenChange={setMenuOpen}
              name={account.name}
              avatar={preferences.avatar}
              admin={catalog.admin}
              navigate={navigate}
            />
          </div>
        </header>
      </SectionBoundary>

      {community && (
        <SectionBoundary resetKey={page}>
          <div className="community-bar">
            <span className="community-label">{t("Community")}</span>
            <nav>
              {communityNavigation.map(({ name, page: target, icon: Icon }) => (
                <button key={target} type="button" className={page === target ? "subnav active" : "subnav"} onClick={() => navigate(target)}>
                  <Icon size={15} strokeWidth={1.7} />
                  {t(name)}
                  {target === "chat" && <ChatUnreadBadge active={page === "chat"} />}
                </button>
              ))}
            </nav>
          </div>
        </SectionBoundary>
      )}

      <main key={page === "tickets" ? `tickets:${appealTarget}` : page} className={route.mainClass}
        tabIndex={route.label ? 0 : undefined}
        aria-label={route.label ? t(route.label) : undefined}
      >
        <SectionBoundary>
          <route.View {...props} />
        </SectionBoundary>
      </main>

      {page !== "home" && (
        <SectionBoundary resetKey={page}>
          <DownloadManagerPanel launcher={launcher} />
        </SectionBoundary>
      )}
      <SectionBoundary resetKey={page}>
        <footer className="footer">
          <span>
            Brivel Hub <span className="version">v{hubVersion}</span>
          </span>
          <span className="maker">FENNMOOR</span>
          <span>
            <Globe size={13} /> {server?.name ?? "Brivel"}
          </span>
        </footer>
      </SectionBoundary>
      <Toast text={toast.text} onClose={toast.close} />
    </div>
  );
}
