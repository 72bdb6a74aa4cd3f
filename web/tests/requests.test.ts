import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as auth from "../src/auth/requests";
import * as catalog from "../src/catalog/requests";
import type { CatalogFailure } from "../src/catalog/requests";
import * as chat from "../src/chat/requests";
import * as launcher from "../src/launcher/requests";
import * as news from "../src/news/requests";
import * as player from "../src/player/requests";
import * as recruitment from "../src/recruitment/requests";
import * as reports from "../src/reports/requests";
import * as security from "../src/security/requests";
import * as tickets from "../src/tickets/requests";
import { deadline } from "../src/signals";
import { fakeCoreApi, TOKEN_A, type Answer } from "./fakes";

// Every area's request helpers, the way the cases below name them.
const api = { ...auth, ...catalog, ...chat, ...launcher, ...news, ...player, ...recruitment, ...reports, ...security, ...tickets };

const BEARER = `Bearer ${TOKEN_A}`;

interface HelperCase {
  name: string;
  call: () => Promise<unknown>;
  method: string;
  path: string;
  bearer: boolean;
  timeoutMs: number | null;
  failure: Answer;
  noStore?: boolean;
  failureText: string;
  /** The OK answer, where the helper needs more than an object. */
  answer?: Answer;
}

const cases: HelperCase[] = [
  { name: "Microsoft start", call: () => api.microsoftAuthRequest("start"), method: "POST", path: "/auth/microsoft", bearer: false, timeoutMs: 25_000, failure: { status: 400, json: { error: "Device code refused" } }, failureText: "Device code refused", noStore: true },
  { name: "Microsoft start without error text", call: () => api.microsoftAuthRequest("start"), method: "POST", path: "/auth/microsoft", bearer: false, timeoutMs: 25_000, failure: { status: 502, json: {} }, failureText: "Microsoft sign-in could not be completed.", noStore: true },
  { name: "Microsoft poll", call: () => api.microsoftAuthRequest("poll", "t"), method: "POST", path: "/auth/microsoft", bearer: false, timeoutMs: 65_000, failure: { status: 410, json: { error: "" } }, failureText: "Microsoft sign-in could not be completed.", noStore: true },
  { name: "Microsoft cancel", call: () => api.microsoftAuthRequest("cancel", "t"), method: "POST", path: "/auth/microsoft", bearer: false, timeoutMs: 25_000, failure: { status: 500, json: { error: "gone" } }, failureText: "gone", noStore: true },
  { name: "auth", call: () => api.authRequest(TOKEN_A, "/me"), method: "GET", path: "/auth/me", bearer: true, timeoutMs: 10_000, failure: { status: 503 }, failureText: "API: HTTP 503", noStore: true },
  { name: "catalog", call: () => api.catalogRequest(TOKEN_A, "/servers"), method: "GET", path: "/brivel/servers", bearer: true, timeoutMs: 15_000, failure: { status: 409, json: { error: "Vote later" } }, failureText: "Vote later", noStore: true },
  { name: "catalog without error text", call: () => api.catalogRequest(TOKEN_A, "/servers"), method: "GET", path: "/brivel/servers", bearer: true, timeoutMs: 15_000, failure: { status: 500, json: {} }, failureText: "Request failed", noStore: true },
  { name: "catalog Modrinth import", call: () => api.catalogRequest(TOKEN_A, "/partner/servers/x/modrinth", { method: "POST", body: "{}" }), method: "POST", path: "/brivel/partner/servers/x/modrinth", bearer: true, timeoutMs: 120_000, failure: { status: 500, json: {} }, failureText: "Request failed", noStore: true },
  { name: "catalog release decision", call: () => api.catalogRequest(TOKEN_A, "/admin/releases/7", { method: "POST", body: "{}" }), method: "POST", path: "/brivel/admin/releases/7", bearer: true, timeoutMs: 120_000, failure: { status: 500, json: {} }, failureText: "Request failed", noStore: true },
  { name: "catalog path that only mentions releases", call: () => api.catalogRequest(TOKEN_A, "/partner/admin/releases/7"), method: "GET", path: "/brivel/partner/admin/releases/7", bearer: true, timeoutMs: 15_000, failure: { status: 500, json: {} }, failureText: "Request failed", noStore: true },
  { name: "Minecraft account", call: () => api.minecraftAccountRequest(TOKEN_A), method: "GET", path: "/player/minecraft", bearer: true, timeoutMs: 65_000, failure: { status: 502, json: {} }, failureText: "HTTP 502", noStore: true },
  { name: "Minecraft account action", call: () => api.minecraftAccountRequest(TOKEN_A, "start"), method: "POST", path: "/player/minecraft", bearer: true, timeoutMs: 65_000, failure: { status: 409, json: { error: "Already linked" } }, failureText: "Already linked", noStore: true },
  { name: "player record", call: () => api.playerRecordRequest(TOKEN_A), method: "GET", path: "/player/me", bearer: true, timeoutMs: 7_000, failure: { status: 500, json: { error: "ignored" } }, failureText: "HTTP 500" },
  { name: "preferences write", call: () => api.writePreferences(TOKEN_A, { language: "cs-CZ" }), method: "PUT", path: "/player/preferences", bearer: true, timeoutMs: 7_500, failure: { status: 500, json: {} }, failureText: "Saving preferences failed" },
  { name: "release record", call: () => api.releaseRecordRequest(), method: "GET", path: "/game/release", bearer: false, timeoutMs: 7_000, failure: { status: 404, json: {} }, failureText: "HTTP 404", noStore: true },
  { name: "game server", call: () => api.gameServerRequest(), method: "GET", path: "/game/server", bearer: false, timeoutMs: 5_000, failure: { status: 503, json: {} }, failureText: "HTTP 503", noStore: true },
  { name: "chat list", call: () => api.chatListRequest(TOKEN_A), method: "GET", path: "/communication?channel=public", bearer: true, timeoutMs: 7_000, failure: { status: 500, json: {} }, failureText: "HTTP 500", answer: { json: { public: [], interactions: true } } },
  { name: "chat list without messages", call: () => api.chatListRequest(TOKEN_A), method: "GET", path: "/communication?channel=public", bearer: true, timeoutMs: 7_000, failure: { status: 200, json: { public: null } }, failureText: "The channel answer holds no messages", answer: { json: { public: [] } } },
  { name: "security", call: () => api.securityRequest(TOKEN_A, "/sessions"), method: "GET", path: "/auth/sessions", bearer: true, timeoutMs: 10_000, failure: { status: 403, json: {} }, failureText: "HTTP 403" },
  { name: "news", call: () => api.newsListRequest(TOKEN_A), method: "GET", path: "/news", bearer: true, timeoutMs: 10_000, failure: { status: 403, json: { error: "No access" } }, failureText: "No access", answer: { json: { articles: [] } } },
  { name: "news with a body that is not JSON", call: () => api.newsListRequest(TOKEN_A), method: "GET", path: "/news", bearer: true, timeoutMs: 10_000, failure: { status: 500, text: "<html>" }, failureText: "API 500", answer: { json: { articles: [] } } },
  { name: "news picture", call: () => api.newsImageRequest(TOKEN_A, "a/7"), method: "GET", path: "/news/a%2F7/image", bearer: true, timeoutMs: 10_000, failure: { status: 404, json: {} }, failureText: "API 404" },
  { name: "tickets", call: () => api.ticketListRequest(TOKEN_A), method: "GET", path: "/cases/tickets", bearer: true, timeoutMs: 10_000, failure: { status: 500, json: { error: "ignored" } }, failureText: "API HTTP 500", answer: { json: { items: [] } } },
  { name: "ticket reply", call: () => api.ticketChangeRequest(TOKEN_A, { action: "reply" }), method: "POST", path: "/cases/tickets", bearer: true, timeoutMs: 10_000, failure: { status: 403, json: {} }, failureText: "API HTTP 403" },
  { name: "reports", call: () => api.reportListRequest(TOKEN_A), method: "GET", path: "/cases/reports", bearer: true, timeoutMs: 10_000, failure: { status: 502, json: {} }, failureText: "API HTTP 502", answer: { json: { items: [] } } },
  { name: "report create", call: () => api.reportCreateRequest(TOKEN_A, { action: "create" }), method: "POST", path: "/cases/reports", bearer: true, timeoutMs: 10_000, failure: { status: 400, json: {} }, failureText: "API HTTP 400" },
  { name: "recruitment", call: () => api.recruitmentRequest(TOKEN_A), method: "GET", path: "/workflow/recruitment", bearer: true, timeoutMs: null, failure: { status: 500, json: {} }, failureText: "API 500" },
];

