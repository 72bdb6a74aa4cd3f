// Launcher records and a launcher state value for the launcher's unit suites.
import { vi } from "vitest";
import { emptyRelease, type LauncherState } from "../src/launcher/LauncherState";
import type { LaunchCheck, ProcessProbe, Progress, RuntimeStatus, SessionView } from "../src/native/commands";

export function runtimeStatus(fields: Partial<RuntimeStatus> = {}): RuntimeStatus {
  return {
    os: "macos",
    arch: "aarch64",
    root: "/Users/ada/Library/Application Support/net.kormeda.hub/runtime",
    prepared: true,
    java: null,
    managedJava: false,
    freeBytes: 64 * 1_073_741_824,
    ramMb: 4096,
    installedVersion: null,
    ostraleProfileReady: false,
    managedOstraleReady: false,
    ...fields,
  };
}

export function sessionView(fields: Partial<SessionView> = {}): SessionView {
  return {
    revision: 1,
    phase: "running",
    pid: 4242,
    startedAtMs: Date.UTC(2026, 11, 20, 18, 0, 0),
    endedAtMs: null,
    durationMs: 1500,
    exitCode: null,
    ramMb: 4096,
    logPath: "/runtime/logs/session.log",
    output: "",
    error: null,
    game: false,
    ...fields,
  };
}

export function progress(fields: Partial<Progress> = {}): Progress {
  return { phase: "Stahuji knihovny", current: 3, total: 10, downloadedBytes: 0, fileName: "", remainingBytes: null, ...fields };
}

export const launchCheck: LaunchCheck = {
  minecraft: "1.21.1",
  fabric: "0.16.14",
  mainClass: "net.fabricmc.loader.impl.launch.knot.KnotClient",
  ramMb: 4096,
  javaVersion: "21.0.7",
  classpathEntries: 61,
  arm64NativeJars: 4,
  checkedAssets: 3911,
  jvmArgumentCount: 12,
  gameArgumentCount: 18,
  authenticationRequired: true,
};

export const javaProbe: ProcessProbe = {
  pid: 5151,
  exitCode: 0,
  success: true,
  timedOut: false,
  durationMs: 812,
  ramMb: 4096,
  logPath: "/runtime/logs/java-probe.log",
  output: 'openjdk version "21.0.7"',
};

export const releaseRecord = {
  installationEnabled: true,
  launchEnabled: true,
  release: { version: "1.0.4" },
  installedProfile: { minecraftVersion: "26.3", fabricVersion: "0.20.1" },
  managedOstrale: false,
};

/** A launcher state as its readers see it, with every operation a spy. */
export function launcherView(fields: Partial<LauncherState> = {}): LauncherState {
  return {
    status: null,
    server: { state: "unavailable" },
    release: emptyRelease,
    releaseOnline: false,
    installedProfile: false,
    managedOstrale: false,
    error: "",
    busy: false,
    session: null,
    sessionActive: false,
    sessionBusy: false,
    installing: false,
    progress: null,
    launchCheck: null,
    checkingLaunch: false,
    probe: null,
    probing: false,
    defaultGameServer: "play.kormeda.invalid:25001",
    play: vi.fn(async () => true),
    install: vi.fn(async () => {}),
    refresh: vi.fn(),
    prepare: vi.fn(async () => {}),
    saveRam: vi.fn(async () => {}),
    checkLaunch: vi.fn(async () => {}),
    probeJava: vi.fn(async () => {}),
    startSession: vi.fn(async () => {}),
    stopSession: vi.fn(async () => {}),
    ...fields,
  };
}
