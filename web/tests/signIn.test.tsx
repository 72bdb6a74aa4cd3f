import { act, fireEvent, render, screen } from "@testing-library/react";
import { useContext } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AuthGate } from "../src/auth/AuthGate";
import { CurrentUserContext, HubTokenContext } from "../src/auth/contexts";
import { acceptStartAnswer, nextPollWait, StartAnswerRefused } from "../src/auth/session";
import { LanguageState, useLanguage } from "../src/i18n/LanguageState";
import { LANGUAGE_STORAGE_KEY } from "../src/i18n/languages";
import { deferred, fakeCoreApi, fakeNative, TICKET, TOKEN_A, TOKEN_B, type Answer, type FakeCoreApi } from "./fakes";

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function startAnswer(overrides: Record<string, unknown> = {}) {
  return {
    ticket: TICKET,
    verificationUri: "https://www.microsoft.com/link",
    userCode: "ABCD-EFGH",
    expiresAt: Date.now() + 900_000,
    interval: 5_000,
    ...overrides,
  };
}

describe("start answer rules", () => {
  it.each([
    ["https://www.microsoft.com/link"],
    ["https://microsoft.com/devicelogin"],
    ["https://login.microsoftonline.com/common/oauth2/deviceauth"],
  ])("accepts %s", (verificationUri) => {
    expect(acceptStartAnswer(startAnswer({ verificationUri })).verificationUri).toBe(verificationUri);
  });

  it.each([
    ["plain http", { verificationUri: "http://www.microsoft.com/link" }],
    ["another host", { verificationUri: "https://microsoft.com.evil.example/link" }],
    ["a look-alike subdomain", { verificationUri: "https://evil.microsoft.com/link" }],
    ["a user name", { verificationUri: "https://someone@www.microsoft.com/link" }],
    ["a password", { verificationUri: "https://a:b@www.microsoft.com/link" }],
    ["an explicit port", { verificationUri: "https://www.microsoft.com:8443/link" }],
    ["the default port written out", { verificationUri: "https://www.microsoft.com:443/link" }],
    ["a short ticket", { ticket: "abc" }],
    ["an upper-case ticket", { ticket: TICKET.toUpperCase() }],
    ["a ticket of 65 characters", { ticket: `${TICKET}0` }],
    ["no interval", { interval: undefined }],
    ["no expiry", { expiresAt: "soon" }],
  ])("refuses %s", (_, overrides) => {
    expect(() => acceptStartAnswer(startAnswer(overrides))).toThrow(StartAnswerRefused);
  });

  it("fails with the URL parser's own text for an address that is not a URL", () => {
    expect(() => acceptStartAnswer(startAnswer({ verificationUri: "not a url" }))).toThrow(TypeError);
  });

  it.each([
    [1_000, undefined, 5_000],
    [7_000, undefined, 7_000],
    [7_000, 3_000, 5_000],
    [7_000, 9_000, 9_000],
    [7_000, 0, 7_000],
    [7_000, "soon", 7_000],
    [7_000, null, 7_000],
    [7_000, "8000", 8_000],
  ])("with flow interval %i and answer interval %s the poll waits %i ms", (flowInterval, answerInterval, expected) => {
    expect(nextPollWait(flowInterval, answerInterval)).toBe(expected);
  });
});

function SignedIn() {
  const token = useContext(HubTokenContext);
  const user = useContext(CurrentUserContext);
  return (
    <div>
      <p data-testid="token">{token}</p>
      <p data-testid="user">{String(user?.username)}</p>
      <button onClick={() => user?.logout()}>log out</button>
    </div>
  );
}

function renderGate() {
  return render(
    <LanguageState>
      <AuthGate>
        <SignedIn />
      </AuthGate>
    </LanguageState>,
  );
}

const signedInToken = () => screen.queryByTestId("token")?.textContent ?? null;

interface World {
  api: FakeCoreApi;
  profiles: Map<string, Answer>;
  polls: (() => Answer | Promise<Answer> | null)[];
}

