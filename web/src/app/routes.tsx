// Which view each page id shows, and where: inside the window frame in a `main` element of the given class,
// or over the whole window.
import type { ComponentType } from "react";
import { ChatPage } from "../chat/ChatPage";
import { HomePage } from "../home/HomePage";
import { portalPage } from "../portal/PortalPage";
import { ProfilePage } from "../profile/ProfilePage";
import { RecruitmentPage } from "../recruitment/RecruitmentPage";
import { ReportsPage } from "../reports/ReportsPage";
import { SettingsPage } from "../settings/SettingsPage";
import { TicketsPage } from "../tickets/TicketsPage";
import { UpdatesPage } from "../updates/UpdatesPage";
import type { PageId, PageProps } from "../pageKit/pages";

export type Route =
  | { fullWindow: false; mainClass: string; View: ComponentType<PageProps>; label?: string }
  | { fullWindow: true; View: ComponentType<PageProps> };

/** `label` names the page for assistive technology and makes its `main` a tab stop. */
function framed(mainClass: string, View: ComponentType<PageProps>, label?: string): Route {
  return { fullWindow: false, mainClass, View, label };
}

function fullWindow(View: ComponentType<PageProps>): Route {
  return { fullWindow: true, View };
}

export const routes: Record<PageId, Route> = {
  home: framed("home", HomePage),
  updates: framed("page", UpdatesPage),
  settings: framed("page", SettingsPage),
  profile: framed("page profile-page", ProfilePage, "My profile"),
  chat: framed("chat-page", ChatPage),
  tickets: framed("page", TicketsPage),
  reports: framed("page", ReportsPage),
  recruitment: framed("page", RecruitmentPage),
  partner: fullWindow(portalPage({ admin: false, register: false })),
  "platform-admin": fullWindow(portalPage({ admin: true, register: false })),
  "register-server": fullWindow(portalPage({ admin: false, register: true })),
};
