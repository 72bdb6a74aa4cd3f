import { describe, expect, it } from "vitest";
import { DESKTOP_REQUIRED } from "../src/native/bridge";
import * as native from "../src/native/commands";
import { fakeNative } from "./fakes";

interface CommandCase {
  name: native.CommandName;
  call: () => Promise<unknown>;
  args: Record<string, unknown>;
  /** Refused at once outside the desktop window instead of reaching the missing bridge. */
  desktopOnly: boolean;
}

const TOKEN = "c".repeat(64);

const cases: CommandCase[] = [
  { name: "load_hub_session", call: () => native.loadHubSession(), args: {}, desktopOnly: false },
  { name: "save_hub_session", call: () => native.saveHubSession(TOKEN), args: { token: TOKEN }, desktopOnly: false },
  { name: "save_hub_session", call: () => native.saveHubSession(null), args: { token: null }, desktopOnly: false },
  { name: "forget_hub_session", call: () => native.forgetHubSession(TOKEN), args: { token: TOKEN }, desktopOnly: false },
  { name: "check_hub_update", call: () => native.checkHubUpdate(), args: {}, desktopOnly: false },
  { name: "install_hub_update", call: () => native.installHubUpdate("0.2.0"), args: { expectedVersion: "0.2.0" }, desktopOnly: false },
  { name: "runtime_status", call: () => native.runtimeStatus(), args: {}, desktopOnly: true },
  { name: "runtime_prepare", call: () => native.runtimePrepare(), args: {}, desktopOnly: true },
  { name: "runtime_install", call: () => native.runtimeInstall(), args: {}, desktopOnly: true },
  { name: "runtime_install_progress", call: () => native.runtimeInstallProgress(), args: {}, desktopOnly: false },
  { name: "runtime_save_ram", call: () => native.runtimeSaveRam(6144), args: { ramMb: 6144 }, desktopOnly: true },
  { name: "runtime_selected_version", call: () => native.runtimeSelectedVersion("kormeda"), args: { slug: "kormeda" }, desktopOnly: false },
  { name: "runtime_play", call: () => native.runtimePlay({ session: TOKEN }), args: { session: TOKEN }, desktopOnly: true },
  {
    name: "runtime_play",
    call: () => native.runtimePlay({ session: TOKEN, managedOstrale: true, installedProfile: false, serverSlug: "kormeda" }),
    args: { session: TOKEN, managedOstrale: true, installedProfile: false, serverSlug: "kormeda" },
    desktopOnly: true,
  },
  { name: "runtime_java_probe", call: () => native.runtimeJavaProbe(), args: {}, desktopOnly: true },
  { name: "runtime_launch_check", call: () => native.runtimeLaunchCheck(), args: {}, desktopOnly: true },
  { name: "runtime_session_start", call: () => native.runtimeSessionStart(true), args: { fail: true }, desktopOnly: true },
  { name: "runtime_session_status", call: () => native.runtimeSessionStatus(), args: {}, desktopOnly: false },
  { name: "runtime_session_stop", call: () => native.runtimeSessionStop(), args: {}, desktopOnly: true },
];

describe("native commands", () => {
  it.each(cases)("$name sends its name and argument keys and resolves with the answer", async ({ name, call, args }) => {
    const shell = fakeNative();
    const answer = { answered: name };
    shell.handle(name, () => answer);
    await expect(call()).resolves.toBe(answer);
    expect(shell.calls).toEqual([{ command: name, args }]);
  });

  it.each(cases)("$name passes its rejection message on unchanged", async ({ name, call }) => {
    fakeNative().handle(name, () => Promise.reject(native.RUNTIME_BUSY));
    await expect(call()).rejects.toBe("runtime_busy");
  });

  it.each(cases.filter((c) => c.desktopOnly))("$name is refused at once outside the desktop window", async ({ call }) => {
    const failure = await call().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(DESKTOP_REQUIRED);
  });

  it.each(cases.filter((c) => !c.desktopOnly))("$name reaches the bridge outside the desktop window too", async ({ call }) => {
    await expect(call()).rejects.toBeInstanceOf(TypeError);
  });
});
