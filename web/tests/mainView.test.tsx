import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { Profiler } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MainApp } from "../src/app/MainApp";
import { CurrentUserContext, HubTokenContext, type CurrentUser } from "../src/auth/contexts";
import { LanguageState } from "../src/i18n/LanguageState";
import { fakeCoreApi, fakeNative, TOKEN_A, type Answer, type FakeCoreApi } from "./fakes";
import { runtimeStatus, sessionView } from "./launcherFakes";

function catalogEntry(slug: string, fields: Record<string, unknown> = {}) {
  return {
    slug,
    name: slug === "kormeda" ? "KORMEDA" : "Amethyst Isles",
    shortDescription: "",
    description: "",
    category: "",
    keywords: [],
    host: `${slug}.test`,
    port: 25565,
    kind: "vanilla",
    votes: slug === "kormeda" ? 10 : 5,
    canVote: true,
    status: { state: "online", onlinePlayers: 3, maxPlayers: 20 },
    logo: "",
    artwork: "",
    background: "",
    playable: true,
    maintenance: false,
    minecraftVersion: "1.21.1",
    loaderVersion: "",
    ...fields,
  };
}

const BAN = { punishmentId: 4711, reason: "Griefing", duration: "30 days", expiresAt: null };

interface World {
  api: FakeCoreApi;
  record: Answer;
}

/** The Core API of a signed-in player: the community server and one partner, a record, preferences. */
function world(servers = [catalogEntry("kormeda"), catalogEntry("amethyst", { background: "https://cdn.test/amethyst.png" })]): World {
  const api = fakeCoreApi();
  const w: World = { api, record: { json: { rank: "VIP", records: [], minecraft: null } } };
  api.route("GET", "/brivel/servers", () => ({ json: { servers, admin: false, serverTime: new Date().toISOString() } }));
  api.route("GET", "/player/me", () => w.record);
  api.route("GET", "/player/preferences", () => ({ json: { language: "en-GB" } }));
  api.route("GET", "/brivel/servers/amethyst/announcements", () => ({ json: { announcements: [] } }));
  return w;
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

function showMainView(user: Partial<CurrentUser> = {}) {
  const current: CurrentUser = { username: "Steve", logout: vi.fn(), busy: false, ...user };
  const view = render(
    <LanguageState>
      <HubTokenContext.Provider value={TOKEN_A}>
        <CurrentUserContext.Provider value={current}>
          <MainApp />
        </CurrentUserContext.Provider>
      </HubTokenContext.Provider>
    </LanguageState>,
  );
  const root = () => view.container.firstElementChild as HTMLElement;
  return { root, user: current };
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
});

function openAccountMenu() {
  fireEvent.click(screen.getByRole("button", { name: /Steve/ }));
}

const press = (name: string) => () => fireEvent.click(screen.getByRole("button", { name }));
const fromMenu = (name: string) => () => {
  openAccountMenu();
  fireEvent.click(within(document.querySelector(".dropdown") as HTMLElement).getByRole("button", { name }));
};

