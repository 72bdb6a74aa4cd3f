import { act, renderHook } from "@testing-library/react";
import { createElement, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HubTokenContext } from "../src/auth/contexts";
import { useInstalledPack } from "../src/launcher/installedPack";
import { emptyRelease, LauncherStore, useLauncherState, type LauncherState } from "../src/launcher/LauncherState";
import type { SessionPhase, SessionView } from "../src/native/commands";
import { deferred, fakeCoreApi, fakeNative, TOKEN_A, TOKEN_B, type FakeCoreApi, type FakeNative } from "./fakes";
import { javaProbe, launchCheck, progress, releaseRecord, runtimeStatus, sessionView } from "./launcherFakes";

const flush = async () => {
  for (let i = 0; i < 5; i += 1) await vi.advanceTimersByTimeAsync(0);
};

const idle = sessionView({ revision: 0, phase: "idle", pid: null, startedAtMs: null, ramMb: null, logPath: null });

interface World {
  api: FakeCoreApi;
  native: FakeNative;
  store: LauncherStore;
  view(): LauncherState;
  clock: { now: number };
}

/** A started launcher state over a scripted native side and Core API; `script` changes handlers before start. */
async function world(script: (native: FakeNative, api: FakeCoreApi) => void = () => {}): Promise<World> {
  const api = fakeCoreApi();
  api.route("GET", "/game/release", () => ({ json: releaseRecord }));
  api.route("GET", "/game/server", () => ({ json: { state: "online", onlinePlayers: 3, maxPlayers: 50 } }));
  const native = fakeNative();
  native.handle("runtime_status", () => runtimeStatus());
  native.handle("runtime_session_status", () => idle);
  native.handle("runtime_install_progress", () => progress());
  script(native, api);
  const clock = { now: 0 };
  const store = new LauncherStore({ now: () => clock.now });
  store.setHubToken(TOKEN_A);
  store.start();
  await flush();
  return { api, native, store, view: () => store.getView(), clock };
}

let running: LauncherStore[] = [];
async function started(script?: Parameters<typeof world>[0]): Promise<World> {
  const w = await world(script);
  running.push(w.store);
  return w;
}

