import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { HubTokenContext } from "../src/auth/contexts";
import { LanguageState } from "../src/i18n/LanguageState";
import Reports from "../src/reports/Reports";
import { canSubmit, passesFilter as reportPasses, report, screenshotRefusal } from "../src/reports/reportRules";
import Tickets from "../src/tickets/Tickets";
import { attachmentRefusal, canSend, passesFilter as ticketPasses, ticket } from "../src/tickets/ticketRules";
import { deferred, fakeCoreApi, TOKEN_A, type Answer } from "./fakes";

const LIMIT = 1_048_576;

describe("picture limits", () => {
  it.each([
    [LIMIT - 1, null],
    [LIMIT, null],
    [LIMIT + 1, "Maximum 1 MB"],
  ])("a ticket attachment of %i bytes: %s", (size, refusal) => {
    expect(attachmentRefusal(size)).toBe(refusal);
  });

  it.each([
    ["image/png", LIMIT, null],
    ["image/jpeg", 10, null],
    ["image/webp", 10, null],
    ["image/png", LIMIT + 1, "Invalid image / max 1 MB"],
    ["image/gif", 10, "Invalid image / max 1 MB"],
    ["image/svg+xml", 10, "Invalid image / max 1 MB"],
    ["", 10, "Invalid image / max 1 MB"],
  ])("a screenshot of type %j and %i bytes: %s", (type, size, refusal) => {
    expect(screenshotRefusal({ type, size })).toBe(refusal);
  });
});

