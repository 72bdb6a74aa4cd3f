// The page's one holder of the launcher's data and its only sender of launcher commands.
import { useEffect, useState, useSyncExternalStore } from "react";
import { useHubToken } from "../auth/contexts";
import { defaultGameServer, ostraleFabricLoader, ostraleGameVersion } from "../config";
import { failureText, isDesktop } from "../native/bridge";
import {
  runtimeInstall,
  runtimeInstallProgress,
  runtimeJavaProbe,
  runtimeLaunchCheck,
  runtimePlay,
  runtimePrepare,
  runtimeSaveRam,
  runtimeSessionStart,
  runtimeSessionStatus,
  runtimeSessionStop,
  runtimeStatus,
  type LaunchCheck,
  type ProcessProbe,
  type Progress,
  type RuntimeStatus,
  type SessionView,
} from "../native/commands";
import { gameServerRequest, releaseRecordRequest } from "./requests";
import { sameData } from "../sameData";

export const OSTRALE_MINECRAFT = ostraleGameVersion;
export const OSTRALE_FABRIC = ostraleFabricLoader;

export const SESSION_POLL_MS = 500;
export const PROGRESS_POLL_MS = 500;
export const SERVER_POLL_MS = 10_000;
export const RELEASE_POLL_MS = 15_000;

/** Core API answers are kept as they come; readers pick the fields they show. */
export type ReleaseRecord = Record<string, unknown>;
export type GameServerStatus = Record<string, unknown>;

export const emptyRelease: ReleaseRecord = { release: null, installationEnabled: false, launchEnabled: false };
const unavailableServer: GameServerStatus = { state: "unavailable" };

export interface ProgressWithSpeed extends Progress {
  /** Bytes per second between this answer and the one before it. */
  speed: number;
}

export interface LauncherValues {
  status: RuntimeStatus | null;
  server: GameServerStatus;
  release: ReleaseRecord;
  releaseOnline: boolean;
  installedProfile: boolean;
  managedOstrale: boolean;
  error: string;
  busy: boolean;
  session: SessionView | null;
  sessionActive: boolean;
  sessionBusy: boolean;
  installing: boolean;
  progress: ProgressWithSpeed | null;
  launchCheck: LaunchCheck | null;
  checkingLaunch: boolean;
  probe: ProcessProbe | null;
  probing: boolean;
  defaultGameServer: string;
}

export interface LauncherOperations {
  /** True when the game started; false on a failure or while another launcher command runs. */
  play(serverSlug?: string): Promise<boolean>;
  install(): Promise<void>;
  refresh(): void;
  prepare(): Promise<void>;
  saveRam(ramMb: number): Promise<void>;
  checkLaunch(): Promise<void>;
  probeJava(): Promise<void>;
  startSession(fail?: boolean): Promise<void>;
  stopSession(): Promise<void>;
}

export type LauncherState = LauncherValues & LauncherOperations;

interface Held {
  status: RuntimeStatus | null;
  server: GameServerStatus;
  release: ReleaseRecord;
  releaseOnline: boolean;
  error: string;
  session: SessionView | null;
  sessionBusy: boolean;
  taskBusy: boolean;
  installing: boolean;
  progress: ProgressWithSpeed | null;
  launchCheck: LaunchCheck | null;
  checkingLaunch: boolean;
  probe: ProcessProbe | null;
  probing: boolean;
}

const initial: Held = {
  status: null,
  server: unavailableServer,
  release: emptyRelease,
  releaseOnline: false,
  error: "",
  session: null,
  sessionBusy: false,
  taskBusy: false,
  installing: false,
  progress: null,
  launchCheck: null,
  checkingLaunch: false,
  probe: null,
  probing: false,
};

function child(record: unknown, key: string): Record<string, unknown> | undefined {
  if (!record || typeof record !== "object") return undefined;
  const value = (record as Record<string, unknown>)[key];
  return value && typeof value === "object" ? (value as Record<string, unknown>) : undefined;
}

/** The `version` inside the release record's `release`, when it is a text. */
export function releasedVersion(release: ReleaseRecord): string | null {
  const version = child(release, "release")?.version;
  return typeof version === "string" ? version : null;
}

/** The release record's `installedProfile`, when it has one. */
export function offeredProfile(release: ReleaseRecord): Record<string, unknown> | undefined {
  return child(release, "installedProfile");
}

function derive(held: Held): LauncherValues {
  const profile = offeredProfile(held.release);
  const installedProfile =
    held.status?.ostraleProfileReady === true &&
    profile?.minecraftVersion === OSTRALE_MINECRAFT &&
    profile?.fabricVersion === OSTRALE_FABRIC;
  const sessionActive = held.session?.phase === "running";
  return {
    status: held.status,
    server: held.server,
    release: held.release,
    releaseOnline: held.releaseOnline,
    installedProfile,
    managedOstrale: held.release?.managedOstrale === true,
    error: held.error,
    busy: held.taskBusy || sessionActive || held.sessionBusy,
    session: held.session,
    sessionActive,
    sessionBusy: held.sessionBusy,
    installing: held.installing,
    progress: held.progress,
    launchCheck: held.launchCheck,
    checkingLaunch: held.checkingLaunch,
    probe: held.probe,
    probing: held.probing,
    defaultGameServer,
  };
}

