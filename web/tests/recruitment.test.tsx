import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { HubTokenContext } from "../src/auth/contexts";
import { LanguageState } from "../src/i18n/LanguageState";
import Recruitment from "../src/recruitment/Recruitment";
import { applicationBody, fieldOf, recruitmentData } from "../src/recruitment/recruitmentRules";
import { fakeCoreApi, TOKEN_A } from "./fakes";

const question = (kind: string, options = "") => ({ id: "q", label: "Q", kind, required: false, options });

describe("recruitment answers", () => {
  it.each([
    ["text", { type: "text" }],
    ["long", { type: "long" }],
    ["number", { type: "number" }],
    ["date", { type: "text" }],
    ["", { type: "text" }],
  ])("a %j question gets a %j field", (kind, field) => {
    expect(fieldOf(question(kind))).toEqual(field);
  });

  it("offers one trimmed entry per non-blank line of a choice", () => {
    expect(fieldOf(question("choice", "Středověk\n  Fantasy  \n\n   \nModerní"))).toEqual({
      type: "select",
      choices: ["Středověk", "Fantasy", "Moderní"].map((line) => ({ value: line, label: line, translated: false })),
    });
  });

  it("keeps the Czech yes and no as values and shows them translated", () => {
    expect(fieldOf(question("boolean"))).toEqual({
      type: "select",
      choices: [
        { value: "Ano", label: "Yes", translated: true },
        { value: "Ne", label: "No", translated: true },
      ],
    });
  });

  it.each([
    ["nothing touched", [], {}],
    ["a typed and emptied answer", [["age", ""]], { age: "" }],
    ["several answers as typed", [["age", " 17 "], ["discord", "Ne"]], { age: " 17 ", discord: "Ne" }],
  ])("sends %s", (_case, entries, answers) => {
    expect(applicationBody("builder", new Map(entries as [string, string][]))).toEqual({ action: "submit", position: "builder", answers });
  });

  it.each([
    ["without positions", { applications: [] }],
    ["without applications", { positions: [] }],
  ])("refuses an answer %s", (_case, answer) => {
    expect(() => recruitmentData(answer)).toThrow("The recruitment answer is incomplete");
  });
});

const answer = (open = true) => ({
  positions: [
    {
      id: "builder",
      title: "Builder",
      description: "Stavíš rád?\nPožadavky: 15+",
      open,
      questions: [
        { id: "nick", label: "Nick", kind: "text", required: true, options: "" },
        { id: "about", label: "About", kind: "long", required: false, options: "" },
        { id: "age", label: "Age", kind: "number", required: true, options: "" },
        { id: "style", label: "Style", kind: "choice", required: false, options: "A\n B \n" },
        { id: "mic", label: "Mic", kind: "boolean", required: false, options: "" },
        { id: "untouched", label: "Untouched", kind: "text", required: false, options: "" },
      ],
    },
  ],
  applications: [{ id: "A-1", title: "Helper", status: "Interview", answers: [{ label: "Why", value: "" }], messages: [{ author: "Lenka", text: "Čtvrtek?" }] }],
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

function showRecruitment(language = "en-GB") {
  window.localStorage.setItem("kormeda-hub.language", language);
  return render(
    <LanguageState>
      <HubTokenContext.Provider value={TOKEN_A}>
        <Recruitment />
      </HubTokenContext.Provider>
    </LanguageState>,
  );
}

describe("recruitment page", () => {
  it("submits every question kind as touched, in Czech too, then shows the new application", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    let data = answer();
    api.route("GET", "/workflow/recruitment", () => ({ json: data }));
    api.route("POST", "/workflow/recruitment", () => {
      data = { ...data, applications: [{ id: "A-2", title: "Builder", status: "Submitted", answers: [{ label: "Nick", value: "Ada" }], messages: [] }, ...data.applications] };
      return { json: { id: "A-2" } };
    });
    showRecruitment("cs-CZ");
    await flush();
    expect(screen.getByRole("button", { name: "Moje přihlášky (1)" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Builder/ }));
    const label = (text: string) => screen.getByLabelText(text) as HTMLInputElement;
    fireEvent.change(label("Nick *"), { target: { value: "Ada" } });
    fireEvent.change(label("About"), { target: { value: "Stavím\nhrady" } });
    fireEvent.change(label("Age *"), { target: { value: "17" } });
    fireEvent.change(label("Age *"), { target: { value: "" } });
    fireEvent.change(label("Style"), { target: { value: "B" } });
    const mic = label("Mic") as unknown as HTMLSelectElement;
    expect([...mic.options].map((option) => [option.value, option.textContent])).toEqual([["", "Vyber možnost"], ["Ano", "Ano"], ["Ne", "Ne"]]);
    fireEvent.change(mic, { target: { value: "Ne" } });
    fireEvent.click(screen.getByRole("button", { name: "Odeslat přihlášku" }));
    await flush();
    expect(api.requests.find((request) => request.method === "POST")?.body).toEqual({
      action: "submit",
      position: "builder",
      answers: { nick: "Ada", about: "Stavím\nhrady", age: "", style: "B", mic: "Ne" },
    });
    expect(screen.getByRole("heading", { name: "Builder · Odesláno" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Moje přihlášky (2)" })).toBeTruthy();
  });

  it("keeps a selected position that a reload closed, but its Submit does nothing", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    let data = answer(true);
    api.route("GET", "/workflow/recruitment", () => ({ json: data }));
    showRecruitment();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Builder/ }));
    data = answer(false);
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.queryByRole("button", { name: /Builder/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Submit application" }));
    await flush();
    expect(api.requests.filter((request) => request.method === "POST")).toHaveLength(0);
  });

  it("sends a trimmed message on an application, and shows a failure as stored", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/workflow/recruitment", () => ({ json: answer() }));
    api.route("POST", "/workflow/recruitment", () => ({ status: 409, json: {} }));
    showRecruitment();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "My applications (1)" }));
    fireEvent.click(screen.getByRole("button", { name: /Helper/ }));
    expect(document.querySelector(".rec-box p")?.textContent).toBe("—");
    const draft = screen.getByRole("textbox", { name: "Write a message…" }) as HTMLTextAreaElement;
    const send = screen.getByRole("button", { name: "Send" }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    fireEvent.change(draft, { target: { value: "  Ano, čtvrtek  " } });
    fireEvent.click(send);
    await flush();
    expect(api.requests.at(-1)?.body).toEqual({ action: "message", id: "A-1", text: "Ano, čtvrtek" });
    expect(screen.getByRole("alert").textContent).toBe("Error: API 409");
    expect(draft.value).toBe("  Ano, čtvrtek  ");
    api.route("POST", "/workflow/recruitment", () => ({ json: { ok: true } }));
    fireEvent.click(send);
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(draft.value).toBe("");
  });
});