describe("request helpers", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  describe.each(cases)("$name", (c) => {
    it("sends one request with its method, path and bearer rule", async () => {
      const fake = fakeCoreApi();
      fake.route(c.method, c.path.split("?")[0], () => c.answer ?? { json: { ok: true, language: "cs-CZ" } });
      await c.call();
      expect(fake.requests).toHaveLength(1);
      const [request] = fake.requests;
      expect(request.method).toBe(c.method);
      expect(request.path).toBe(c.path);
      expect(request.headers.Authorization).toBe(c.bearer ? BEARER : undefined);
      expect(request.cache).toBe(c.noStore ? "no-store" : undefined);
      if (request.body !== undefined) expect(request.headers["Content-Type"]).toBe("application/json");
    });

    it("fails with its own text", async () => {
      const fake = fakeCoreApi();
      fake.route(c.method, c.path.split("?")[0], () => c.failure);
      await expect(c.call()).rejects.toMatchObject({ name: "Error", message: c.failureText });
    });

    it(c.timeoutMs === null ? "waits without a time-out" : `times out after ${c.timeoutMs} ms`, async () => {
      const fake = fakeCoreApi();
      fake.route(c.method, c.path.split("?")[0], () => null);
      let outcome: unknown = "pending";
      c.call().then(
        () => (outcome = "resolved"),
        (error: unknown) => (outcome = error),
      );
      const limit = c.timeoutMs ?? 600_000;
      await vi.advanceTimersByTimeAsync(limit - 1);
      expect(outcome).toBe("pending");
      await vi.advanceTimersByTimeAsync(1);
      if (c.timeoutMs === null) {
        expect(outcome).toBe("pending");
      } else {
        expect(outcome).toBeInstanceOf(DOMException);
        expect((outcome as DOMException).name).toBe("TimeoutError");
      }
    });
  });
});