type RuntimeCommand = { kind: "status" | "prepare" | "install" } | { kind: "saveRam"; ramMb: number };

function sendRuntime(command: RuntimeCommand): Promise<RuntimeStatus> {
  switch (command.kind) {
    case "status":
      return runtimeStatus();
    case "prepare":
      return runtimePrepare();
    case "install":
      return runtimeInstall();
    case "saveRam":
      return runtimeSaveRam(command.ramMb);
  }
}

export interface LauncherStoreOptions {
  /** Monotonic milliseconds, read when a progress answer arrives. */
  now?: () => number;
}

/**
 * Holds the launcher's values, runs its pollers between `start` and `stop`, and offers the operations.
 * One launcher command runs at a time: a second one while `commandGuard` is set is dropped.
 */
export class LauncherStore {
  private held: Held = initial;
  private view: LauncherState;
  private readonly listeners = new Set<() => void>();
  private readonly now: () => number;
  private commandGuard = false;
  private hubToken = "";
  private running = false;
  /** Grows at every start and stop, so answers of an earlier run are recognised and dropped. */
  private generation = 0;
  private timers: ReturnType<typeof setInterval>[] = [];
  private sessionPollOf: number | null = null;
  private progressTimer: ReturnType<typeof setInterval> | undefined;
  private progressPeriod = 0;
  private lastProgress: { bytes: number; time: number } | null = null;

