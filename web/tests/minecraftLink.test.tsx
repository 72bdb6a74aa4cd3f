import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MinecraftAccountPanel } from "../src/player/MinecraftAccountPanel";
import { HubTokenContext } from "../src/auth/contexts";
import { LanguageState } from "../src/i18n/LanguageState";
import { deferred, fakeCoreApi, fakeNative, TOKEN_A, type Answer, type FakeCoreApi } from "./fakes";

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

const T0 = Date.parse("2026-12-24T12:00:00Z");
const PROFILE = { name: "AdaBuilds", uuid: "0f6c4a3e-1d2b-4c5a-9e8f-7a6b5c4d3e2f", verifiedAt: T0 };

function pendingLink(fields: Record<string, unknown> = {}) {
  return { userCode: "WXYZ-1234", verificationUri: "https://www.microsoft.com/link", expiresAt: T0 + 900_000, interval: 2_000, ...fields };
}

interface LinkWorld {
  api: FakeCoreApi;
  state: Answer;
  polls: (() => Answer | Promise<Answer> | null)[];
  actions: () => string[];
}

function linkWorld(state: Record<string, unknown>): LinkWorld {
  const api = fakeCoreApi();
  const w: LinkWorld = {
    api,
    state: { json: state },
    polls: [],
    actions: () =>
      api.requests.filter((r) => r.path === "/player/minecraft").map((r) => (r.method === "GET" ? "GET" : (r.body as { action: string }).action)),
  };
  api.route("GET", "/player/minecraft", () => w.state);
  api.route("POST", "/player/minecraft", (request) => {
    const { action } = request.body as { action: string };
    if (action === "start") return { json: pendingLink() };
    if (action === "poll") return w.polls.shift()?.() ?? { json: { state: "pending" } };
    return { json: {} };
  });
  return w;
}

function renderPanel() {
  return render(
    <LanguageState>
      <HubTokenContext.Provider value={TOKEN_A}>
        <MinecraftAccountPanel />
      </HubTokenContext.Provider>
    </LanguageState>,
  );
}

/** Times at which polls were sent, relative to the start. */
function pollTimes(times: number[]) {
  return () => {
    times.push(Date.now() - T0);
    return { json: { state: "pending" } };
  };
}

