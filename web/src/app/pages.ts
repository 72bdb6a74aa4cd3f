// The main view's pages and what each of them is handed.
import type { LauncherState } from "../launcher/LauncherState";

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

/** The main view's operations that its pages use. */
export interface PageProps {
  navigate(page: PageId): void;
  /** The main view's one launcher state. */
  launcher: LauncherState;
}