  constructor(options: LauncherStoreOptions = {}) {
    this.now = options.now ?? (() => performance.now());
    this.view = this.buildView();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getView = (): LauncherState => this.view;

  setHubToken(token: string): void {
    this.hubToken = token;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.generation += 1;
    if (isDesktop()) {
      this.pollSession();
      this.every(SESSION_POLL_MS, this.pollSession);
    }
    this.fetchServer();
    this.every(SERVER_POLL_MS, this.fetchServer);
    void this.runRuntime({ kind: "status" });
    this.fetchRelease();
    this.every(RELEASE_POLL_MS, this.fetchRelease);
    if (this.held.installing) this.startProgress();
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.generation += 1;
    for (const timer of this.timers) clearInterval(timer);
    this.timers = [];
    this.stopProgress();
  }

  // ---- operations ----

  play = (serverSlug?: string): Promise<boolean> => {
    const { installedProfile, managedOstrale } = this.view;
    const installs = managedOstrale || serverSlug !== undefined;
    return this.exclusive(
      { sessionBusy: true, ...(installs ? { progress: null, installing: true } : {}) },
      { sessionBusy: false, ...(installs ? { installing: false } : {}) },
      async () => {
        const args = {
          session: this.hubToken,
          installedProfile,
          managedOstrale,
          ...(serverSlug !== undefined ? { serverSlug } : {}),
        };
        this.acceptSnapshot(await runtimePlay(args));
        // The launch may have installed or updated the hub-managed edition.
        if (managedOstrale) this.set({ status: await runtimeStatus() });
      },
    );
  };

  install = (): Promise<void> => this.runRuntime({ kind: "install" });

  refresh = (): void => {
    void this.runRuntime({ kind: "status" });
    this.fetchRelease();
  };

  prepare = (): Promise<void> => this.runRuntime({ kind: "prepare" });

  saveRam = (ramMb: number): Promise<void> => this.runRuntime({ kind: "saveRam", ramMb });

  checkLaunch = async (): Promise<void> => {
    await this.exclusive(
      { taskBusy: true, checkingLaunch: true, launchCheck: null, probe: null },
      { taskBusy: false, checkingLaunch: false },
      async () => this.set({ launchCheck: await runtimeLaunchCheck() }),
    );
  };

  probeJava = async (): Promise<void> => {
    await this.exclusive({ taskBusy: true, probing: true, probe: null }, { taskBusy: false, probing: false }, async () =>
      this.set({ probe: await runtimeJavaProbe() }),
    );
  };

  startSession = (fail = false): Promise<void> => this.runSession(() => runtimeSessionStart(fail));

  stopSession = (): Promise<void> => this.runSession(() => runtimeSessionStop());

  // ---- internals ----

  /**
   * Runs one command while no other runs (a call meanwhile does nothing and answers false): `busy` holds while it
   * runs, `done` after it. A failure becomes the error text, after which `recover` may read what it left.
   */
  private async exclusive(busy: Partial<Held>, done: Partial<Held>, work: () => Promise<void>, recover?: () => Promise<void>): Promise<boolean> {
    if (this.commandGuard) return false;
    this.commandGuard = true;
    this.set({ ...busy, error: "" });
    try {
      await work();
      return true;
    } catch (failure) {
      this.set({ error: failureText(failure) });
      await recover?.();
      return false;
    } finally {
      this.commandGuard = false;
      this.set(done);
    }
  }

  private async runSession(send: () => Promise<SessionView>): Promise<void> {
    await this.exclusive({ sessionBusy: true }, { sessionBusy: false }, async () => this.acceptSnapshot(await send()));
  }

  private async runRuntime(command: RuntimeCommand): Promise<void> {
    const install = command.kind === "install";
    await this.exclusive(
      { taskBusy: true, launchCheck: null, probe: null, ...(install ? { progress: null, installing: true } : {}) },
      { taskBusy: false, ...(install ? { installing: false } : {}) },
      async () => this.set({ status: await sendRuntime(command) }),
      install && isDesktop() ? () => this.rereadStatus() : undefined,
    );
  }

  /** After a failed install the status shows what it left; the install's own text stays the error. */
  private async rereadStatus(): Promise<void> {
    try {
      this.set({ status: await runtimeStatus() });
    } catch {
      // nothing newer to show
    }
  }

  /** A lower revision never replaces the held snapshot; the same revision does. */
  private acceptSnapshot(next: SessionView): void {
    const held = this.held.session;
    if (!held || next.revision >= held.revision) this.set({ session: next });
  }

  private every(ms: number, run: () => void): void {
    this.timers.push(setInterval(run, ms));
  }

  private pollSession = (): void => {
    const generation = this.generation;
    if (this.sessionPollOf === generation) return;
    this.sessionPollOf = generation;
    runtimeSessionStatus()
      .then(
        (view) => {
          if (generation === this.generation) this.acceptSnapshot(view);
        },
        () => {},
      )
      .finally(() => {
        if (this.sessionPollOf === generation) this.sessionPollOf = null;
      });
  };

  private fetchServer = (): void => {
    const generation = this.generation;
    gameServerRequest().then(
      (server) => {
        if (generation === this.generation) this.set({ server });
      },
      () => {
        if (generation === this.generation) this.set({ server: unavailableServer });
      },
    );
  };

  private fetchRelease = (): void => {
    const generation = this.generation;
    releaseRecordRequest().then(
      (release) => {
        if (generation === this.generation) this.set({ release, releaseOnline: true });
      },
      () => {
        if (generation === this.generation) this.set({ release: emptyRelease, releaseOnline: false });
      },
    );
  };

  private startProgress(): void {
    this.stopProgress();
    this.progressPeriod += 1;
    this.lastProgress = null;
    this.pollProgress();
    this.progressTimer = setInterval(this.pollProgress, PROGRESS_POLL_MS);
  }

  private stopProgress(): void {
    if (this.progressTimer !== undefined) clearInterval(this.progressTimer);
    this.progressTimer = undefined;
    this.progressPeriod += 1;
  }

  private pollProgress = (): void => {
    if (!isDesktop()) return;
    const period = this.progressPeriod;
    runtimeInstallProgress().then(
      (answer) => {
        if (period !== this.progressPeriod) return;
        const now = this.now();
        const last = this.lastProgress;
        const speed = last ? Math.max(0, ((answer.downloadedBytes - last.bytes) * 1000) / Math.max(1, now - last.time)) : 0;
        this.lastProgress = { bytes: answer.downloadedBytes, time: now };
        this.set({ progress: { ...answer, speed } });
      },
      () => {},
    );
  };

  /** Takes the changed values; values equal to the held ones keep the held ones, and no change notifies nobody. */
  private set(change: Partial<Held>): void {
    const changed = (Object.keys(change) as (keyof Held)[]).filter((key) => !sameData(this.held[key], change[key]));
    if (changed.length === 0) return;
    const wasInstalling = this.held.installing;
    const next: Record<string, unknown> = { ...this.held };
    for (const key of changed) next[key] = change[key];
    this.held = next as unknown as Held;
    if (this.held.installing !== wasInstalling) {
      if (this.held.installing && this.running) this.startProgress();
      if (!this.held.installing) this.stopProgress();
    }
    this.view = this.buildView();
    for (const listener of this.listeners) listener();
  }

  private buildView(): LauncherState {
    return {
      ...derive(this.held),
      play: this.play,
      install: this.install,
      refresh: this.refresh,
      prepare: this.prepare,
      saveRam: this.saveRam,
      checkLaunch: this.checkLaunch,
      probeJava: this.probeJava,
      startSession: this.startSession,
      stopSession: this.stopSession,
    };
  }
}

/** Creates the main view's launcher state; its pollers run while the calling component is shown. */
export function useLauncherState(): LauncherState {
  const token = useHubToken();
  const [store] = useState(() => new LauncherStore());
  store.setHubToken(token);
  useEffect(() => {
    store.start();
    return () => store.stop();
  }, [store]);
  return useSyncExternalStore(store.subscribe, store.getView);
}
