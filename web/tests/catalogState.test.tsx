import { act, renderHook } from "@testing-library/react";
import { useEffect } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FAVORITES_KEY, RECENT_KEY, SELECTED_KEY, useCatalogState, useVoteCountdown } from "../src/catalog/CatalogState";
import { deferred, fakeCoreApi, TOKEN_A, TOKEN_B, type Answer } from "./fakes";

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const T0 = Date.parse("2026-12-24T12:00:00Z");

function entry(slug: string, fields: Record<string, unknown> = {}) {
  return { slug, name: slug, kind: "vanilla", votes: 1, canVote: true, nextVoteAt: null, keywords: [], status: { state: "online", onlinePlayers: 1, maxPlayers: 9 }, ...fields };
}

const list = (...slugs: string[]): Answer => ({ json: { servers: slugs.map((slug) => entry(slug)), admin: false, serverTime: new Date(T0).toISOString() } });

describe("catalog state", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: T0 });
  });

  it("drops an older load that answers after a newer one started", async () => {
    const api = fakeCoreApi();
    const first = deferred<Answer>();
    const second = deferred<Answer>();
    const answers = [first.promise, second.promise];
    api.route("GET", "/brivel/servers", () => answers.shift() ?? list("late"));
    const { result } = renderHook(() => useCatalogState(TOKEN_A));
    await flush();
    act(() => result.current.refresh());
    await flush();
    second.resolve({ status: 500, json: { error: "Catalog offline" } });
    await flush();
    expect(result.current.loading).toBe(false);
    expect(result.current.error).toBe("Error: Catalog offline");
    first.resolve(list("kormeda", "stale"));
    await flush();
    expect(result.current.servers).toEqual([]);
    expect(result.current.error).toBe("Error: Catalog offline");
  });

  it("keeps the last good list after a failed load, and ends Loading for good at the first answer", async () => {
    const api = fakeCoreApi();
    const answers: Answer[] = [{ status: 503, json: {} }, list("kormeda", "birch"), { status: 502, json: {} }];
    api.route("GET", "/brivel/servers", () => answers.shift() ?? list("kormeda"));
    const { result } = renderHook(() => useCatalogState(TOKEN_A));
    expect(result.current.loading).toBe(true);
    await flush();
    expect([result.current.loading, result.current.error, result.current.selected]).toEqual([false, "Error: Request failed", null]);
    await advance(15_000);
    expect(result.current.servers.map((s) => s.slug)).toEqual(["kormeda", "birch"]);
    expect(result.current.error).toBe("");
    await advance(15_000);
    expect(result.current.servers.map((s) => s.slug)).toEqual(["kormeda", "birch"]);
    expect([result.current.loading, result.current.error]).toEqual([false, "Error: Request failed"]);
  });

  it("drops the answers of the previous token", async () => {
    const api = fakeCoreApi();
    const heldA = deferred<Answer>();
    api.route("GET", "/brivel/servers", (request) => (request.headers.Authorization.endsWith(TOKEN_A) ? heldA.promise : list("for-b")));
    const { result, rerender } = renderHook(({ token }) => useCatalogState(token), { initialProps: { token: TOKEN_A } });
    await flush();
    rerender({ token: TOKEN_B });
    await flush();
    heldA.resolve(list("for-a"));
    await flush();
    expect(result.current.servers.map((s) => s.slug)).toEqual(["for-b"]);
  });

  it("reads and writes the stored selection, favourites and recent list", async () => {
    window.localStorage.setItem(SELECTED_KEY, "gone");
    window.localStorage.setItem(FAVORITES_KEY, '["birch", 3]');
    window.localStorage.setItem(RECENT_KEY, "not json");
    fakeCoreApi().route("GET", "/brivel/servers", () => list("birch", "kormeda"));
    const { result } = renderHook(() => useCatalogState(TOKEN_A));
    await flush();
    expect(result.current.selected?.slug).toBe("kormeda");
    expect(window.localStorage.getItem(SELECTED_KEY)).toBe("gone");
    expect(result.current.favorites).toEqual(["birch"]);
    expect(result.current.recent).toEqual([]);
    act(() => {
      result.current.select("birch");
      result.current.favorite("kormeda");
      result.current.favorite("birch");
      result.current.played("birch");
    });
    expect(result.current.selected?.slug).toBe("birch");
    expect(window.localStorage.getItem(SELECTED_KEY)).toBe("birch");
    expect(JSON.parse(window.localStorage.getItem(FAVORITES_KEY) ?? "")).toEqual(["kormeda"]);
    expect(JSON.parse(window.localStorage.getItem(RECENT_KEY) ?? "")).toEqual(["birch"]);
  });

  it("keeps working in memory when local storage refuses", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    fakeCoreApi().route("GET", "/brivel/servers", () => list("birch", "kormeda"));
    const { result } = renderHook(() => useCatalogState(TOKEN_A));
    await flush();
    act(() => result.current.favorite("birch"));
    expect(result.current.favorites).toEqual(["birch"]);
  });

  it("ticks its clock without rendering its holder, while a countdown moves each second and ends", async () => {
    fakeCoreApi().route("GET", "/brivel/servers", () => list("kormeda"));
    let commits = 0;
    const { result } = renderHook(() => {
      const state = useCatalogState(TOKEN_A);
      useEffect(() => {
        commits += 1;
      });
      return state;
    });
    await flush();
    const server = { ...result.current.servers[0], nextVoteAt: new Date(T0 + 3_000).toISOString() };
    const countdown = renderHook(() => useVoteCountdown(result.current.clock, server));
    const held = commits;
    expect(countdown.result.current).toBe("00:00:03");
    await advance(1_000);
    expect(countdown.result.current).toBe("00:00:02");
    await advance(2_000);
    expect(countdown.result.current).toBe("");
    await advance(10_000);
    expect(commits).toBe(held);
  });

  it("keeps the held list, and renders nothing, when a poll brings the same servers", async () => {
    let answer = list("kormeda", "birch");
    fakeCoreApi().route("GET", "/brivel/servers", () => answer);
    let commits = 0;
    const { result } = renderHook(() => {
      const state = useCatalogState(TOKEN_A);
      useEffect(() => {
        commits += 1;
      });
      return state;
    });
    await flush();
    const servers = result.current.servers;
    const held = commits;
    await advance(30_000);
    expect(result.current.servers).toBe(servers);
    expect(commits).toBe(held);
    answer = list("kormeda");
    await advance(15_000);
    expect(result.current.servers.map((s) => s.slug)).toEqual(["kormeda"]);
  });

  it("shows the countdown of a vote refused with 409 and nextVoteAt, without a message", async () => {
    const api = fakeCoreApi();
    let loads = 0;
    api.route("GET", "/brivel/servers", () => {
      loads += 1;
      return list("kormeda");
    });
    // The server's clock runs an hour ahead of the page's.
    const serverNow = T0 + 3_600_000;
    api.route("POST", "/brivel/servers/kormeda/vote", () => ({
      status: 409,
      json: { error: "Already voted", nextVoteAt: new Date(serverNow + 3_725_000).toISOString(), canVote: true, serverTime: new Date(serverNow).toISOString() },
    }));
    const { result } = renderHook(() => useCatalogState(TOKEN_A));
    await flush();
    api.route("GET", "/brivel/servers", () => new Promise(() => {}));
    act(() => result.current.vote(result.current.servers[0]));
    await flush();
    expect(result.current.voteError).toBe("");
    expect(result.current.servers[0].nextVoteAt).toBe(new Date(serverNow + 3_725_000).toISOString());
    expect(Math.round((result.current.clock.read() - Date.now()) / 1000)).toBe(3_600);
    expect(loads).toBe(1);
    expect(api.requests.filter((r) => r.path === "/brivel/servers")).toHaveLength(2);
  });

  it.each<[string, Answer, string]>([
    ["a 409 without nextVoteAt", { status: 409, json: { error: "Vote later" } }, "Error: Vote later"],
    ["any other refusal", { status: 500, json: {} }, "Error: Request failed"],
  ])("shows the failure text for %s", async (_, answer, text) => {
    const api = fakeCoreApi();
    api.route("GET", "/brivel/servers", () => list("kormeda"));
    api.route("POST", "/brivel/servers/kormeda/vote", () => answer);
    const { result } = renderHook(() => useCatalogState(TOKEN_A));
    await flush();
    act(() => result.current.vote(result.current.servers[0]));
    await flush();
    expect(result.current.voteError).toBe(text);
    expect(result.current.pending).toEqual([]);
  });

  it("sends one vote per server while it runs, lets another server vote meanwhile, and encodes the slug", async () => {
    const api = fakeCoreApi();
    const held = deferred<Answer>();
    api.route("GET", "/brivel/servers", () => ({ json: { servers: [entry("kormeda"), entry("a b/c")], admin: true, serverTime: new Date(T0).toISOString() } }));
    api.route("POST", "/brivel/servers/kormeda/vote", () => held.promise);
    api.route("POST", "/brivel/servers/a%20b%2Fc/vote", () => ({ json: { votes: 2, canVote: false } }));
    const { result } = renderHook(() => useCatalogState(TOKEN_A));
    await flush();
    expect(result.current.admin).toBe(true);
    const [community, other] = result.current.servers;
    act(() => {
      result.current.vote(community);
      result.current.vote(community);
      result.current.vote(other);
    });
    expect(result.current.pending).toEqual(["kormeda", "a b/c"]);
    await flush();
    const votes = api.requests.filter((r) => r.method === "POST").map((r) => r.path);
    expect(votes).toEqual(["/brivel/servers/kormeda/vote", "/brivel/servers/a%20b%2Fc/vote"]);
    expect(result.current.pending).toEqual(["kormeda"]);
    held.resolve({ json: { votes: 9, nextVoteAt: new Date(T0 + 60_000).toISOString() } });
    await flush();
    expect(result.current.pending).toEqual([]);
  });

  it("does not vote while a countdown runs or when voting is not allowed", async () => {
    const api = fakeCoreApi();
    api.route("GET", "/brivel/servers", () => ({
      json: {
        servers: [entry("waiting", { nextVoteAt: new Date(T0 + 2_000).toISOString() }), entry("closed", { canVote: false })],
        admin: false,
        serverTime: new Date(T0).toISOString(),
      },
    }));
    const { result } = renderHook(() => useCatalogState(TOKEN_A));
    await flush();
    act(() => result.current.servers.forEach((server) => result.current.vote(server)));
    expect(api.requests.filter((r) => r.method === "POST")).toEqual([]);
    api.route("POST", "/brivel/servers/waiting/vote", () => ({ json: {} }));
    await advance(2_000);
    act(() => result.current.vote(result.current.servers[0]));
    await flush();
    expect(api.requests.filter((r) => r.method === "POST").map((r) => r.path)).toEqual(["/brivel/servers/waiting/vote"]);
  });
});