/** A Core API that signs in with the scripted poll answers and knows the profiles of the given tokens. */
function world(): World {
  const api = fakeCoreApi();
  const w: World = { api, profiles: new Map(), polls: [] };
  api.route("POST", "/auth/microsoft", (request) => {
    const action = (request.body as { action: string }).action;
    if (action === "start") return { json: startAnswer() };
    if (action === "cancel") return { json: {} };
    const next = w.polls.shift();
    return next ? next() : { json: { state: "pending" } };
  });
  api.route("GET", "/auth/me", (request) => {
    const token = request.headers.Authorization?.slice("Bearer ".length) ?? "";
    return w.profiles.get(token) ?? { status: 401, json: { error: "unknown token" } };
  });
  api.route("POST", "/auth/logout", () => ({ status: 204 }));
  return w;
}

const profile = (username: string): Answer => ({ json: { username, email: `${username}@example.net`, rank: "PLAYER" } });
const signedInAnswer = (token: string) => () => ({ json: { state: "signed_in", token } });
const pathsOf = (api: FakeCoreApi) => api.requests.map((r) => `${r.method} ${r.path} ${(r.body as { action?: string })?.action ?? ""}`.trim());

async function signInThroughDeviceCode(w: World, token: string) {
  w.polls.push(signedInAnswer(token));
  fireEvent.click(screen.getByRole("button", { name: /Sign in with Microsoft/ }));
  await flush();
  await advance(5_000);
  await flush();
}