describe("launcher state", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    for (const store of running) store.stop();
    running = [];
  });

  it("starts the session poller, the game-server poller, a status request and the release poller, at their periods", async () => {
    const { native, api, view } = await started();
    expect(native.calls.map((call) => call.command)).toEqual(["runtime_session_status", "runtime_status"]);
    expect(api.requests.map((r) => r.path)).toEqual(["/game/server", "/game/release"]);
    expect(api.requests.every((r) => r.cache === "no-store" && !("Authorization" in r.headers))).toBe(true);
    expect(view().status?.ramMb).toBe(4096);
    expect(view().releaseOnline).toBe(true);
    expect(view().server.onlinePlayers).toBe(3);

    await vi.advanceTimersByTimeAsync(10_000);
    expect(native.callsOf("runtime_session_status")).toHaveLength(21);
    expect(api.requests.filter((r) => r.path === "/game/server")).toHaveLength(2);
    expect(api.requests.filter((r) => r.path === "/game/release")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(api.requests.filter((r) => r.path === "/game/release")).toHaveLength(2);
  });

  it("notifies nobody while every poll brings what is held, and notifies a changed snapshot", async () => {
    let revision = 0;
    const { store, view } = await started((n) => n.handle("runtime_session_status", () => sessionView({ revision, phase: "idle" })));
    const held = view();
    let notified = 0;
    store.subscribe(() => (notified += 1));
    await vi.advanceTimersByTimeAsync(30_000);
    expect([notified, view()]).toEqual([0, held]);
    revision = 1;
    await vi.advanceTimersByTimeAsync(500);
    expect(notified).toBe(1);
    expect(view().session?.revision).toBe(1);
  });

  it("never overlaps session polls and stops every poller at teardown, dropping late answers", async () => {
    const held = deferred<SessionView>();
    const { native, api, store, view } = await started((n) => n.handle("runtime_session_status", () => held.promise));
    await vi.advanceTimersByTimeAsync(2_000);
    expect(native.callsOf("runtime_session_status")).toHaveLength(1);
    held.resolve(sessionView({ revision: 3 }));
    await flush();
    expect(view().session?.revision).toBe(3);

    const late = deferred<SessionView>();
    native.handle("runtime_session_status", () => late.promise);
    await vi.advanceTimersByTimeAsync(500);
    store.stop();
    late.resolve(sessionView({ revision: 9, phase: "completed" }));
    const before = native.calls.length + api.requests.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(native.calls.length + api.requests.length).toBe(before);
    expect(view().session?.revision).toBe(3);
  });

  it.each([
    { held: null, next: 0, kept: "next" },
    { held: 5, next: 4, kept: "held" },
    { held: 5, next: 5, kept: "next" },
    { held: 5, next: 6, kept: "next" },
  ])("a snapshot of revision $next over a held $held keeps the $kept one", async ({ held, next, kept }) => {
    const heldView = held === null ? null : sessionView({ revision: held, phase: "running", output: "held" });
    const nextView = sessionView({ revision: next, phase: "completed", output: "next" });
    const answer = deferred<SessionView>();
    const { native, view } = await started((n) => {
      n.handle("runtime_session_status", () => (heldView ? heldView : answer.promise));
      n.handle("runtime_session_start", () => nextView);
    });
    expect(view().session?.output).toBe(heldView ? "held" : undefined);
    await view().startSession();
    expect(native.callsOf("runtime_session_start")[0].args).toEqual({ fail: false });
    expect(view().session?.output).toBe(kept);
  });

  it("a poll that left before Play answered cannot take the display back", async () => {
    const poll = deferred<SessionView>();
    const { native, view } = await started((n) => {
      n.handle("runtime_play", () => sessionView({ revision: 2, game: true }));
    });
    native.handle("runtime_session_status", () => poll.promise);
    await vi.advanceTimersByTimeAsync(500);
    expect(await view().play()).toBe(true);
    poll.resolve(sessionView({ revision: 1, phase: "idle" }));
    await flush();
    expect(view().session).toMatchObject({ revision: 2, phase: "running", game: true });
    expect(view().sessionActive).toBe(true);
    expect(view().busy).toBe(true);
  });

  it.each([
    { name: "prepared profile offered at the pinned versions", ready: true, profile: { minecraftVersion: "26.3", fabricVersion: "0.20.1" }, managed: true, online: true, installedProfile: true, managedOstrale: true },
    { name: "another Fabric version", ready: true, profile: { minecraftVersion: "26.3", fabricVersion: "0.16.14" }, managed: false, online: true, installedProfile: false, managedOstrale: false },
    { name: "profile not prepared locally", ready: false, profile: { minecraftVersion: "26.3", fabricVersion: "0.20.1" }, managed: "true", online: true, installedProfile: false, managedOstrale: false },
    { name: "no profile in the record", ready: true, profile: undefined, managed: true, online: true, installedProfile: false, managedOstrale: true },
    { name: "Core API unreachable", ready: true, profile: { minecraftVersion: "26.3", fabricVersion: "0.20.1" }, managed: true, online: false, installedProfile: false, managedOstrale: false },
  ])("derived flags: $name", async ({ ready, profile, managed, online, installedProfile, managedOstrale }) => {
    const { view } = await started((n, api) => {
      n.handle("runtime_status", () => runtimeStatus({ ostraleProfileReady: ready }));
      api.route("GET", "/game/release", () =>
        online ? { json: { ...releaseRecord, installedProfile: profile, managedOstrale: managed } } : { status: 503, json: {} },
      );
    });
    expect(view().releaseOnline).toBe(online);
    if (!online) expect(view().release).toEqual(emptyRelease);
    expect(view().installedProfile).toBe(installedProfile);
    expect(view().managedOstrale).toBe(managedOstrale);
  });

  it("turns the Ostrale flags off when a later release fetch fails, and a failed game-server fetch reads unavailable", async () => {
    let up = true;
    const { view } = await started((n, api) => {
      n.handle("runtime_status", () => runtimeStatus({ ostraleProfileReady: true }));
      api.route("GET", "/game/release", () => (up ? { json: { ...releaseRecord, managedOstrale: true } } : null));
      api.route("GET", "/game/server", () => (up ? { json: { state: "online" } } : { status: 502, json: { state: "online" } }));
    });
    expect([view().installedProfile, view().managedOstrale]).toEqual([true, true]);
    up = false;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(view().server).toEqual({ state: "unavailable" });
    await vi.advanceTimersByTimeAsync(7_000);
    expect([view().releaseOnline, view().installedProfile, view().managedOstrale]).toEqual([false, false, false]);
    expect(view().status?.ostraleProfileReady).toBe(true);
  });

  it.each([
    { phase: "running", active: true },
    { phase: "completed", active: false },
    { phase: "failed", active: false },
    { phase: "stopped", active: false },
    { phase: "timedOut", active: false },
    { phase: "idle", active: false },
  ])("a held snapshot in phase $phase: sessionActive and busy are $active", async ({ phase, active }) => {
    const { view } = await started((n) => n.handle("runtime_session_status", () => sessionView({ phase: phase as SessionPhase })));
    expect(view().sessionActive).toBe(active);
    expect(view().busy).toBe(active);
  });

  const operations: { name: string; run: (s: LauncherState) => unknown; sends: string | null; clears: ("launchCheck" | "probe")[] }[] = [
    { name: "refresh", run: (s) => s.refresh(), sends: "runtime_status", clears: ["launchCheck", "probe"] },
    { name: "saveRam", run: (s) => s.saveRam(2048), sends: "runtime_save_ram", clears: ["launchCheck", "probe"] },
    { name: "prepare", run: (s) => s.prepare(), sends: "runtime_prepare", clears: ["launchCheck", "probe"] },
    { name: "install", run: (s) => s.install(), sends: "runtime_install", clears: ["launchCheck", "probe"] },
    { name: "checkLaunch", run: (s) => s.checkLaunch(), sends: "runtime_launch_check", clears: ["launchCheck", "probe"] },
    { name: "probeJava", run: (s) => s.probeJava(), sends: "runtime_java_probe", clears: ["probe"] },
    { name: "startSession", run: (s) => s.startSession(true), sends: "runtime_session_start", clears: [] },
    { name: "stopSession", run: (s) => s.stopSession(), sends: "runtime_session_stop", clears: [] },
    { name: "play", run: (s) => s.play(), sends: "runtime_play", clears: [] },
  ];

  it.each(operations)("$name clears the error and exactly $clears as it begins", async ({ run, sends, clears }) => {
    const hold = deferred<never>();
    const { native, view } = await started((n) => {
      n.handle("runtime_launch_check", () => launchCheck);
      n.handle("runtime_java_probe", () => javaProbe);
      n.handle("runtime_session_start", () => Promise.reject("Testovací relace již běží"));
    });
    await view().checkLaunch();
    await view().probeJava();
    await view().startSession();
    expect(view()).toMatchObject({ launchCheck, probe: javaProbe, error: "Testovací relace již běží" });
    for (const command of ["runtime_status", "runtime_save_ram", "runtime_prepare", "runtime_install", "runtime_launch_check", "runtime_java_probe", "runtime_session_start", "runtime_session_stop", "runtime_play"]) {
      native.handle(command, () => hold.promise);
    }
    const before = native.callsOf(sends ?? "").length;
    void run(view());
    expect(native.callsOf(sends ?? "")).toHaveLength(before + 1);
    expect(view().error).toBe("");
    expect(view().launchCheck === null).toBe(clears.includes("launchCheck"));
    expect(view().probe === null).toBe(clears.includes("probe"));
  });

  it.each(operations)("while install runs, $name is dropped and changes nothing", async ({ name, run, sends }) => {
    const install = deferred<never>();
    const { native, api, view } = await started((n) => n.handle("runtime_install", () => install.promise));
    void view().install();
    const seen = native.calls.length;
    const fetched = api.requests.length;
    const state = view();
    const answer = await run(state);
    if (name === "play") expect(answer).toBe(false);
    const launcherCommands = native.calls.slice(seen).filter((call) => call.command !== "runtime_install_progress");
    expect(launcherCommands.map((call) => call.command)).not.toContain(sends);
    expect(launcherCommands).toEqual([]);
    // Refresh's release fetch is not a launcher command and goes out anyway.
    expect(api.requests.length - fetched).toBe(name === "refresh" ? 1 : 0);
    expect([view().installing, view().busy]).toEqual([true, true]);
  });

  it("play sends the hub token and the flags of the moment, leaves out a missing slug, and refreshes the status after a managed launch", async () => {
    const { native, view } = await started((n, api) => {
      api.route("GET", "/game/release", () => ({ json: { ...releaseRecord, managedOstrale: true } }));
      n.handle("runtime_play", () => sessionView({ revision: 4, game: true }));
    });
    const statusCalls = native.callsOf("runtime_status").length;
    const playing = view().play();
    expect(view()).toMatchObject({ installing: true, sessionBusy: true, busy: true, progress: null });
    expect(await playing).toBe(true);
    expect(native.callsOf("runtime_play")[0].args).toEqual({ session: TOKEN_A, installedProfile: false, managedOstrale: true });
    expect(native.callsOf("runtime_status")).toHaveLength(statusCalls + 1);
    expect(view()).toMatchObject({ installing: false, sessionBusy: false, sessionActive: true });
  });

  it.each([
    { slug: undefined, managed: false, installing: false, args: { session: TOKEN_A, installedProfile: false, managedOstrale: false } },
    { slug: "amethyst-isles", managed: false, installing: true, args: { session: TOKEN_A, installedProfile: false, managedOstrale: false, serverSlug: "amethyst-isles" } },
  ])("play with slug $slug sets installing $installing", async ({ slug, installing, args }) => {
    const { native, view } = await started((n) => n.handle("runtime_play", () => sessionView({ game: true })));
    const playing = view().play(slug);
    expect(view().installing).toBe(installing);
    await playing;
    expect(native.callsOf("runtime_play")[0].args).toEqual(args);
    expect(native.callsOf("runtime_install_progress").length > 0).toBe(installing);
  });

  it("a failed status after a managed launch answers false with that failure although the game started", async () => {
    const { native, view } = await started((n, api) => {
      api.route("GET", "/game/release", () => ({ json: { ...releaseRecord, managedOstrale: true } }));
      n.handle("runtime_play", () => sessionView({ revision: 2, game: true }));
    });
    native.handle("runtime_status", () => Promise.reject("Herní prostředí právě používá jiný proces"));
    expect(await view().play("kormeda")).toBe(false);
    expect(view().error).toBe("Herní prostředí právě používá jiný proces");
    expect(view().sessionActive).toBe(true);
  });

  it("a failed install keeps its message as the error and refreshes the status", async () => {
    const { native, view } = await started((n) => n.handle("runtime_install", () => Promise.reject("Instalátor vyžaduje alespoň 8 GiB volného místa")));
    native.handle("runtime_status", () => runtimeStatus({ freeBytes: 1024 }));
    await view().install();
    expect(view().error).toBe("Instalátor vyžaduje alespoň 8 GiB volného místa");
    expect(view().status?.freeBytes).toBe(1024);
    expect(view().installing).toBe(false);
  });

  it("measures speed between consecutive progress answers, never negative, from 0 at each installing period", async () => {
    const answers: (number | Error)[] = [0, 1_048_576, 524_288, new Error("store busy"), 1_572_864];
    const install = deferred<never>();
    const { native, view, clock } = await started((n) => n.handle("runtime_install", () => install.promise));
    native.handle("runtime_install_progress", () => {
      const next = answers.length > 1 ? answers.shift() : answers[0];
      return next instanceof Error ? Promise.reject(next.message) : progress({ downloadedBytes: next, remainingBytes: 1_048_576 });
    });
    void view().install();
    const speeds: number[] = [];
    for (let poll = 0; poll < 5; poll += 1) {
      await flush();
      speeds.push(view().progress?.speed ?? -1);
      clock.now += 500;
      await vi.advanceTimersByTimeAsync(500);
    }
    // 0 at the first answer; 1 MiB in 0.5 s; bytes went down; a failed poll changes nothing; 1 MiB in the 1 s since the last answer.
    expect(speeds).toEqual([0, 2_097_152, 0, 0, 1_048_576]);
    install.reject("Instalace přerušena");
    await flush();
    expect(view().progress?.downloadedBytes).toBe(1_572_864);
    const polls = native.callsOf("runtime_install_progress").length;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(native.callsOf("runtime_install_progress")).toHaveLength(polls);

    native.handle("runtime_install_progress", () => progress({ downloadedBytes: 9_000_000 }));
    native.handle("runtime_install", () => new Promise(() => {}));
    void view().install();
    expect(view().progress).toBeNull();
    await flush();
    expect(view().progress).toMatchObject({ downloadedBytes: 9_000_000, speed: 0 });
  });

  it("sends progress polls every 500 ms whether or not the last one answered", async () => {
    const { native, view } = await started((n) => {
      n.handle("runtime_install", () => new Promise(() => {}));
      n.handle("runtime_install_progress", () => new Promise(() => {}));
    });
    void view().install();
    await vi.advanceTimersByTimeAsync(1_500);
    expect(native.callsOf("runtime_install_progress")).toHaveLength(4);
  });
});