describe("main view pages", () => {
  it.each([
    ["Updates", press("Updates"), "page-updates", "page", "Updates", null],
    ["the settings button", press("Settings"), "page-settings", "page", "Settings", "Account and security"],
    ["Settings in the account menu", fromMenu("Settings"), "page-settings", "page", "Settings", "Account and security"],
    ["My profile", fromMenu("My profile"), "page-profile", "page profile-page", "My profile", null],
    ["Server chat", press("Server chat"), "page-chat", "chat-page", null, "Server chat"],
    ["Tickets", press("Tickets"), "page-tickets", "page", null, "My tickets"],
    ["Reports", press("Reports"), "page-reports", "page", null, "My reports"],
    ["Recruitment", press("Recruitment"), "page-recruitment", "page", null, "Recruitment"],
  ])("%s shows its page in the window frame", async (_control, go, rootClass, mainClass, title, moduleHeading) => {
    world();
    const { root } = showMainView();
    await flush();
    go();
    expect(root().className).toBe(`application ${rootClass}`);
    const main = await screen.findByRole("main");
    expect(main.className).toBe(mainClass);
    if (title) expect(within(main).getByRole("heading", { level: 1 }).textContent).toBe(title);
    if (moduleHeading) expect(await within(main).findByRole("heading", { level: 2, name: moduleHeading })).toBeTruthy();
    expect(root().querySelector(".header")).not.toBeNull();
    expect(root().querySelector(".footer")?.textContent).toContain("Brivel Hub v");
    expect(document.querySelector(".dropdown")).toBeNull();
  });

  it("starts at home and returns there from the wordmark and Overview", async () => {
    world();
    const { root } = showMainView();
    expect(root().className).toBe("application page-home");
    expect(screen.getByRole("main").className).toBe("home");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("BRIVEL HUB");
    await flush();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("KORMEDA");
    press("All updates")();
    expect(root().className).toBe("application page-updates");
    press("Overview")();
    expect(root().className).toBe("application page-home");
    press("Tickets")();
    fireEvent.click(screen.getByRole("button", { name: "BRIVEL HUB" }));
    expect(root().className).toBe("application page-home");
  });

  it("marks the current page in both navigation lists", async () => {
    world();
    showMainView();
    await flush();
    expect(screen.getByRole("button", { name: "Overview" }).className).toBe("nav active");
    press("Reports")();
    expect(screen.getByRole("button", { name: "Overview" }).className).toBe("nav");
    expect(screen.getByRole("button", { name: "Reports" }).className).toBe("subnav active");
    expect(screen.getByRole("button", { name: "Tickets" }).className).toBe("subnav");
  });

  it("shows the partner portal over the whole window, with Back to home", () => {
    const { root } = showMainView();
    fromMenu("Partner Portal")();
    expect(document.querySelector(".header, .footer, .community-bar")).toBeNull();
    expect(root().className).toBe("page bv-partner");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Brivel Partner Portal");
    expect(screen.queryByText("1 / 6")).toBeNull();
    const [back] = within(root()).getAllByRole("button");
    expect(back.textContent).toBe(" Back");
    fireEvent.click(back);
    expect(root().className).toBe("application page-home");
    openAccountMenu();
    expect(document.querySelector(".dropdown")).not.toBeNull();
  });

  it("the account menu toggles and signs out", () => {
    const { user } = showMainView();
    openAccountMenu();
    openAccountMenu();
    expect(document.querySelector(".dropdown")).toBeNull();
    fromMenu("Sign out")();
    expect(user.logout).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".dropdown")).toBeNull();
  });

  it("shows the first letter of the account name, or a dash without one", () => {
    const { root } = showMainView({ username: "" });
    expect(root().querySelector(".avatar")?.textContent).toBe("—");
  });
});

describe("avatar pictures", () => {
  it("loads the own avatar once for the header and the chat, and keeps the header's when the chat closes", async () => {
    const { api } = world();
    api.route("GET", "/player/preferences", () => ({ json: { language: "en-GB", avatarId: "me" } }));
    api.route("GET", "/communication/avatar/me", () => ({ text: "me", headers: { "Content-Type": "image/jpeg" } }));
    api.route("GET", "/communication", () => ({ json: { public: [{ id: 1, time: "2026-12-20T10:00:00Z", author: "Steve", text: "Ahoj", own: true, avatarId: "me" }], interactions: true } }));
    const revoked: string[] = [];
    Object.assign(URL, { createObjectURL: () => "blob:me", revokeObjectURL: (url: string) => void revoked.push(url) });
    const { root } = showMainView();
    await flush();
    const headerPicture = () => root().querySelector(".header .avatar img")?.getAttribute("src");
    expect(headerPicture()).toBe("blob:me");
    press("Server chat")();
    await screen.findByText("Ahoj");
    await flush();
    expect(document.querySelector(".server-chat-avatar img")?.getAttribute("src")).toBe("blob:me");
    press("Overview")();
    await flush();
    expect(api.requests.filter((request) => request.path === "/communication/avatar/me")).toHaveLength(1);
    expect(revoked).toEqual([]);
    expect(headerPicture()).toBe("blob:me");
  });
});