describe("device-code sign-in", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("outside the desktop window starts at the card, offers no keep-signed-in and calls no command", async () => {
    // The bridge function exists but the desktop marker does not: nothing may be sent through it.
    const invoke = vi.fn(() => Promise.resolve(null));
    window.__BRIVEL_INTERNALS__ = { invoke };
    const w = world();
    w.profiles.set(TOKEN_A, profile("Ada"));
    renderGate();
    expect(screen.getByText("Sign in to BRIVEL")).toBeTruthy();
    expect(screen.queryByText("Keep me signed in on this device")).toBeNull();
    await signInThroughDeviceCode(w, TOKEN_A);
    expect(signedInToken()).toBe(TOKEN_A);
    expect(screen.getByTestId("user").textContent).toBe("Ada");
    // the session check still runs, and sign-out still works, without the native side
    await advance(30_000);
    expect(w.api.requests.filter((r) => r.path === "/auth/me")).toHaveLength(2);
    fireEvent.click(screen.getByText("log out"));
    await flush();
    expect(signedInToken()).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(w.api.requests.filter((r) => r.path === "/auth/logout")).toHaveLength(1);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("a language change restarts the wait before the next poll with the same flow", async () => {
    const w = world();
    function Switch() {
      const { setLanguage } = useLanguage();
      return <button onClick={() => setLanguage("sk-SK")}>slovak</button>;
    }
    render(
      <LanguageState>
        <Switch />
        <AuthGate>
          <SignedIn />
        </AuthGate>
      </LanguageState>,
    );
    fireEvent.click(screen.getByRole("button", { name: /Sign in with Microsoft/ }));
    await flush();
    const polls = () => w.api.requests.filter((r) => (r.body as { action: string }).action === "poll");
    await advance(3_000);
    fireEvent.click(screen.getByText("slovak"));
    await advance(4_999);
    expect(polls()).toHaveLength(0);
    expect(screen.getByText("ABCD-EFGH")).toBeTruthy();
    await advance(1);
    expect(polls().map((r) => r.body)).toEqual([{ action: "poll", ticket: TICKET }]);
    expect(w.api.requests.filter((r) => (r.body as { action: string }).action === "start")).toHaveLength(1);
  });

  it("waits at least 5 s before each poll and honours a longer interval of the answer", async () => {
    const w = world();
    w.polls.push(() => ({ json: { state: "pending", interval: 3_000 } }), () => ({ json: { state: "pending", interval: 9_000 } }), () => ({ json: { state: "pending" } }));
    renderGate();
    fireEvent.click(screen.getByRole("button", { name: /Sign in with Microsoft/ }));
    await flush();
    expect(screen.getByText("ABCD-EFGH")).toBeTruthy();
    const polls = () => w.api.requests.filter((r) => (r.body as { action: string }).action === "poll").length;
    await advance(4_999);
    expect(polls()).toBe(0);
    await advance(1);
    expect(polls()).toBe(1);
    expect(w.api.requests.at(-1)?.body).toEqual({ action: "poll", ticket: TICKET });
    await advance(4_999);
    expect(polls()).toBe(1);
    await advance(1);
    expect(polls()).toBe(2);
    await advance(8_999);
    expect(polls()).toBe(2);
    await advance(1);
    expect(polls()).toBe(3);
    // the third answer has no interval: the flow's 5 s again
    await advance(5_000);
    expect(polls()).toBe(4);
  });

  it("fails a flow that has expired at its first poll time without polling", async () => {
    const w = world();
    w.api.route("POST", "/auth/microsoft", (request) =>
      (request.body as { action: string }).action === "start" ? { json: startAnswer({ expiresAt: Date.now() + 3_000 }) } : { json: { state: "pending" } },
    );
    renderGate();
    fireEvent.click(screen.getByRole("button", { name: /Sign in with Microsoft/ }));
    await flush();
    await advance(5_000);
    expect(screen.getByRole("alert").textContent).toBe("Verification expired. Start again.");
    expect(screen.getByRole("button", { name: /Sign in with Microsoft/ })).toBeTruthy();
    expect(pathsOf(w.api)).toEqual(["POST /auth/microsoft start"]);
  });

  it("cancel drops the flow at once, tells the server and discards a late poll answer", async () => {
    const w = world();
    w.api.ignoreAbort = true;
    w.profiles.set(TOKEN_A, profile("Ada"));
    const held = deferred<Answer>();
    w.polls.push(() => held.promise);
    renderGate();
    fireEvent.click(screen.getByRole("button", { name: /Sign in with Microsoft/ }));
    await flush();
    await advance(5_000);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: /Sign in with Microsoft/ })).toBeTruthy();
    held.resolve({ json: { state: "signed_in", token: TOKEN_A } });
    await flush();
    expect(signedInToken()).toBeNull();
    expect(pathsOf(w.api)).toEqual(["POST /auth/microsoft start", "POST /auth/microsoft poll", "POST /auth/microsoft cancel"]);
    expect(w.api.requests[2].body).toEqual({ action: "cancel", ticket: TICKET });
  });

  it("ignores a second press while the start request runs", async () => {
    const w = world();
    const held = deferred<Answer>();
    w.api.route("POST", "/auth/microsoft", () => held.promise);
    renderGate();
    const button = screen.getByRole("button", { name: /Sign in with Microsoft/ });
    fireEvent.click(button);
    await flush();
    expect(screen.getByRole("button", { name: /Connecting…/ })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: /Connecting…/ }));
    expect(w.api.requests).toHaveLength(1);
    held.resolve({ json: startAnswer() });
    await flush();
    expect(screen.getByText("ABCD-EFGH")).toBeTruthy();
  });

  it("shows a refused start answer translated, and a server failure as the server gave it", async () => {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, "cs-CZ");
    const w = world();
    const answers: Answer[] = [
      { json: startAnswer({ verificationUri: "https://evil.example/link" }) },
      { status: 502, json: {} },
      { status: 429, json: { error: "Příliš mnoho pokusů" } },
    ];
    w.api.route("POST", "/auth/microsoft", () => answers.shift() ?? { status: 500, json: {} });
    renderGate();
    const start = async () => {
      fireEvent.click(screen.getByRole("button", { name: /Přihlásit se přes Microsoft/ }));
      await flush();
      return screen.getByRole("alert").textContent;
    };
    expect(await start()).toBe("Přihlášení přes Microsoft se nepodařilo dokončit.");
    expect(await start()).toBe("Microsoft sign-in could not be completed.");
    expect(await start()).toBe("Příliš mnoho pokusů");
  });

  it("logs a new token out at the server when its profile cannot be read", async () => {
    const w = world();
    w.profiles.set(TOKEN_A, { status: 500, json: {} });
    renderGate();
    await signInThroughDeviceCode(w, TOKEN_A);
    expect(signedInToken()).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("API: HTTP 500");
    const logout = w.api.requests.find((r) => r.path === "/auth/logout");
    expect(logout?.headers.Authorization).toBe(`Bearer ${TOKEN_A}`);
    expect(screen.getByRole("button", { name: /Sign in with Microsoft/ })).toBeTruthy();
  });
});