describe("Minecraft account link", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: T0 });
  });

  it("resumes a pending verification at once and polls after its own interval, then at least every 5 s", async () => {
    const w = linkWorld({ configured: true, profile: null, pending: pendingLink({ interval: 2_000 }) });
    const times: number[] = [];
    w.polls.push(pollTimes(times), () => ({ json: { state: "pending", interval: 1_000 } }), pollTimes(times), pollTimes(times));
    renderPanel();
    await flush();
    expect(screen.getByText("WXYZ-1234")).toBeTruthy();
    expect(screen.getByText("Waiting for Minecraft Java Edition verification.")).toBeTruthy();
    await advance(1_999);
    expect(times).toEqual([]);
    await advance(1);
    expect(times).toEqual([2_000]);
    // The second answer asks for 1 s: raised to 5 s. The third has no interval: the previous 5 s is kept.
    await advance(30_000);
    expect(times.slice(0, 3)).toEqual([2_000, 12_000, 17_000]);
  });

  it.each([
    ["no interval", { interval: undefined }],
    ["a text interval", { interval: "soon" }],
    ["a null interval", { interval: null }],
  ])("polls a verification with %s every 5 s", async (_, fields) => {
    const w = linkWorld({ configured: true, profile: null, pending: pendingLink(fields) });
    const times: number[] = [];
    for (let poll = 0; poll < 4; poll += 1) w.polls.push(pollTimes(times));
    renderPanel();
    await flush();
    await advance(16_000);
    expect(times).toEqual([5_000, 10_000, 15_000]);
  });

  it("keeps a longer interval from a poll answer", async () => {
    const w = linkWorld({ configured: true, profile: null, pending: pendingLink({ interval: 6_000 }) });
    const times: number[] = [];
    w.polls.push(() => ({ json: { state: "pending", interval: 9_000 } }), pollTimes(times));
    renderPanel();
    await flush();
    await advance(6_000);
    await advance(9_000);
    expect(times).toEqual([15_000]);
  });

  it("ends an expired verification without sending the poll", async () => {
    const w = linkWorld({ configured: true, profile: null, pending: pendingLink({ interval: 5_000, expiresAt: T0 + 4_000 }) });
    renderPanel();
    await flush();
    await advance(5_000);
    expect(w.actions()).toEqual(["GET"]);
    expect(screen.getByRole("alert").textContent).toBe("Verification expired. Start again.");
    expect(screen.getByRole("button", { name: "Connect Microsoft account" })).toBeTruthy();
  });

  it("links through start and a poll answered linked", async () => {
    const w = linkWorld({ configured: true, profile: null });
    w.polls.push(() => ({ json: { state: "linked", profile: PROFILE } }));
    renderPanel();
    await flush();
    expect(screen.getByText("Minecraft account not linked")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Connect Microsoft account" }));
    fireEvent.click(screen.getByRole("button", { name: "Connecting…" }));
    await flush();
    expect(w.actions()).toEqual(["GET", "start"]);
    await advance(2_000);
    expect(w.actions()).toEqual(["GET", "start", "poll"]);
    expect(screen.getByText("AdaBuilds")).toBeTruthy();
    expect(screen.getByText(PROFILE.uuid)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Renew verification" }).hasAttribute("disabled")).toBe(false);
  });

  it("drops a held poll answer after Cancel and shows what the refresh returns", async () => {
    const w = linkWorld({ configured: true, profile: null, pending: pendingLink({ interval: 1_000 }) });
    const held = deferred<Answer>();
    w.polls.push(() => held.promise);
    w.api.ignoreAbort = true;
    renderPanel();
    await flush();
    await advance(1_000);
    expect(w.actions()).toEqual(["GET", "poll"]);
    w.state = { json: { configured: true, profile: null, pending: null } };
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await flush();
    expect(w.actions()).toEqual(["GET", "poll", "cancel", "GET"]);
    held.resolve({ json: { state: "linked", profile: PROFILE } });
    await flush();
    expect(screen.queryByText("AdaBuilds")).toBeNull();
    expect(screen.getByText("Minecraft account not linked")).toBeTruthy();
    await advance(20_000);
    expect(w.actions()).toEqual(["GET", "poll", "cancel", "GET"]);
  });

  it("drops the verification when a poll fails, showing the failure", async () => {
    const w = linkWorld({ configured: true, profile: null, pending: pendingLink({ interval: 1_000 }) });
    w.polls.push(() => ({ status: 410, json: { error: "Code expired at Microsoft" } }));
    renderPanel();
    await flush();
    await advance(1_000);
    expect(screen.getByRole("alert").textContent).toBe("Error: Code expired at Microsoft");
    expect(screen.queryByText("WXYZ-1234")).toBeNull();
  });

  it.each([
    [false, ["GET"]],
    [true, ["GET", "unlink", "GET"]],
  ])("Disconnect with the confirmation answered %s", async (answer, expected) => {
    const w = linkWorld({ configured: true, profile: PROFILE });
    const confirm = vi.fn(() => answer);
    vi.stubGlobal("confirm", confirm);
    renderPanel();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect account" }));
    await flush();
    expect(confirm).toHaveBeenCalledWith("Disconnect Minecraft from KORMEDA?");
    expect(w.actions()).toEqual(expected);
  });

  it("with linking not configured reads Unavailable and allows only Disconnect", async () => {
    linkWorld({ configured: false, profile: null });
    const view = renderPanel();
    await flush();
    expect(screen.getByText("Unavailable")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Connect Microsoft account" }).hasAttribute("disabled")).toBe(true);
    view.unmount();
    linkWorld({ configured: false, profile: PROFILE });
    renderPanel();
    await flush();
    expect(screen.getByRole("button", { name: "Renew verification" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Disconnect account" }).hasAttribute("disabled")).toBe(false);
  });

  it.each<[string, string, string[]]>([
    ["a Microsoft page", "https://www.microsoft.com/link", ["https://www.microsoft.com/link"]],
    ["another host", "https://evil.example/link", []],
    ["plain http", "http://www.microsoft.com/link", []],
  ])("opens %s only when it is Microsoft's https page", async (_, verificationUri, opened) => {
    linkWorld({ configured: true, profile: null, pending: pendingLink({ verificationUri }) });
    const native = fakeNative();
    native.handle("plugin:opener|open_url", () => null);
    renderPanel();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Open Microsoft" }));
    await flush();
    expect(native.callsOf("plugin:opener|open_url").map((call) => call.args.url)).toEqual(opened);
    const alert = screen.queryByRole("alert");
    expect(alert?.textContent ?? null).toBe(opened.length ? null : `Open Microsoft · ${verificationUri}`);
  });
});
