import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LanguageState } from "../src/i18n/LanguageState";
import { LANGUAGE_STORAGE_KEY } from "../src/i18n/languages";
import { HubUpdateBanner } from "../src/hubUpdate/HubUpdateBanner";
import { deferred, fakeNative, type FakeNative } from "./fakes";

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

function renderBanner() {
  return render(
    <LanguageState>
      <HubUpdateBanner />
    </LanguageState>,
  );
}

const banner = () => screen.queryByRole("complementary", { name: "Brivel Hub update available" });
const button = () => screen.getByRole("button") as HTMLButtonElement;

function offering(...answers: unknown[]): FakeNative {
  const native = fakeNative();
  native.handle("check_hub_update", () => {
    const next = answers.length > 1 ? answers.shift() : answers[0];
    return next instanceof Error ? Promise.reject(next.message) : next;
  });
  return native;
}

describe("hub update banner", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("outside the desktop shell sends nothing and draws nothing", async () => {
    const invoke = vi.fn();
    window.__BRIVEL_INTERNALS__ = { invoke };
    renderBanner();
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(900_000));
    expect(invoke).not.toHaveBeenCalled();
    expect(banner()).toBeNull();
  });

  it("checks at start and every 15 minutes; a null answer hides it again, a failure changes nothing", async () => {
    const native = offering("0.1.61", new Error("manifest unreachable"), null);
    renderBanner();
    await flush();
    expect(banner()?.textContent).toContain("Brivel Hub update available 0.1.61");
    await act(() => vi.advanceTimersByTimeAsync(899_999));
    expect(native.callsOf("check_hub_update")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(native.callsOf("check_hub_update")).toHaveLength(2);
    expect(banner()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(900_000));
    expect(banner()).toBeNull();
  });

  it("installs the offered version and disables the button meanwhile", async () => {
    const native = offering("0.1.61");
    const install = deferred<unknown>();
    native.handle("install_hub_update", () => install.promise);
    renderBanner();
    await flush();
    fireEvent.click(button());
    await flush();
    expect(button().textContent).toBe("Updating…");
    expect(button().disabled).toBe(true);
    fireEvent.click(button());
    expect(native.callsOf("install_hub_update").map((c) => c.args)).toEqual([{ expectedVersion: "0.1.61" }]);
  });

  it.each([
    ["runtime_busy", "Close Minecraft before updating Brivel Hub."],
    ["Runtime_busy", "Could not update Brivel Hub. Runtime_busy"],
    ["Herní prostředí právě používá jiný proces", "Could not update Brivel Hub. Herní prostředí právě používá jiný proces"],
    ["signature verification failed", "Could not update Brivel Hub. signature verification failed"],
  ])("an install failing with %s shows %s and leaves the button usable", async (failure, shown) => {
    const native = offering("0.1.61");
    native.handle("install_hub_update", () => Promise.reject(failure));
    renderBanner();
    await flush();
    fireEvent.click(button());
    await flush();
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(button().disabled).toBe(false);
    expect(button().textContent).toBe("Update and restart Hub");
  });

  it.each([
    ["a newer version", "0.1.62", "0.1.62"],
    ["nothing any more", null, null],
    ["a failing check", new Error("timed out"), "0.1.61"],
  ])("update_changed re-checks; the re-check offering %s leaves %s", async (_, recheck, shownVersion) => {
    const native = offering("0.1.61", recheck);
    native.handle("install_hub_update", () => Promise.reject("update_changed"));
    renderBanner();
    await flush();
    fireEvent.click(button());
    await flush();
    expect(native.callsOf("check_hub_update")).toHaveLength(2);
    if (shownVersion === null) {
      expect(banner()).toBeNull();
      return;
    }
    expect(banner()?.querySelector("strong")?.textContent).toBe(shownVersion);
    expect(screen.getByRole("alert").textContent).toBe("The available Hub update changed. Try again.");
    fireEvent.click(button());
    await flush();
    expect(native.callsOf("install_hub_update").at(-1)?.args).toEqual({ expectedVersion: shownVersion });
  });

  it("keeps the message while hidden and shows it again with the next offer; a new install empties it", async () => {
    const native = offering("0.1.61", null, "0.1.62");
    native.handle("install_hub_update", () => Promise.reject("runtime_busy"));
    renderBanner();
    await flush();
    fireEvent.click(button());
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(900_000));
    expect(banner()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(900_000));
    expect(screen.getByRole("alert").textContent).toBe("Close Minecraft before updating Brivel Hub.");
    const install = deferred<unknown>();
    native.handle("install_hub_update", () => install.promise);
    fireEvent.click(button());
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("translates its own texts but never the native message", async () => {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, "cs-CZ");
    const native = offering("0.1.61");
    native.handle("install_hub_update", () => Promise.reject("download failed"));
    renderBanner();
    await flush();
    expect(banner()).toBeNull();
    expect(screen.getByRole("complementary", { name: "Dostupná aktualizace Brivel Hubu" })).toBeTruthy();
    fireEvent.click(button());
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Brivel Hub se nepodařilo aktualizovat. download failed");
  });
});