describe("the selected server shapes the window", () => {
  it("shows the community bar, news and stats for the community server, and the partner's hero and background otherwise", async () => {
    world();
    const { root } = showMainView();
    await flush();
    expect(root().querySelector(".community-bar")).not.toBeNull();
    expect(root().querySelector(".stats-section")).not.toBeNull();
    expect(root().style.backgroundImage).toBe('url("http://localhost:3000/backgrounds/background.png")');
    expect(root().querySelector(".footer")?.textContent).toContain("KORMEDA");
    fireEvent.click(screen.getByRole("button", { name: /Amethyst Isles/ }));
    expect(root().querySelector(".community-bar")).toBeNull();
    expect(root().querySelector(".stats-section")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Amethyst Isles");
    expect(root().style.backgroundImage).toBe('url("https://cdn.test/amethyst.png")');
    const hero = root().querySelector(".hero") as HTMLElement;
    expect(hero.className).toBe("hero bv-hero bv-hero-framed");
    expect(hero.style.backgroundImage).toBe('url("https://cdn.test/amethyst.png")');
    expect(root().querySelector(".footer")?.textContent).toContain("Amethyst Isles");
    expect(screen.getByRole("heading", { level: 2, name: "Latest update" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Updates" }));
    expect(root().style.backgroundImage).toBe("");
  });

  it("leaves the window without picture for a partner without background, the hero keeping the sheet's", async () => {
    world([catalogEntry("amethyst")]);
    const { root } = showMainView();
    await flush();
    expect(root().style.backgroundImage).toBe("none");
    const hero = root().querySelector(".hero") as HTMLElement;
    expect([hero.className, hero.style.backgroundImage]).toEqual(["hero bv-hero", ""]);
  });

  it("shows the wordmark, no community bar and Brivel in the footer without a catalog", async () => {
    const api = fakeCoreApi();
    api.route("GET", "/brivel/servers", () => ({ status: 503, json: {} }));
    const { root } = showMainView();
    await flush();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("BRIVEL HUB");
    expect(root().querySelector(".community-bar")).toBeNull();
    expect(root().querySelector(".footer")?.textContent).toMatch(/Brivel$/);
    expect(screen.getByRole("alert").textContent).toContain("Could not load servers.");
  });
});

describe("the community play gate and the appeal", () => {
  it("checks the account before the first record, then suspends a banned player and appeals through Tickets", async () => {
    const w = world();
    w.record = { json: { records: [], ban: BAN } };
    const held = new Promise<Answer>(() => {});
    w.api.route("GET", "/player/me", () => held);
    const { root } = showMainView();
    await flush();
    const waiting = screen.getByRole("button", { name: "Checking account…" });
    expect([waiting.title, waiting.hasAttribute("disabled")]).toEqual(["Unavailable", true]);
    expect(root().querySelector(".punishment-screen")).toBeNull();
    w.api.route("GET", "/player/me", () => w.record);
    // Ticks skip while the first request runs; its 7 s time-out ends it, and the tick after that answers.
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByRole("button", { name: "Checking account…" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByRole("heading", { level: 2, name: "Game access suspended" })).toBeTruthy();
    expect(screen.getByText("Expires · Permanent")).toBeTruthy();
    expect(screen.getByText("Punishment ID #4711")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Game access suspended" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Appeal with a ticket" }));
    expect(root().className).toBe("application page-tickets");
    fireEvent.click(screen.getByRole("button", { name: "Tickets" }));
    expect(root().querySelector("main")?.className).toBe("page");
  });

  it("hands the appeal to Tickets: a prepared appeal, kept by the bar's Tickets, and only the ban's id once it is gone", async () => {
    const w = world();
    w.record = { json: { records: [], ban: BAN } };
    showMainView();
    await flush();
    const field = (name: string) => screen.queryByRole(name === "Category" ? "combobox" : "textbox", { name }) as HTMLInputElement | null;
    fireEvent.click(screen.getByRole("button", { name: "Appeal with a ticket" }));
    expect((await screen.findByRole("textbox", { name: "Subject" }) as HTMLInputElement).value).toBe("Punishment appeal 4711");
    expect([field("Category")?.value, field("Punishment ID")?.value]).toEqual(["Punishment appeal", "4711"]);
    fireEvent.change(field("Subject") as HTMLInputElement, { target: { value: "Please look again" } });
    press("Tickets")();
    expect(field("Subject")?.value).toBe("Please look again");

    press("Overview")();
    press("Tickets")();
    await screen.findByRole("heading", { level: 2, name: "My tickets" });
    expect(field("Subject")).toBeNull();
    press("New ticket")();
    expect(field("Category")?.value).toBe("Technical support");
    fireEvent.change(field("Category") as HTMLInputElement, { target: { value: "Punishment appeal" } });
    expect([field("Subject")?.value, field("Punishment ID")?.value]).toEqual(["", "4711"]);
  });

  it("gives a banned player a normal Play slot on a partner server", async () => {
    const w = world();
    w.record = { json: { records: [], ban: BAN } };
    showMainView();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Amethyst Isles/ }));
    expect(document.querySelector(".punishment-screen")).toBeNull();
    expect(screen.queryByRole("button", { name: "Game access suspended" })).toBeNull();
    expect(document.querySelector(".hero-actions .play-button")).not.toBeNull();
  });

  it("falls back to Checking account… when a poll fails after a good one", async () => {
    const w = world();
    w.record = { json: { records: [] } };
    showMainView();
    await flush();
    expect(screen.queryByRole("button", { name: "Checking account…" })).toBeNull();
    w.record = { status: 500, json: {} };
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByRole("button", { name: "Checking account…" })).toBeTruthy();
  });
});