describe("form rules", () => {
  const form = { creating: true, subject: "Lost items", category: "Technical support", punishment: "", text: "Help" };
  it.each([
    ["a reply with text", { ...form, creating: false, subject: "" }, true],
    ["a reply without text", { ...form, creating: false, text: "  " }, false],
    ["a new ticket", form, true],
    ["a new ticket without a subject", { ...form, subject: " " }, false],
    ["an appeal without its punishment id", { ...form, category: "Punishment appeal", punishment: "  " }, false],
    ["an appeal with its punishment id", { ...form, category: "Punishment appeal", punishment: " 55 " }, true],
    ["another category without a punishment id", { ...form, category: "Payments" }, true],
  ])("%s: Send allowed %s", (_case, fields, allowed) => {
    expect(canSend(fields)).toBe(allowed);
  });

  it.each([
    ["Lenka", "  ", false, false],
    ["  ", "griefed my house", false, false],
    ["Lenka", "griefed my house", true, false],
    ["Lenka", "griefed my house", false, true],
  ])("report of %j with %j while reading %s: allowed %s", (target, description, reading, allowed) => {
    expect(canSubmit(target, description, reading)).toBe(allowed);
  });

  it.each([
    ["ALL", "t-10", true],
    ["OPEN", "", true],
    ["CLOSED", "", false],
    ["ALL", "ada", true],
    ["ALL", "MOST", true],
    ["ALL", "nobody", false],
  ])("ticket filter %s and search %j: %s", (status, search, passes) => {
    expect(ticketPasses(ticket({ id: "T-10", subject: "Most u vesnice", player: "Ada", status: "OPEN" }), status, search)).toBe(passes);
  });

  it.each([
    ["griefing", true],
    ["Griefování", false],
    ["r-3 lenka", true],
  ])("report search %j finds by the English category code: %s", (search, passes) => {
    expect(reportPasses(report({ id: "R-3", target: "Lenka", category: "Griefing", status: "OPEN" }), "ALL", search)).toBe(passes);
  });
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

function withLanguage(node: React.ReactNode, language = "en-GB") {
  window.localStorage.setItem("kormeda-hub.language", language);
  return render(
    <LanguageState>
      <HubTokenContext.Provider value={TOKEN_A}>{node}</HubTokenContext.Provider>
    </LanguageState>,
  );
}

const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;

function chooseFile(input: HTMLInputElement, file: File) {
  fireEvent.change(input, { target: { files: [file] } });
}

const sized = (size: number, type: string, name = "shot.png") => new File([new Uint8Array(size)], name, { type });

describe("tickets page", () => {
  const open = { id: "T-1", subject: "Crash", player: "Ada", status: "OPEN", punishment: "", messages: [{ author: "Ada", at: "20. 12. 2026 10:00", text: "line one\nline two", internal: false }, { author: "Staff", at: "x", text: "secret note", internal: true }] };
  const closed = { id: "T-2", subject: "Old", player: "Ada", status: "CLOSED", punishment: "9", messages: [{ author: "Staff", at: "y", text: "Done", internal: false, attachment: "javascript:alert(1)", filename: "bad.png" }] };

  it("opens an appeal in create mode with the translated subject and sends one request per Send", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/cases/tickets", () => ({ json: { items: [] } }));
    const created = deferred<Answer>();
    api.route("POST", "/cases/tickets", () => created.promise);
    withLanguage(<Tickets punishment="P-55" initialAppeal />, "cs-CZ");
    await flush();
    expect(screen.getByRole("heading", { name: "Vytvořit tiket" })).toBeTruthy();
    expect(field("Předmět").value).toBe("Odvolání proti trestu P-55");
    expect((screen.getByRole("combobox", { name: "Kategorie" }) as HTMLSelectElement).value).toBe("Punishment appeal");
    expect(field("ID trestu").value).toBe("P-55");
    fireEvent.change(field("Napiš zprávu…"), { target: { value: "Byl jsem neprávem zabanován." } });
    const send = screen.getByRole("button", { name: "Odeslat" });
    fireEvent.click(send);
    fireEvent.click(send);
    const posts = api.requests.filter((request) => request.method === "POST");
    expect(posts.map((request) => request.body)).toEqual([
      { action: "create", subject: "Odvolání proti trestu P-55", category: "Punishment appeal", punishment: "P-55", text: "Byl jsem neprávem zabanován." },
    ]);
    created.resolve({ json: { id: "T-9", subject: "Odvolání proti trestu P-55", player: "Ada", status: "OPEN", punishment: "P-55", messages: [] } });
    await flush();
    expect(screen.getByRole("heading", { name: "Odvolání proti trestu P-55" })).toBeTruthy();
    expect(document.querySelector(".tk-item.chosen")?.textContent).toContain("T-9");
  });

  it("sends the active punishment's id with a ticket of another category, although its field is hidden", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/cases/tickets", () => ({ json: { items: [] } }));
    api.route("POST", "/cases/tickets", () => ({ json: { id: "T-3", subject: "Crash", status: "OPEN", messages: [] } }));
    withLanguage(<Tickets punishment="B-7" />);
    await flush();
    expect(screen.getByText("Select or create a ticket.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "New ticket" }));
    expect(screen.queryByRole("textbox", { name: "Punishment ID" })).toBeNull();
    fireEvent.change(field("Subject"), { target: { value: "Crash" } });
    fireEvent.change(field("Write a message…"), { target: { value: "It crashes" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await flush();
    expect(api.requests.at(-1)?.body).toEqual({ action: "create", subject: "Crash", category: "Technical support", punishment: "B-7", text: "It crashes" });
  });

  it("shows the conversation without internal messages, a closed ticket without a composer, and no unsafe link", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/cases/tickets", () => ({ json: { items: [open, closed] } }));
    withLanguage(<Tickets />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Crash/ }));
    const messages = document.querySelector(".tk-messages") as HTMLElement;
    expect(messages.textContent).not.toContain("secret note");
    expect(messages.querySelector("p")?.textContent).toBe("line one\nline two");
    expect(screen.getByRole("textbox", { name: "Write a message…" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Old/ }));
    expect(screen.queryByRole("textbox", { name: "Write a message…" })).toBeNull();
    expect(document.querySelector(".tk-info")?.textContent).toBe("T-2 · Closed · 9");
    expect(document.querySelector(".tk-messages a")).toBeNull();
  });

  it("keeps the list a reload brings while a reply runs from replacing the returned ticket, and refuses a picture above 1 MiB", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/cases/tickets", () => ({ json: { items: [open, closed] } }));
    const replied = deferred<Answer>();
    api.route("POST", "/cases/tickets", () => replied.promise);
    withLanguage(<Tickets />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Crash/ }));
    const picker = screen.getByLabelText("Attach a picture") as HTMLInputElement;
    chooseFile(picker, sized(LIMIT, "image/png", "ok.png"));
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "ok.png ×" })).toBeTruthy());
    chooseFile(picker, sized(LIMIT + 1, "image/png", "big.png"));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Maximum 1 MB");
    expect(screen.getByRole("button", { name: "ok.png ×" })).toBeTruthy();
    fireEvent.change(field("Write a message…"), { target: { value: "Still broken" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    const body = api.requests.at(-1)?.body as Record<string, unknown>;
    expect(body).toMatchObject({ action: "reply", id: "T-1", text: "Still broken", internal: false, filename: "ok.png" });
    expect(String(body.attachment)).toMatch(/^data:image\/png;base64,/);
    api.route("GET", "/cases/tickets", () => ({ json: { items: [{ id: "T-3", subject: "Meanwhile", status: "OPEN", messages: [] }, open, closed] } }));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect([...document.querySelectorAll(".tk-item strong")].map((item) => item.textContent)).toEqual(["Crash", "Old"]);
    replied.resolve({ json: { ...closed, id: "T-2", subject: "Reopened", status: "WAITING FOR SUPPORT" } });
    await flush();
    expect([...document.querySelectorAll(".tk-item strong")].map((item) => item.textContent)).toEqual(["Reopened", "Crash"]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(field("Write a message…").value).toBe("");
  });
});