// Helpers that answer null or the response itself on failure: their time-out shows as the abort of their request.
const quietCases: { name: string; call: () => Promise<unknown>; timeoutMs: number }[] = [
  { name: "preferences read", call: () => api.readPreferences(TOKEN_A), timeoutMs: 7_000 },
  { name: "avatar image", call: () => api.fetchAvatar(TOKEN_A, "avatar-1"), timeoutMs: 7_000 },
  { name: "unread chat badge", call: () => api.chatUnreadRequest(TOKEN_A), timeoutMs: 5_000 },
  { name: "chat action", call: () => api.chatActionRequest(TOKEN_A, { action: "send" }), timeoutMs: 8_000 },
];

describe.each(quietCases)("$name", (c) => {
  it(`gives up after ${c.timeoutMs} ms`, async () => {
    vi.useFakeTimers();
    const fake = fakeCoreApi();
    fake.route("GET", "/player/preferences", () => null);
    fake.route("GET", "/communication/avatar/avatar-1", () => null);
    fake.route("GET", "/communication", () => null);
    fake.route("POST", "/communication", () => null);
    let outcome: unknown = "pending";
    c.call().then(
      (value) => (outcome = value),
      (error: unknown) => (outcome = error),
    );
    await vi.advanceTimersByTimeAsync(c.timeoutMs - 1);
    expect(fake.requests[0].signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.requests[0].signal?.aborted).toBe(true);
    expect(outcome).not.toBe("pending");
  });
});

describe("joined abort signals", () => {
  it.each([
    ["preferences read", (signal: AbortSignal) => api.readPreferences(TOKEN_A, signal), null],
    ["avatar image", (signal: AbortSignal) => api.fetchAvatar(TOKEN_A, "avatar-1", signal), null],
  ])("the %s ends with the caller's abort and answers nothing", async (_, call, expected) => {
    const fake = fakeCoreApi();
    fake.route("GET", "/player/preferences", () => null);
    fake.route("GET", "/communication/avatar/avatar-1", () => null);
    const caller = new AbortController();
    const pending = call(caller.signal);
    caller.abort(new DOMException("token changed", "AbortError"));
    await expect(pending).resolves.toBe(expected);
    expect(fake.requests[0].signal?.aborted).toBe(true);
  });

  it("the chat list ends with either of its two signals and keeps the abort as its failure", async () => {
    const fake = fakeCoreApi();
    fake.route("GET", "/communication", () => null);
    const page = new AbortController();
    const refresh = new AbortController();
    const pending = api.chatListRequest(TOKEN_A, page.signal, refresh.signal);
    refresh.abort(new DOMException("newer refresh", "AbortError"));
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
  });
});

