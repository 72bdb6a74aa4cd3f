import type React from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MainApp } from "../src/app/MainApp";
import { CurrentUserContext, HubTokenContext, type CurrentUser } from "../src/auth/contexts";
import { LanguageState } from "../src/i18n/LanguageState";
import { fakeCoreApi, TOKEN_A } from "./fakes";

/** The window part that throws while it is named here (React draws a failing part twice before it gives up). */
const breaking = vi.hoisted(() => ({ part: "" }));
function throwWhileBroken(part: string) {
  if (breaking.part === part) throw new Error(`${part} broke`);
}

vi.mock("../src/app/AccountMenu", async (original) => {
  const actual = await original<typeof import("../src/app/AccountMenu")>();
  return { AccountMenu: (props: Parameters<typeof actual.AccountMenu>[0]) => (throwWhileBroken("header"), actual.AccountMenu(props)) };
});
vi.mock("../src/chat/ChatUnreadBadge", async (original) => {
  const actual = await original<typeof import("../src/chat/ChatUnreadBadge")>();
  return { ChatUnreadBadge: (props: Parameters<typeof actual.ChatUnreadBadge>[0]) => (throwWhileBroken("community bar"), actual.ChatUnreadBadge(props)) };
});
vi.mock("../src/launcher/InstallProgressView", async (original) => {
  const actual = await original<typeof import("../src/launcher/InstallProgressView")>();
  return {
    ...actual,
    DownloadManagerPanel: (props: Parameters<typeof actual.DownloadManagerPanel>[0]) => (throwWhileBroken("download panel"), actual.DownloadManagerPanel(props)),
  };
});
vi.mock("lucide-react", async (original) => {
  const actual = await original<typeof import("lucide-react")>();
  const Globe = actual.Globe as unknown as (props: object) => React.ReactElement;
  return { ...actual, Globe: (props: object) => (throwWhileBroken("footer"), <Globe {...props} />) };
});

const community = {
  slug: "kormeda", name: "KORMEDA", shortDescription: "", description: "", category: "", keywords: [], host: "kormeda.test",
  port: 25565, kind: "modded", votes: 1, canVote: true, status: { state: "online", onlinePlayers: 3, maxPlayers: 20 },
  logo: "", artwork: "", background: "", playable: true, maintenance: false, minecraftVersion: "1.21.1", loaderVersion: "",
};

function showMainView() {
  const api = fakeCoreApi();
  api.route("GET", "/brivel/servers", () => ({ json: { servers: [community], admin: false, serverTime: new Date().toISOString() } }));
  api.route("GET", "/player/me", () => ({ json: { rank: "VIP", records: [], minecraft: null } }));
  api.route("GET", "/player/preferences", () => ({ json: { language: "en-GB" } }));
  const user: CurrentUser = { username: "Steve", logout: vi.fn(), busy: false };
  const view = render(
    <LanguageState>
      <HubTokenContext.Provider value={TOKEN_A}>
        <CurrentUserContext.Provider value={user}>
          <MainApp />
        </CurrentUserContext.Provider>
      </HubTokenContext.Provider>
    </LanguageState>,
  );
  return () => view.container.firstElementChild as HTMLElement;
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("the window's parts outside the page", () => {
  // Each part, the page where it first fails, its selector (the download panel draws nothing while nothing
  // installs), and the navigation that follows the failure.
  it.each([
    ["header", null, ".header", "Tickets"],
    ["community bar", null, ".community-bar", "Updates"],
    ["download panel", "Updates", null, "Tickets"],
    ["footer", null, ".footer", "Updates"],
  ])("the %s shows its failure in its place and, once it draws again, comes back at the next navigation", async (part, firstPage, selector, next) => {
    breaking.part = part;
    const root = showMainView();
    await flush();
    if (firstPage) press(firstPage);
    await flush();
    const failures = () => [...root().querySelectorAll(".module-failure")].map((alert) => alert.textContent);
    expect(failures()).toEqual([`Error: ${part} broke`]);
    breaking.part = "";
    press(next);
    await flush();
    expect(failures()).toEqual([]);
    if (selector) expect(root().querySelector(selector)).not.toBeNull();
  });
});
