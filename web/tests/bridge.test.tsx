import { act, render, screen } from "@testing-library/react";
import { lazy, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { startViewFor } from "../src/app/App";
import { PageModule } from "../src/pageKit/pageModules";
import { News } from "../src/news/module";
import {
  commandMessage,
  DESKTOP_REQUIRED,
  failureText,
  invokeCommand,
  invokeDesktopCommand,
  isDesktop,
  openPath,
  openUrl,
  toBytes,
} from "../src/native/bridge";
import { fakeNative } from "./fakes";

describe("desktop flag", () => {
  it.each([
    [true, true],
    ["true", false],
    [1, false],
    [undefined, false],
  ])("marker %s reads as %s", (marker, expected) => {
    window.__BRIVEL_DESKTOP__ = marker;
    expect(isDesktop()).toBe(expected);
  });

  it("is read afresh at each use", () => {
    expect(isDesktop()).toBe(false);
    window.__BRIVEL_DESKTOP__ = true;
    expect(isDesktop()).toBe(true);
  });
});

describe("command bridge", () => {
  it("passes the name and arguments and resolves with the decoded result, null included", async () => {
    const native = fakeNative();
    native.handle("runtime_selected_version", () => null);
    native.handle("runtime_save_ram", (args) => ({ ramMb: args.ramMb }));
    await expect(invokeCommand("runtime_selected_version", { slug: "kormeda" })).resolves.toBeNull();
    await expect(invokeCommand("runtime_save_ram", { ramMb: 4096 })).resolves.toEqual({ ramMb: 4096 });
    expect(native.calls).toEqual([
      { command: "runtime_selected_version", args: { slug: "kormeda" } },
      { command: "runtime_save_ram", args: { ramMb: 4096 } },
    ]);
  });

  it("gives an empty object when the caller has no arguments", async () => {
    const native = fakeNative();
    native.handle("runtime_status", () => ({}));
    await invokeCommand("runtime_status");
    expect(native.calls[0].args).toEqual({});
  });

  it("rejects with the command's message unchanged", async () => {
    const native = fakeNative();
    native.handle("install_hub_update", () => Promise.reject("runtime_busy"));
    const failure = await invokeCommand("install_hub_update", { expectedVersion: "1" }).catch((e: unknown) => e);
    expect(failure).toBe("runtime_busy");
    expect(commandMessage(failure)).toBe("runtime_busy");
    expect(failureText(failure)).toBe("runtime_busy");
  });

  it("fails with the browser's type error outside the shell", async () => {
    await expect(invokeCommand("runtime_status")).rejects.toBeInstanceOf(TypeError);
  });

  it("refuses launcher commands outside the desktop window with the Czech text", async () => {
    const failure = await invokeDesktopCommand("runtime_play", { session: "x" }).catch((e: unknown) => e);
    expect(failureText(failure)).toBe(`Error: ${DESKTOP_REQUIRED}`);
  });

  it("opens addresses and folders through the opener with no application named", async () => {
    const native = fakeNative();
    native.handle("plugin:opener|open_url", () => null);
    native.handle("plugin:opener|open_path", () => null);
    await expect(openUrl("https://www.microsoft.com/link")).resolves.toBeUndefined();
    await expect(openPath("/data/backgrounds")).resolves.toBeUndefined();
    expect(native.calls).toEqual([
      { command: "plugin:opener|open_url", args: { url: "https://www.microsoft.com/link" } },
      { command: "plugin:opener|open_path", args: { path: "/data/backgrounds" } },
    ]);
  });

  it("turns file contents into bytes", () => {
    expect(Array.from(toBytes([137, 80]))).toEqual([137, 80]);
    expect(Array.from(toBytes(new Uint8Array([1, 2]).buffer))).toEqual([1, 2]);
  });
});

describe("query keys", () => {
  it.each([
    ["", { kind: "main" }],
    ["?portal=partner", { kind: "portal", admin: false, register: false }],
    ["?portal=partner&register=1", { kind: "portal", admin: false, register: true }],
    ["?portal=partner&register=true", { kind: "portal", admin: false, register: false }],
    ["?portal=admin", { kind: "portal", admin: true, register: false }],
    ["?portal=admin&register=1", { kind: "portal", admin: true, register: false }],
    ["?portal=Partner", { kind: "main" }],
    ["?portal=", { kind: "main" }],
    ["?register=1", { kind: "main" }],
  ])("%s shows %j", (search, expected) => {
    expect(startViewFor(search)).toEqual(expected);
  });
});

describe("page modules", () => {
  it("show the Loading… fallback the first time and are there at once the second time", async () => {
    function Toggle() {
      const [shown, setShown] = useState(true);
      return (
        <div>
          <button onClick={() => setShown((s) => !s)}>toggle</button>
          {shown && <PageModule module={News} props={{}} />}
        </div>
      );
    }
    render(<Toggle />);
    const fallback = screen.getByRole("status");
    expect(fallback.textContent).toBe("Loading…");
    expect(fallback.style.padding).toBe("16px");
    expect(fallback.style.opacity).toBe("0.7");
    expect(await screen.findByRole("searchbox", { name: "Search news" })).toBeTruthy();
    act(() => screen.getByText("toggle").click());
    act(() => screen.getByText("toggle").click());
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("searchbox", { name: "Search news" })).toBeTruthy();
  });

  it("the compact place shows a plain Loading… line, and a failed load shows its failure", async () => {
    const never = lazy(() => new Promise<{ default: () => null }>(() => {}));
    const { unmount } = render(<PageModule module={never} props={{}} plainFallback />);
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("Loading…").tagName).toBe("P");
    unmount();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const broken = lazy(() => Promise.reject(new Error("Unable to preload CSS for ./assets/News.css")));
    render(<PageModule module={broken} props={{}} />);
    expect((await screen.findByRole("alert")).textContent).toBe("Error: Unable to preload CSS for ./assets/News.css");
  });
});
