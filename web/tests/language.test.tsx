import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LanguagePanel } from "../src/i18n/LanguagePanel";
import { LanguageState, useLanguage } from "../src/i18n/LanguageState";
import { LANGUAGE_STORAGE_KEY, restoreLanguage } from "../src/i18n/languages";

function Probe() {
  const { language, setLanguage, t, label } = useLanguage();
  return (
    <div>
      <span data-testid="language">{language}</span>
      <span data-testid="play">{t("Play")}</span>
      <span data-testid="label">{label("Only here", "Jen tady")}</span>
      <button onClick={() => setLanguage("sk-SK")}>slovak</button>
    </div>
  );
}

describe("language restore", () => {
  it.each([
    ["nothing stored", null, "en-GB"],
    ["a supported code", "ja-JP", "ja-JP"],
    ["an unknown code", "de-DE", "en-GB"],
    ["the right code in the wrong case", "cs-cz", "en-GB"],
    ["an empty text", "", "en-GB"],
  ])("%s → %s", (_, stored, expected) => {
    if (stored !== null) window.localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
    expect(restoreLanguage()).toBe(expected);
  });

  it("starts in English when the storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(restoreLanguage()).toBe("en-GB");
  });

  it("writes nothing while restoring", () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    render(
      <LanguageState>
        <Probe />
      </LanguageState>,
    );
    expect(setItem).not.toHaveBeenCalled();
  });
});

describe("LanguageState", () => {
  it("sets the document language at start and on every change, and stores the choice", () => {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, "cs-CZ");
    render(
      <LanguageState>
        <Probe />
      </LanguageState>,
    );
    expect(document.documentElement.lang).toBe("cs-CZ");
    expect(screen.getByTestId("play").textContent).toBe("Hrát");
    expect(screen.getByTestId("label").textContent).toBe("Jen tady");
    fireEvent.click(screen.getByText("slovak"));
    expect(document.documentElement.lang).toBe("sk-SK");
    expect(screen.getByTestId("play").textContent).toBe("Hrať");
    expect(screen.getByTestId("label").textContent).toBe("Only here");
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("sk-SK");
  });

  it("still changes the language when the storage cannot be written", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    render(
      <LanguageState>
        <Probe />
      </LanguageState>,
    );
    fireEvent.click(screen.getByText("slovak"));
    expect(screen.getByTestId("language").textContent).toBe("sk-SK");
  });

  it("outside a provider gives English and a change that does nothing", () => {
    render(<Probe />);
    fireEvent.click(screen.getByText("slovak"));
    expect(screen.getByTestId("language").textContent).toBe("en-GB");
    expect(screen.getByTestId("play").textContent).toBe("Play");
  });
});

describe("LanguagePanel", () => {
  function renderPanel(value: string, disabled: boolean, onChoose = vi.fn()) {
    render(<LanguagePanel value={value} disabled={disabled} onChoose={onChoose} />);
    const summary = screen.getByLabelText("Choose language");
    const picker = summary.closest("details") as HTMLDetailsElement;
    return { summary, picker, onChoose };
  }

  it("does not open while disabled", () => {
    const { summary, picker } = renderPanel("en-GB", true);
    fireEvent.click(summary);
    expect(picker.open).toBe(false);
    expect(summary.getAttribute("aria-disabled")).toBe("true");
  });

  it("chooses another language, marks the current one and closes", () => {
    const { summary, picker, onChoose } = renderPanel("cs-CZ", false);
    fireEvent.click(summary);
    expect(picker.open).toBe(true);
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.getAttribute("aria-pressed"))).toEqual(["false", "true", "false", "false", "false", "false"]);
    fireEvent.click(screen.getByText("日本語"));
    expect(onChoose).toHaveBeenCalledWith("ja-JP");
    expect(picker.open).toBe(false);
  });

  it("sends nothing when the current language is chosen again", () => {
    const { summary, onChoose } = renderPanel("cs-CZ", false);
    fireEvent.click(summary);
    fireEvent.click(screen.getByText("Čeština", { selector: ".language-menu *" }));
    expect(onChoose).not.toHaveBeenCalled();
  });

  it("closes on Escape and gives the focus back to the summary", () => {
    const { summary, picker } = renderPanel("en-GB", false);
    fireEvent.click(summary);
    act(() => {
      fireEvent.keyDown(picker, { key: "Escape" });
    });
    expect(picker.open).toBe(false);
    expect(document.activeElement).toBe(summary);
  });

  it("closes when the focus leaves it for an element outside, not for one of its buttons", () => {
    render(
      <div>
        <LanguagePanel value="en-GB" disabled={false} onChoose={() => {}} />
        <button>elsewhere</button>
      </div>,
    );
    const summary = screen.getByLabelText("Choose language");
    const picker = summary.closest("details") as HTMLDetailsElement;
    fireEvent.click(summary);
    fireEvent.blur(summary, { relatedTarget: screen.getByText("Slovenčina").closest("button") });
    expect(picker.open).toBe(true);
    fireEvent.blur(summary, { relatedTarget: screen.getByText("elsewhere") });
    expect(picker.open).toBe(false);
  });

  it("shows the first entry for a code that is not in the list", () => {
    render(<LanguagePanel value="xx-XX" disabled={false} onChoose={() => {}} />);
    const option = screen.getByLabelText("Choose language").querySelector(".language-option");
    expect(option?.getAttribute("lang")).toBe("en-GB");
  });
});