describe("account menu and toast", () => {
  it("closes the menu on Escape but not on a press outside it, and offers Platform Admin only to administrators", async () => {
    const w = world();
    w.api.route("GET", "/brivel/servers", () => ({ json: { servers: [catalogEntry("kormeda")], admin: true, serverTime: new Date().toISOString() } }));
    showMainView();
    await flush();
    openAccountMenu();
    expect(within(document.querySelector(".dropdown") as HTMLElement).getByRole("button", { name: "Platform Admin" })).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(document.querySelector(".dropdown")).toBeNull();
    openAccountMenu();
    fireEvent.pointerDown(document.querySelector(".dropdown button") as HTMLElement);
    expect(document.querySelector(".dropdown")).not.toBeNull();
    fireEvent.pointerDown(document.querySelector(".hero") as HTMLElement);
    fireEvent.click(document.querySelector(".hero") as HTMLElement);
    expect(document.querySelector(".dropdown")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { expanded: true }));
    expect(document.querySelector(".dropdown")).toBeNull();
  });

  it("replaces a toast with a second one, which stays a full 4,500 ms", async () => {
    world();
    showMainView();
    await flush();
    fromMenu("My profile")();
    const big = (name: string) => new File([new Uint8Array(5_242_881)], name, { type: "image/png" });
    const input = screen.getByLabelText("Upload profile photo") as HTMLInputElement;
    fireEvent.change(input, { target: { files: [big("a.png")] } });
    expect(screen.getByRole("status").textContent).toBe("Profile photos are limited to 5 MB.");
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    fireEvent.change(input, { target: { files: [big("b.png")] } });
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    expect(document.querySelector(".toast")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(document.querySelector(".toast")).toBeNull();
  });
});

