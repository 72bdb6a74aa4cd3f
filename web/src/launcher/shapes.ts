// The launcher's records as the native side answers them.

export interface JavaInfo {
  path: string;
  version: string | null;
  source: string;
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

export interface Progress {
  phase: string;
  current: number;
  total: number;
  downloadedBytes: number;
  fileName: string;
  remainingBytes: number | null;
}

export type SessionPhase = "idle" | "running" | "completed" | "failed" | "stopped" | "timedOut";

export interface SessionView {
  revision: number;
  phase: SessionPhase | string;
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

export interface PlayArguments {
  session: string;
  installedProfile: boolean;
  managedOstrale: boolean;
  serverSlug?: string;
}
