// The main view's pages and what each of them is handed.
import type { CatalogState } from "../catalog/CatalogState";
import type { LauncherState } from "../launcher/LauncherState";
import type { InstalledPack } from "../launcher/PlayBlock";
import type { AvatarStore } from "../player/avatarStore";
import type { PlayerData } from "../player/PlayerData";
import type { PlayerPreferences } from "../player/PlayerPreferences";
import type { CustomBackground } from "../background/customBackground";

export type PageId =
  | "home"
  | "updates"
  | "settings"
  | "profile"
  | "chat"
  | "tickets"
  | "reports"
  | "recruitment"
  | "partner"
  | "platform-admin"
  | "register-server";

/** The signed-in account as the window shows it. */
export interface AccountSummary {
  name: string;
  email: string;
  /** The player record's rank, else the current user's, else "PLAYER". */
  rank: string;
  /** The linked Minecraft account's UUID, else "Not linked" (translated where shown). */
  uuid: string;
}

/** The state that the main view creates once and hands to its pages. */
export interface MainViewState {
  catalog: CatalogState;
  player: PlayerData;
  preferences: PlayerPreferences;
  /** The avatar pictures that the header and the chat show, one copy of each. */
  avatars: AvatarStore;
  account: AccountSummary;
  /** Punishment id handed to the Tickets page for an appeal, or empty. */
  appealTarget: string;
  /** The picture chosen for the home page's background, or null. */
  background: string | null;
  /** The newest picture of the custom background folder. */
  customBackground: CustomBackground;
  installedPack: InstalledPack;
}

/** The main view's operations and state that its pages use. */
export interface PageProps {
  navigate(page: PageId): void;
  openAppeal(punishmentId: string | number): void;
  showToast(text: string): void;
  /** The main view's one launcher state. */
  launcher: LauncherState;
  view: MainViewState;
}