describe("answers with malformed list elements", () => {
  const RECORD = { id: 9, type: "WARN", punishmentId: 77, reason: "Spam in chat", author: "Mod", duration: "—", issuedAt: "2026-12-01T10:00:00Z", expiresAt: null };
  const JOIN = { id: 1, kind: "join", time: "2026-12-20T18:00:00Z" };

  it("shows the good elements of every list and drops the rest", async () => {
    const w = world([
      null,
      "kormeda",
      catalogEntry("nameless", { name: undefined }),
      catalogEntry("statusless", { name: "Statusless", status: undefined }),
      catalogEntry("kormeda"),
      catalogEntry("amethyst"),
    ] as ReturnType<typeof catalogEntry>[]);
    w.record = { json: { records: [null, 4, RECORD], minecraft: { uuid: "u-1", name: "Steve", events: [null, "join", JOIN] } } };
    w.api.route("GET", "/brivel/servers/amethyst/announcements", () => ({
      json: { announcements: [null, 7, { id: 1, title: "Opening night", body: "The gates open.", createdAt: "2026-12-20T18:00:00Z" }] },
    }));
    const { root } = showMainView();
    await flush();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("KORMEDA");
    expect([...root().querySelectorAll(".bv-card h3")].map((title) => title.textContent)).toEqual(["KORMEDA", "Amethyst Isles"]);
    fireEvent.click(screen.getByRole("button", { name: /Amethyst Isles/ }));
    expect(await screen.findByRole("heading", { level: 3, name: "Opening night" })).toBeTruthy();
    fromMenu("My profile")();
    expect(screen.getByText("Spam in chat")).toBeTruthy();
    expect(screen.getAllByText("Joined")).toHaveLength(1);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps a section that fails to draw from taking the rest of the window with it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    world([catalogEntry("kormeda", { shortDescription: { text: "not a text" } }), catalogEntry("amethyst")]);
    const { root } = showMainView();
    await flush();
    expect(root().className).toBe("application page-home");
    expect(root().querySelector(".header")).not.toBeNull();
    expect(root().querySelector(".footer")?.textContent).toContain("KORMEDA");
    expect(root().querySelector(".stats-section")).not.toBeNull();
    // The hero and the catalog each show their own failure in their place.
    expect([...root().querySelectorAll(".module-failure")].map((alert) => alert.textContent)).toEqual([
      expect.stringMatching(/^Error: Objects are not valid as a React child/),
      expect.stringMatching(/^Error: Objects are not valid as a React child/),
    ]);
    expect(root().querySelector(".hero .module-failure")?.getAttribute("role")).toBe("alert");
    press("Updates")();
    expect(root().className).toBe("application page-updates");
  });
});

describe("the main view at rest", () => {
  it("commits nothing while the clock ticks and every poll brings what is held, and renders a changed answer", async () => {
    const native = fakeNative();
    native.handle("runtime_session_status", () => sessionView({ revision: 0, phase: "idle" }));
    native.handle("runtime_status", () => runtimeStatus());
    native.handle("plugin:fs|mkdir", () => null);
    native.handle("plugin:fs|read_dir", () => []);
    const w = world();
    w.api.route("GET", "/game/server", () => ({ json: { state: "online", onlinePlayers: 3, maxPlayers: 20 } }));
    w.api.route("GET", "/game/release", () => ({ json: { release: null, installationEnabled: false, launchEnabled: false } }));
    let commits = 0;
    render(
      <Profiler id="main" onRender={() => (commits += 1)}>
        <LanguageState>
          <HubTokenContext.Provider value={TOKEN_A}>
            <CurrentUserContext.Provider value={{ username: "Steve", logout: vi.fn(), busy: false }}>
              <MainApp />
            </CurrentUserContext.Provider>
          </HubTokenContext.Provider>
        </LanguageState>
      </Profiler>,
    );
    // Settled: the first answers drawn and the lazily loaded news in place, six quiet seconds in a row.
    for (let second = 0, quiet = 0; second < 60 && quiet < 6; second += 1) {
      const before = commits;
      await act(() => vi.advanceTimersByTimeAsync(1_000));
      quiet = commits === before ? quiet + 1 : 0;
    }
    expect(screen.getByRole("heading", { level: 1, name: "KORMEDA" })).toBeTruthy();
    commits = 0;
    const polls = native.callsOf("runtime_session_status").length;
    const loads = w.api.requests.filter((r) => r.path === "/brivel/servers").length;
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(native.callsOf("runtime_session_status").length - polls).toBeGreaterThanOrEqual(59);
    expect(w.api.requests.filter((r) => r.path === "/brivel/servers").length - loads).toBe(2);
    expect(commits).toBe(0);

    w.record = { json: { rank: "ADMIN", records: [], minecraft: null } };
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(commits).toBeGreaterThan(0);
  });
});