describe("reports page", () => {
  it("creates a report with a screenshot, selects it and shows the moderation result only when set", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/cases/reports", () => ({ json: { items: [{ id: "R-1", target: "Old", category: "Scam", status: "RESOLVED", created: "1. 12. 2026", description: "d", evidence: "", result: "" }] } }));
    const created = deferred<Answer>();
    api.route("POST", "/cases/reports", () => created.promise);
    withLanguage(<Reports />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Old/ }));
    expect(screen.queryByRole("heading", { name: "KORMEDA Moderation" })).toBeNull();
    fireEvent.click(screen.getAllByRole("button", { name: "Report a player" })[0]);
    const name = screen.getByRole("textbox", { name: "Reported player" }) as HTMLInputElement;
    expect(name.maxLength).toBe(64);
    fireEvent.change(name, { target: { value: "Griefer" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Describe incident" }), { target: { value: "Burnt the bridge" } });
    const picker = screen.getByLabelText("Screenshot (max. 1 MB)") as HTMLInputElement;
    chooseFile(picker, sized(10, "image/gif", "a.gif"));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Invalid image / max 1 MB");
    chooseFile(picker, sized(LIMIT, "image/webp", "a.webp"));
    await vi.waitFor(() => expect(screen.getByRole("img", { name: "Evidence" })).toBeTruthy());
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.change(screen.getByRole("combobox", { name: "Category" }), { target: { value: "Griefing" } });
    const submit = screen.getByRole("button", { name: "Submit report" });
    fireEvent.click(submit);
    fireEvent.click(submit);
    const posts = api.requests.filter((request) => request.method === "POST");
    expect(posts).toHaveLength(1);
    expect(posts[0].body).toMatchObject({ action: "create", target: "Griefer", category: "Griefing", text: "Burnt the bridge" });
    expect(String((posts[0].body as Record<string, unknown>).attachment)).toMatch(/^data:image\/webp;base64,/);
    api.route("GET", "/cases/reports", () => ({ json: { items: [] } }));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(document.querySelectorAll(".rp-item")).toHaveLength(1);
    created.resolve({ json: { id: "R-2", target: "Griefer", category: "Griefing", status: "OPEN", created: "now", description: "Burnt the bridge", evidence: "", result: "Banned for 7 days" } });
    await flush();
    expect(screen.getByRole("heading", { name: "Griefer · Griefing" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "KORMEDA Moderation" }).nextElementSibling?.textContent).toBe("Banned for 7 days");
    expect([...document.querySelectorAll(".rp-item strong")].map((item) => item.textContent)).toEqual(["Griefer · Griefing", "Old · Scam"]);
  });

  it("shows the list failure as stored and keeps the list", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/cases/reports", () => ({ json: { items: [{ id: "R-1", target: "Old", category: "Scam", status: "OPEN" }] } }));
    withLanguage(<Reports />, "cs-CZ");
    await flush();
    api.route("GET", "/cases/reports", () => ({ status: 500, json: {} }));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByRole("alert").textContent).toBe("Error: API HTTP 500");
    expect(within(document.querySelector(".rp-list") as HTMLElement).getByRole("button").textContent).toBe("R-1Old · PodvodOtevřeno");
  });
});