describe("request details", () => {
  afterEach(() => vi.useRealTimers());

  it("authRequest answers 401 with UnauthorizedError and an empty message", async () => {
    const fake = fakeCoreApi();
    fake.route("GET", "/auth/me", () => ({ status: 401, json: { error: "expired" } }));
    const failure = await api.authRequest(TOKEN_A, "/me").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(api.UnauthorizedError);
    expect((failure as Error).message).toBe("");
  });

  it("catalogRequest carries the status and body of a failure", async () => {
    const fake = fakeCoreApi();
    fake.route("POST", "/brivel/servers/kormeda/vote", () => ({ status: 409, json: { error: "Too soon", nextVoteAt: "2026-01-01T00:00:00Z" } }));
    const failure = (await api.catalogRequest(TOKEN_A, "/servers/kormeda/vote", { method: "POST" }).catch((e: unknown) => e)) as CatalogFailure;
    expect(failure.status).toBe(409);
    expect(failure.data).toEqual({ error: "Too soon", nextVoteAt: "2026-01-01T00:00:00Z" });
  });

  it("catalogRequest fails with the JSON reader's message and no status for a 204", async () => {
    const fake = fakeCoreApi();
    fake.route("DELETE", "/brivel/servers/x", () => ({ status: 204 }));
    const failure = (await api.catalogRequest(TOKEN_A, "/servers/x", { method: "DELETE" }).catch((e: unknown) => e)) as CatalogFailure;
    expect(failure).toBeInstanceOf(SyntaxError);
    expect(failure.status).toBeUndefined();
  });

  it("catalogRequest sends no bearer for an empty token and lets the caller's headers win", async () => {
    const fake = fakeCoreApi();
    fake.route("POST", "/brivel/upload", () => ({ json: {} }));
    await api.catalogRequest("", "/upload", { method: "POST", body: "{}", headers: { "Content-Type": "text/plain" } });
    expect(fake.requests[0].headers).toEqual({ "Content-Type": "text/plain" });
    expect(fake.requests[0].cache).toBe("no-store");
  });

  it("catalogRequest with the caller's signal has no time-out of its own, also on a Modrinth path", async () => {
    vi.useFakeTimers();
    const fake = fakeCoreApi();
    fake.route("POST", "/brivel/partner/modrinth", () => null);
    const caller = new AbortController();
    let outcome: unknown = "pending";
    api.catalogRequest(TOKEN_A, "/partner/modrinth", { method: "POST", signal: caller.signal }).catch((e: unknown) => (outcome = e));
    await vi.advanceTimersByTimeAsync(300_000);
    expect(outcome).toBe("pending");
    caller.abort(new DOMException("stopped", "AbortError"));
    await vi.advanceTimersByTimeAsync(0);
    expect((outcome as DOMException).name).toBe("AbortError");
  });

  it("the Microsoft poll joins the caller's abort to its time-out", async () => {
    const fake = fakeCoreApi();
    fake.route("POST", "/auth/microsoft", () => null);
    const caller = new AbortController();
    const pending = api.microsoftAuthRequest("poll", "t", caller.signal);
    caller.abort(new DOMException("flow dropped", "AbortError"));
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(fake.requests[0].body).toEqual({ action: "poll", ticket: "t" });
  });

  it("the start request carries no ticket", async () => {
    const fake = fakeCoreApi();
    fake.route("POST", "/auth/microsoft", () => ({ json: {} }));
    await api.microsoftAuthRequest("start");
    expect(fake.requests[0].body).toEqual({ action: "start" });
  });

  it.each([
    ["image/jpeg", 200, true],
    ["image/png", 200, false],
    ["image/jpeg; charset=binary", 200, false],
    ["image/jpeg", 404, false],
  ])("fetchAvatar with %s and status %i gives a picture: %s", async (type, status, expected) => {
    const fake = fakeCoreApi();
    fake.route("GET", "/communication/avatar/a%2Fb%20c", () => ({ status, text: "bytes", headers: { "Content-Type": type } }));
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:avatar" }));
    const address = await api.fetchAvatar(TOKEN_A, "a/b c");
    expect(fake.requests[0].path).toBe("/communication/avatar/a%2Fb%20c");
    expect(address !== null).toBe(expected);
  });

  it.each([
    [{ language: "sk-SK" }, "sk-SK"],
    [{ language: "sk-sk" }, null],
    [{ language: "de-DE" }, null],
  ])("readPreferences keeps only a supported language: %j", async (answer, expected) => {
    const fake = fakeCoreApi();
    fake.route("GET", "/player/preferences", () => ({ json: answer }));
    const preferences = await api.readPreferences(TOKEN_A);
    expect(preferences?.language ?? null).toBe(expected);
  });

  it("readPreferences ignores a failure", async () => {
    const fake = fakeCoreApi();
    fake.route("GET", "/player/preferences", () => ({ status: 500, json: {} }));
    await expect(api.readPreferences(TOKEN_A)).resolves.toBeNull();
  });

  it("writePreferences refuses an answer with an unsupported language", async () => {
    const fake = fakeCoreApi();
    fake.route("PUT", "/player/preferences", () => ({ json: { language: "xx" } }));
    await expect(api.writePreferences(TOKEN_A, { language: "cs-CZ" })).rejects.toThrow("Invalid language");
  });

  it("securityRequest reads nothing from a 204", async () => {
    const fake = fakeCoreApi();
    fake.route("DELETE", "/auth/sessions/9", () => ({ status: 204 }));
    await expect(api.securityRequest(TOKEN_A, "/sessions/9", "DELETE")).resolves.toBeNull();
  });

  it("chatReadRequest looks at no status and fails only when the request cannot be made", async () => {
    vi.useFakeTimers();
    const fake = fakeCoreApi();
    fake.route("POST", "/communication", () => ({ status: 500, text: "down" }));
    await expect(api.chatReadRequest(TOKEN_A)).resolves.toBeUndefined();
    expect(fake.requests[0].body).toEqual({ action: "chat-read" });
    fake.route("POST", "/communication", () => null);
    const held = api.chatReadRequest(TOKEN_A);
    const outcome = expect(held).rejects.toMatchObject({ name: "TimeoutError" });
    await vi.advanceTimersByTimeAsync(5_000);
    await outcome;
  });

  it("chatUnreadRequest answers the count of an OK answer only", async () => {
    const fake = fakeCoreApi();
    fake.route("GET", "/communication", () => ({ json: { unread: 4 } }));
    await expect(api.chatUnreadRequest(TOKEN_A)).resolves.toBe(4);
    expect(fake.requests[0].path).toBe("/communication?summary=1");
    fake.route("GET", "/communication", () => ({ status: 500, json: { unread: 9 } }));
    await expect(api.chatUnreadRequest(TOKEN_A)).resolves.toBeNull();
    fake.route("GET", "/communication", () => ({ json: { unread: "9" } }));
    await expect(api.chatUnreadRequest(TOKEN_A)).resolves.toBeNull();
  });
});

describe("deadline", () => {
  it("aborts with the joined signal's reason when it fires first", () => {
    vi.useFakeTimers();
    const outer = new AbortController();
    const limit = deadline(1000, outer.signal);
    outer.abort("gone");
    expect(limit.signal.reason).toBe("gone");
    expect(limit.timedOut()).toBe(false);
  });

  it("starts aborted when a joined signal already is", () => {
    const outer = new AbortController();
    outer.abort("early");
    expect(deadline(1000, outer.signal).signal.aborted).toBe(true);
  });

  it("stops listening once disposed", () => {
    vi.useFakeTimers();
    const outer = new AbortController();
    const limit = deadline(1000, outer.signal);
    limit.dispose();
    outer.abort("late");
    vi.advanceTimersByTime(2000);
    expect(limit.signal.aborted).toBe(false);
  });
});