describe("launcher state in a plain browser", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("sends no session poll and every operation reports that the desktop application is needed", async () => {
    const api = fakeCoreApi();
    api.route("GET", "/game/release", () => ({ json: releaseRecord }));
    api.route("GET", "/game/server", () => ({ json: { state: "offline" } }));
    const invoke = vi.fn();
    window.__BRIVEL_INTERNALS__ = { invoke };
    const store = new LauncherStore();
    store.start();
    await flush();
    const refusal = "Error: Vyžaduje desktopovou aplikaci.";
    expect(store.getView().error).toBe(refusal);
    expect(store.getView().releaseOnline).toBe(true);
    const errors: string[] = [];
    store.subscribe(() => {
      if (errors.at(-1) !== store.getView().error) errors.push(store.getView().error);
    });
    const runs: ((s: LauncherState) => unknown)[] = [
      (s) => s.play("kormeda"),
      (s) => s.install(),
      (s) => s.refresh(),
      (s) => s.prepare(),
      (s) => s.saveRam(4096),
      (s) => s.checkLaunch(),
      (s) => s.probeJava(),
      (s) => s.startSession(),
      (s) => s.stopSession(),
    ];
    for (const run of runs) {
      errors.length = 0;
      await run(store.getView());
      await flush();
      expect(errors).toEqual(["", refusal]);
    }
    await vi.advanceTimersByTimeAsync(5_000);
    expect(invoke).not.toHaveBeenCalled();
    store.stop();
  });
});

