import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { HubTokenContext } from "../src/auth/contexts";
import { LanguageState } from "../src/i18n/LanguageState";
import Security from "../src/security/Security";
import { deferred, fakeCoreApi, TOKEN_A, type Answer, type FakeCoreApi } from "./fakes";

const HERE = { id: 7, device_name: "Brivel Hub · Linux", created_at: "2026-12-20T10:00:00Z" };
const LAPTOP = { id: 8, device_name: "Brivel Hub · macOS", created_at: Date.UTC(2026, 11, 21, 9, 30) };
const EVENT = { id: 1, created_at: "2026-12-20T10:00:00Z", action: "login" };

interface World {
  api: FakeCoreApi;
  sessions: Answer;
  audit: Answer;
}

function world(sessions: unknown[] = [HERE, LAPTOP], events: unknown[] = [EVENT]): World {
  const api = fakeCoreApi();
  const w: World = { api, sessions: { json: { sessions, currentSession: 7 } }, audit: { json: { events } } };
  api.route("GET", "/auth/sessions", () => w.sessions);
  api.route("GET", "/auth/audit", () => w.audit);
  return w;
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

async function show() {
  render(
    <LanguageState>
      <HubTokenContext.Provider value={TOKEN_A}>
        <Security />
      </HubTokenContext.Provider>
    </LanguageState>,
  );
  await flush();
}

const revokeOthers = () => screen.getByRole("button", { name: "Revoke other sessions" });
const revokeButtons = () => screen.queryAllByRole("button", { name: "Revoke" });

beforeEach(() => {
  vi.useFakeTimers();
});

describe("what the security module enables", () => {
  it.each([
    ["the current session and another", [HERE, LAPTOP], false, 1],
    ["only the current session", [HERE], true, 0],
    ["no session at all", [], true, 0],
  ])("%s", async (_, sessions, othersDisabled, revokeCount) => {
    world(sessions);
    await show();
    expect((revokeOthers() as HTMLButtonElement).disabled).toBe(othersDisabled);
    expect(revokeButtons()).toHaveLength(revokeCount);
  });

  it.each([
    ["sessions", "/auth/sessions"],
    ["history", "/auth/audit"],
  ])("either load failing (%s) blanks both lists and disables revoking", async (_, failing) => {
    const w = world();
    if (failing === "/auth/sessions") w.sessions = { status: 500, json: {} };
    else w.audit = { status: 503, json: {} };
    await show();
    expect(screen.getAllByText("Unavailable")).toHaveLength(2);
    expect(screen.getByRole("alert").textContent).toBe(`Error: HTTP ${failing === "/auth/sessions" ? 500 : 503}`);
    expect((revokeOthers() as HTMLButtonElement).disabled).toBe(true);
    expect(revokeButtons()).toHaveLength(0);
  });

  it("shows sessions and history with their times and marks; an empty history reads No events", async () => {
    const w = world();
    await show();
    const laptop = screen.getByText("Brivel Hub · macOS").parentElement as HTMLElement;
    expect(laptop.querySelector("small")?.textContent).toBe(`${new Date(LAPTOP.created_at).toLocaleString("en-GB")} · Active`);
    expect(screen.getByText(/· Current$/)).toBeTruthy();
    expect(screen.getByText(/· login$/)).toBeTruthy();
    w.audit = { json: { events: [] } };
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(screen.getByText("No events")).toBeTruthy();
  });

  it("shows only the entries that carry an id and a time", async () => {
    world([null, "laptop", { device_name: "No id", created_at: 1 }, HERE, LAPTOP], [null, { id: 2, action: "timeless" }, EVENT]);
    await show();
    expect(screen.getByText("Brivel Hub · macOS")).toBeTruthy();
    expect(screen.queryByText("No id")).toBeNull();
    expect(revokeButtons()).toHaveLength(1);
    expect(screen.getByText(/· login$/)).toBeTruthy();
    expect(screen.queryByText(/timeless/)).toBeNull();
  });

  it("the next good load clears a failure and fills the lists again", async () => {
    const w = world();
    w.audit = { status: 500, json: {} };
    await show();
    w.audit = { json: { events: [EVENT] } };
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Brivel Hub · macOS")).toBeTruthy();
  });
});

describe("revoking", () => {
  it("one session: a 204 without body counts as success and the lists load again", async () => {
    const w = world();
    w.api.route("DELETE", "/auth/sessions/8", () => {
      w.sessions = { json: { sessions: [HERE], currentSession: 7 } };
      return { status: 204 };
    });
    await show();
    fireEvent.click(revokeButtons()[0]);
    await flush();
    expect(w.api.requests.filter((r) => r.method === "DELETE").map((r) => [r.path, r.headers.Authorization])).toEqual([["/auth/sessions/8", `Bearer ${TOKEN_A}`]]);
    expect(screen.queryByText("Brivel Hub · macOS")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("drops a periodic load that answers after the load that followed a revoke", async () => {
    const w = world();
    const stale = deferred<Answer>();
    let holdNext = false;
    w.api.route("GET", "/auth/sessions", () => (holdNext ? ((holdNext = false), stale.promise) : w.sessions));
    w.api.route("DELETE", "/auth/sessions/8", () => {
      w.sessions = { json: { sessions: [HERE], currentSession: 7 } };
      return { status: 204 };
    });
    await show();
    holdNext = true;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    fireEvent.click(revokeButtons()[0]);
    await flush();
    expect(screen.queryByText("Brivel Hub · macOS")).toBeNull();
    stale.resolve({ json: { sessions: [HERE, LAPTOP], currentSession: 7 } });
    await flush();
    expect(screen.queryByText("Brivel Hub · macOS")).toBeNull();
    expect(revokeButtons()).toHaveLength(0);
  });

  it("the others ask first; declining sends nothing", async () => {
    const w = world();
    w.api.route("DELETE", "/auth/sessions/others", () => ({ status: 204 }));
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    await show();
    fireEvent.click(revokeOthers());
    await flush();
    expect(w.api.requests.some((r) => r.method === "DELETE")).toBe(false);
    fireEvent.click(revokeOthers());
    await flush();
    expect(confirm).toHaveBeenCalledWith("Revoke other sessions in this application?");
    expect(w.api.requests.filter((r) => r.method === "DELETE").map((r) => r.path)).toEqual(["/auth/sessions/others"]);
  });

  it("while a revoke runs every button is disabled; a failure shows its text and keeps the lists", async () => {
    const w = world();
    const answer = deferred<Answer>();
    w.api.route("DELETE", "/auth/sessions/8", () => answer.promise);
    await show();
    fireEvent.click(revokeButtons()[0]);
    await flush();
    expect((revokeOthers() as HTMLButtonElement).disabled).toBe(true);
    expect((revokeButtons()[0] as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(revokeButtons()[0]);
    answer.resolve({ status: 403, json: {} });
    await flush();
    expect(w.api.requests.filter((r) => r.method === "DELETE")).toHaveLength(1);
    expect(screen.getByRole("alert").textContent).toBe("Error: HTTP 403");
    expect(screen.getByText("Brivel Hub · macOS")).toBeTruthy();
    expect((revokeOthers() as HTMLButtonElement).disabled).toBe(false);
  });
});
