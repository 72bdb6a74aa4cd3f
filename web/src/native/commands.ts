// The program's seventeen commands with their argument and answer shapes. The rest of the page calls these
// functions and never names a command itself.
import { invokeCommand, invokeDesktopCommand } from "./bridge";

/** Rejection messages that the page matches literally instead of showing them. */
export const RUNTIME_BUSY = "runtime_busy";
export const UPDATE_CHANGED = "update_changed";

/** The install progress record. */
export interface Progress {
  phase: string;
  current: number;
  total: number;
  downloadedBytes: number;
  fileName: string;
  remainingBytes: number | null;
}

export interface JavaInfo {
  path: string;
  version: string | null;
  source: "managed" | "JAVA_HOME" | "macOS" | "PATH";
}

export interface RuntimeStatus {
  os: string;
  arch: string;
  root: string;
  prepared: boolean;
  java: JavaInfo | null;
  managedJava: boolean;
  freeBytes: number | null;
  ramMb: number;
  installedVersion: string | null;
  ostraleProfileReady: boolean;
  managedOstraleReady: boolean;
}

export type SessionPhase = "idle" | "running" | "completed" | "failed" | "stopped" | "timedOut";

/** The session slot: a game started by Play, or a JVM test session. */
export interface SessionView {
  revision: number;
  phase: SessionPhase;
  pid: number | null;
  startedAtMs: number | null;
  endedAtMs: number | null;
  durationMs: number;
  exitCode: number | null;
  ramMb: number | null;
  logPath: string | null;
  output: string;
  error: string | null;
  game: boolean;
}

export interface LaunchCheck {
  minecraft: string;
  fabric: string;
  mainClass: string;
  ramMb: number;
  javaVersion: string;
  classpathEntries: number;
  arm64NativeJars: number;
  checkedAssets: number;
  jvmArgumentCount: number;
  gameArgumentCount: number;
  authenticationRequired: boolean;
}

export interface ProcessProbe {
  pid: number;
  exitCode: number | null;
  success: boolean;
  timedOut: boolean;
  durationMs: number;
  ramMb: number;
  logPath: string;
  output: string;
}

export interface PlayArgs {
  /** The hub token. */
  session: string;
  installedProfile?: boolean;
  managedOstrale?: boolean;
  serverSlug?: string;
}

type NoArgs = Record<string, never>;

/** Argument object and answer of every command, by the name the dispatcher matches. */
export interface CommandShapes {
  load_hub_session: { args: NoArgs; answer: string | null };
  save_hub_session: { args: { token: string | null }; answer: null };
  forget_hub_session: { args: { token: string }; answer: null };
  check_hub_update: { args: NoArgs; answer: string | null };
  install_hub_update: { args: { expectedVersion: string }; answer: null };
  runtime_status: { args: NoArgs; answer: RuntimeStatus };
  runtime_prepare: { args: NoArgs; answer: RuntimeStatus };
  runtime_install: { args: NoArgs; answer: RuntimeStatus };
  runtime_install_progress: { args: NoArgs; answer: Progress };
  runtime_save_ram: { args: { ramMb: number }; answer: RuntimeStatus };
  runtime_selected_version: { args: { slug: string }; answer: string | null };
  runtime_play: { args: PlayArgs; answer: SessionView };
  runtime_java_probe: { args: NoArgs; answer: ProcessProbe };
  runtime_launch_check: { args: NoArgs; answer: LaunchCheck };
  runtime_session_start: { args: { fail: boolean }; answer: SessionView };
  runtime_session_status: { args: NoArgs; answer: SessionView };
  runtime_session_stop: { args: NoArgs; answer: SessionView };
}

export type CommandName = keyof CommandShapes;
type Args<N extends CommandName> = CommandShapes[N]["args"];
type Answer<N extends CommandName> = CommandShapes[N]["answer"];

function call<N extends CommandName>(name: N, args?: Args<N>): Promise<Answer<N>> {
  return invokeCommand<Answer<N>>(name, { ...args });
}

function callOnDesktop<N extends CommandName>(name: N, args?: Args<N>): Promise<Answer<N>> {
  return invokeDesktopCommand<Answer<N>>(name, { ...args });
}

// ---- hub session and self-update: callers test the desktop flag first ----

/** The stored hub token, or null when none (or a malformed one) is stored. */
export function loadHubSession(): Promise<string | null> {
  return call("load_hub_session");
}

/** Stores the token; null removes what is stored. */
export function saveHubSession(token: string | null): Promise<null> {
  return call("save_hub_session", { token });
}

/** Removes the stored token only when it is this one. */
export function forgetHubSession(token: string): Promise<null> {
  return call("forget_hub_session", { token });
}

/** The version of the offered hub update, or null. */
export function checkHubUpdate(): Promise<string | null> {
  return call("check_hub_update");
}

/** Installs the update the user saw and restarts; rejects with RUNTIME_BUSY or UPDATE_CHANGED among others. */
export function installHubUpdate(expectedVersion: string): Promise<null> {
  return call("install_hub_update", { expectedVersion });
}

// ---- launcher: refused at once outside the desktop window ----

export function runtimeStatus(): Promise<RuntimeStatus> {
  return callOnDesktop("runtime_status");
}

export function runtimePrepare(): Promise<RuntimeStatus> {
  return callOnDesktop("runtime_prepare");
}

export function runtimeInstall(): Promise<RuntimeStatus> {
  return callOnDesktop("runtime_install");
}

export function runtimeSaveRam(ramMb: number): Promise<RuntimeStatus> {
  return callOnDesktop("runtime_save_ram", { ramMb });
}

export function runtimePlay(args: PlayArgs): Promise<SessionView> {
  return callOnDesktop("runtime_play", args);
}

export function runtimeJavaProbe(): Promise<ProcessProbe> {
  return callOnDesktop("runtime_java_probe");
}

export function runtimeLaunchCheck(): Promise<LaunchCheck> {
  return callOnDesktop("runtime_launch_check");
}

export function runtimeSessionStart(fail: boolean): Promise<SessionView> {
  return callOnDesktop("runtime_session_start", { fail });
}

export function runtimeSessionStop(): Promise<SessionView> {
  return callOnDesktop("runtime_session_stop");
}

// ---- polled or asked only in the desktop window: callers test the desktop flag first ----

export function runtimeSessionStatus(): Promise<SessionView> {
  return call("runtime_session_status");
}

export function runtimeInstallProgress(): Promise<Progress> {
  return call("runtime_install_progress");
}

/** The pack version installed for a partner server, or null. */
export function runtimeSelectedVersion(slug: string): Promise<string | null> {
  return call("runtime_selected_version", { slug });
}