describe("launcher state hooks", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("the main view's launcher state polls while its component is shown and sends the current hub token", async () => {
    const api = fakeCoreApi();
    api.route("GET", "/game/release", () => ({ json: releaseRecord }));
    api.route("GET", "/game/server", () => ({ json: { state: "online" } }));
    const native = fakeNative();
    native.handle("runtime_status", () => runtimeStatus());
    native.handle("runtime_session_status", () => idle);
    native.handle("runtime_play", () => sessionView({ game: true }));
    let token = TOKEN_A;
    const wrapper = ({ children }: { children: ReactNode }) => createElement(HubTokenContext.Provider, { value: token }, children);
    const hook = renderHook(() => useLauncherState(), { wrapper });
    await act(flush);
    expect(hook.result.current.status?.os).toBe("macos");
    token = TOKEN_B;
    hook.rerender();
    await act(async () => {
      await hook.result.current.play();
    });
    expect(native.callsOf("runtime_play")[0].args.session).toBe(TOKEN_B);
    hook.unmount();
    const sent = native.calls.length + api.requests.length;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(native.calls.length + api.requests.length).toBe(sent);
  });

  it.each([
    { name: "a partner server", slug: "iron-foundry", community: false, desktop: true, asks: true },
    { name: "the community server", slug: "kormeda", community: true, desktop: true, asks: false },
    { name: "no selection", slug: null, community: false, desktop: true, asks: false },
    { name: "a plain browser", slug: "iron-foundry", community: false, desktop: false, asks: false },
  ])("the installed pack of $name", async ({ slug, community, desktop, asks }) => {
    const native = fakeNative();
    native.handle("runtime_selected_version", ({ slug: asked }) => (asked === "iron-foundry" ? "2.2.0" : null));
    if (!desktop) delete window.__BRIVEL_DESKTOP__;
    const hook = renderHook(() => useInstalledPack(slug, "2.3.0", false, community));
    await act(flush);
    expect(native.callsOf("runtime_selected_version").length).toBe(asks ? 1 : 0);
    expect(hook.result.current).toEqual(asks ? { version: "2.2.0", arrived: true } : { version: null, arrived: false });
  });

  it("asks again when installing changes and drops an answer for a server no longer selected", async () => {
    const native = fakeNative();
    const answers = new Map<string, ReturnType<typeof deferred<string | null>>>();
    native.handle("runtime_selected_version", ({ slug }) => {
      const answer = deferred<string | null>();
      answers.set(String(slug), answer);
      return answer.promise;
    });
    const hook = renderHook(({ slug, installing }) => useInstalledPack(slug, "2.3.0", installing, false), {
      initialProps: { slug: "iron-foundry", installing: false },
    });
    await act(flush);
    hook.rerender({ slug: "amethyst-isles", installing: false });
    await act(async () => {
      answers.get("iron-foundry")!.resolve("2.3.0");
      await flush();
    });
    expect(hook.result.current).toEqual({ version: null, arrived: false });
    await act(async () => {
      answers.get("amethyst-isles")!.resolve(null);
      await flush();
    });
    expect(hook.result.current).toEqual({ version: null, arrived: true });
    hook.rerender({ slug: "amethyst-isles", installing: true });
    expect(hook.result.current).toEqual({ version: null, arrived: false });
    await act(flush);
    expect(native.callsOf("runtime_selected_version").map((call) => call.args.slug)).toEqual(["iron-foundry", "amethyst-isles", "amethyst-isles"]);
  });

  it("never shows one server's answer in a render of another", async () => {
    const native = fakeNative();
    native.handle("runtime_selected_version", ({ slug }) => (slug === "iron-foundry" ? "2.2.0" : new Promise(() => {})));
    const renders: [string, unknown][] = [];
    const hook = renderHook(
      ({ slug }) => {
        const pack = useInstalledPack(slug, "2.3.0", false, false);
        renders.push([slug, pack]);
        return pack;
      },
      { initialProps: { slug: "iron-foundry" } },
    );
    await act(flush);
    expect(hook.result.current).toEqual({ version: "2.2.0", arrived: true });
    hook.rerender({ slug: "amethyst-isles" });
    await act(flush);
    expect(renders.filter(([slug]) => slug === "amethyst-isles").map(([, pack]) => pack)).not.toContainEqual({ version: "2.2.0", arrived: true });
    expect(hook.result.current).toEqual({ version: null, arrived: false });
  });
});