describe("opening Microsoft's page", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  async function showCode() {
    fireEvent.click(screen.getByRole("button", { name: /Sign in with Microsoft/ }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Open Microsoft sign-in/ }));
    await flush();
  }

  it.each([
    ["opens", () => null, null],
    ["refuses", () => Promise.reject("url not allowed on the configured scope"), "Microsoft sign-in could not be completed."],
  ])("in the desktop window goes through the opener; when it %s the flow stays", async (_, opener, alert) => {
    const native = fakeNative();
    native.handle("load_hub_session", () => null);
    native.handle("plugin:opener|open_url", opener);
    const open = vi.spyOn(window, "open");
    world();
    renderGate();
    await flush();
    await showCode();
    expect(native.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([{ url: "https://www.microsoft.com/link" }]);
    expect(open).not.toHaveBeenCalled();
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(alert);
    expect(screen.getByText("ABCD-EFGH")).toBeTruthy();
  });

  it("elsewhere opens a new browsing context without opener or referrer", async () => {
    const invoke = vi.fn();
    window.__BRIVEL_INTERNALS__ = { invoke };
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    world();
    renderGate();
    await showCode();
    expect(open.mock.calls).toEqual([["https://www.microsoft.com/link", "_blank", "noopener,noreferrer"]]);
    expect(invoke).not.toHaveBeenCalled();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("stored sign-in in the desktop window", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it.each([
    [true, TOKEN_A],
    [false, null],
  ])("keep signed in %s saves %s after a completed sign-in", async (keep, saved) => {
    const native = fakeNative();
    native.handle("load_hub_session", () => null);
    native.handle("save_hub_session", () => null);
    const w = world();
    w.profiles.set(TOKEN_A, profile("Ada"));
    renderGate();
    await flush();
    const checkbox = screen.getByLabelText("Keep me signed in on this device") as HTMLInputElement;
    expect(checkbox.checked).toBe(true);
    if (!keep) fireEvent.click(checkbox);
    await signInThroughDeviceCode(w, TOKEN_A);
    expect(signedInToken()).toBe(TOKEN_A);
    expect(native.callsOf("save_hub_session").map((c) => c.args)).toEqual([{ token: saved }]);
  });

  it("stays signed in with a floating notice when saving fails", async () => {
    const native = fakeNative();
    native.handle("load_hub_session", () => null);
    native.handle("save_hub_session", () => Promise.reject("The system credential store is unavailable."));
    const w = world();
    w.profiles.set(TOKEN_A, profile("Ada"));
    renderGate();
    await flush();
    await signInThroughDeviceCode(w, TOKEN_A);
    expect(signedInToken()).toBe(TOKEN_A);
    expect(screen.getByRole("alert").textContent).toContain("Could not change saved sign-in on this device.");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("restores a stored token that the server still accepts", async () => {
    const native = fakeNative();
    native.handle("load_hub_session", () => TOKEN_A);
    const w = world();
    w.profiles.set(TOKEN_A, profile("Ada"));
    renderGate();
    expect(screen.getByRole("status").textContent).toBe("Restoring your sign-in…");
    await flush();
    expect(signedInToken()).toBe(TOKEN_A);
    expect(native.callsOf("save_hub_session")).toEqual([]);
  });

  it("forgets a stored token answered with 401 and shows the card without a message", async () => {
    const native = fakeNative();
    native.handle("load_hub_session", () => TOKEN_A);
    native.handle("forget_hub_session", () => null);
    world();
    renderGate();
    await flush();
    expect(native.callsOf("forget_hub_session").map((c) => c.args)).toEqual([{ token: TOKEN_A }]);
    expect(screen.getByText("Sign in to BRIVEL")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["the credential store fails", () => Promise.reject("The system credential store is unavailable."), { status: 200 }],
    ["the profile read fails otherwise", () => TOKEN_A, { status: 503, json: {} }],
    ["the profile is not JSON", () => TOKEN_A, { status: 200, text: "<html>" }],
  ])("offers a retry when %s", async (_, load, me) => {
    const native = fakeNative();
    native.handle("load_hub_session", load);
    const w = world();
    w.profiles.set(TOKEN_A, me as Answer);
    renderGate();
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Could not restore your sign-in.");
    native.handle("load_hub_session", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await flush();
    expect(screen.getByText("Sign in to BRIVEL")).toBeTruthy();
    expect(native.callsOf("load_hub_session")).toHaveLength(2);
  });

  it("the retry view's sign-in button goes to the card without forgetting anything", async () => {
    const native = fakeNative();
    native.handle("load_hub_session", () => Promise.reject("The system credential store is unavailable."));
    world();
    renderGate();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Sign in with Microsoft" }));
    expect(screen.getByText("Sign in to BRIVEL")).toBeTruthy();
    expect(native.callsOf("forget_hub_session")).toEqual([]);
  });
});

describe("session check and sign-out", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("a 401 on the 30 s check forgets the token and signs out", async () => {
    const native = fakeNative();
    native.handle("load_hub_session", () => TOKEN_A);
    native.handle("forget_hub_session", () => null);
    const w = world();
    w.profiles.set(TOKEN_A, profile("Ada"));
    renderGate();
    await flush();
    await advance(29_999);
    expect(w.api.requests.filter((r) => r.path === "/auth/me")).toHaveLength(1);
    w.profiles.delete(TOKEN_A);
    await advance(1);
    await flush();
    expect(signedInToken()).toBeNull();
    expect(native.callsOf("forget_hub_session").map((c) => c.args)).toEqual([{ token: TOKEN_A }]);
  });

  it("ignores a check that fails otherwise", async () => {
    const w = world();
    w.profiles.set(TOKEN_A, profile("Ada"));
    renderGate();
    await signInThroughDeviceCode(w, TOKEN_A);
    w.profiles.set(TOKEN_A, { status: 500, json: {} });
    await advance(30_000);
    await flush();
    expect(signedInToken()).toBe(TOKEN_A);
  });

  it("a check started for an old token never drops a newer session", async () => {
    const w = world();
    w.profiles.set(TOKEN_A, profile("Ada"));
    w.profiles.set(TOKEN_B, profile("Bea"));
    renderGate();
    await signInThroughDeviceCode(w, TOKEN_A);
    const heldCheck = deferred<Answer>();
    w.profiles.set(TOKEN_A, heldCheck.promise as unknown as Answer);
    w.api.ignoreAbort = true;
    await advance(30_000);
    fireEvent.click(screen.getByText("log out"));
    await flush();
    expect(signedInToken()).toBeNull();
    await signInThroughDeviceCode(w, TOKEN_B);
    expect(signedInToken()).toBe(TOKEN_B);
    heldCheck.resolve({ status: 401, json: {} });
    await flush();
    expect(signedInToken()).toBe(TOKEN_B);
  });

  it.each([
    ["both sides succeed", null, { status: 204 }, false, null],
    ["the server already ended it (401)", null, { status: 401, json: {} }, false, null],
    ["only the server side fails", null, { status: 500, json: {} }, false, "Signed out on this device. The server could not end the session."],
    ["only the stored-token side fails", "The system credential store is unavailable.", { status: 204 }, false, null],
    ["both sides fail", "The system credential store is unavailable.", { status: 500, json: {} }, true, "Could not sign out. Try again."],
  ])("sign-out when %s", async (_, forgetFailure, logoutAnswer, staysSignedIn, notice) => {
    const native = fakeNative();
    native.handle("load_hub_session", () => TOKEN_A);
    native.handle("forget_hub_session", () => (forgetFailure ? Promise.reject(forgetFailure) : null));
    const w = world();
    w.profiles.set(TOKEN_A, profile("Ada"));
    w.api.route("POST", "/auth/logout", () => logoutAnswer as Answer);
    renderGate();
    await flush();
    fireEvent.click(screen.getByText("log out"));
    await flush();
    expect(signedInToken()).toBe(staysSignedIn ? TOKEN_A : null);
    expect(screen.queryByRole("alert")?.textContent?.replace("Close", "") ?? null).toBe(notice);
    expect(native.callsOf("forget_hub_session").map((c) => c.args)).toEqual([{ token: TOKEN_A }]);
    expect(w.api.requests.find((r) => r.path === "/auth/logout")?.headers.Authorization).toBe(`Bearer ${TOKEN_A}`);
  });
});
