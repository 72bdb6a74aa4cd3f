// The native side of the launcher as the browser suites script it: runtime status, installs that write progress,
// a game or JVM test session in the one session slot, the busy flag, the launch check and the Java probe.
// Pass `handlers` to openPage as shellOverrides; steer the state through the returned object.

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const MIB = 1_048_576;

const GAME_LOG = [
  "[main/INFO]: Loading Minecraft 26.3 with Fabric Loader 0.20.1",
  "[main/INFO]: Loading 8 mods",
  "[Render thread/INFO]: Setting user: Ada",
  "[Render thread/INFO]: Connecting to play.kormeda.invalid, 25001",
];

export function fakeRuntime({ heartbeatMs = 1_000, stepMs = 120, stopGraceMs = 8_000, probeMs = 300 } = {}) {
  const rt = {
    status: {
      os: "macos",
      arch: "aarch64",
      root: "/Users/ada/Library/Application Support/net.kormeda.hub/runtime",
      prepared: false,
      java: null,
      managedJava: false,
      freeBytes: 68_719_476_736,
      ramMb: 4096,
      installedVersion: null,
      ostraleProfileReady: false,
      managedOstraleReady: false,
    },
    progress: { phase: "", current: 0, total: 0, downloadedBytes: 0, fileName: "", remainingBytes: null },
    /** The release the next test-release install puts in place. */
    releaseVersion: "1.0.4",
    /** When set, the next install fails with this message. */
    installFailure: null,
    /** "success", "timeout" or "failure": how the next Java probe ends. */
    probeOutcome: "success",
    /** A game started from now on ignores the polite stop. */
    gameIgnoresStop: false,
    /** Who else holds the busy flag (a hub update, say); the commands refuse with their own busy text. */
    busyElsewhere: false,
    installedPacks: {},
    revision: 0,
    view: null,
    child: null,
    busy: false,
    stopping: null,
  };
  rt.view = emptyView();

  function emptyView() {
    return { revision: 0, phase: "idle", pid: null, startedAtMs: null, endedAtMs: null, durationMs: 0, exitCode: null, ramMb: null, logPath: null, output: "", error: null, game: false };
  }

  const isBusy = () => rt.busy || rt.busyElsewhere;
  const validRam = (ram) => Number.isInteger(ram) && ram >= 1024 && ram <= 8192 && ram % 512 === 0;

  async function installPhases(phases) {
    for (const { phase, files, bytesPerFile } of phases) {
      Object.assign(rt.progress, { phase, current: 0, total: files, fileName: "", remainingBytes: bytesPerFile ? files * bytesPerFile : null });
      for (let file = 1; file <= files; file += 1) {
        await sleep(stepMs);
        rt.progress.current = file;
        rt.progress.fileName = `${phase === "Stahuji knihovny" ? "libraries/net/fabricmc" : "assets/objects"}/${file.toString(16).padStart(2, "0")}/file-${file}.jar`;
        if (bytesPerFile) {
          rt.progress.downloadedBytes += bytesPerFile;
          rt.progress.remainingBytes -= bytesPerFile;
        }
      }
    }
    Object.assign(rt.progress, { fileName: "", remainingBytes: null });
  }

  const testReleasePhases = [
    { phase: "Stahuji knihovny", files: 12, bytesPerFile: 3 * MIB },
    { phase: "Stahuji assets", files: 16, bytesPerFile: 2 * MIB },
    { phase: "Ověřuji herní balíček", files: 0 },
  ];
  const ostralePhases = [
    { phase: "Stahuji KORMEDA 26.3", files: 14, bytesPerFile: 4 * MIB },
    { phase: "Ověřuji Javu", files: 0 },
  ];

  // ---- the session slot ----

  function beatLimit(child) {
    return child.fail ? 3 : 20;
  }

  /** The live view of the slot: reaps a test process that ended by itself. */
  function current() {
    const child = rt.child;
    if (!child) return rt.view;
    const elapsed = Date.now() - child.startedAt;
    const scaled = child.kind === "test" ? Math.round((elapsed * 1000) / heartbeatMs) : elapsed;
    if (child.kind === "test") {
      const beats = Math.min(beatLimit(child), Math.floor(elapsed / heartbeatMs));
      let output = "KORMEDA JVM session test started (not Minecraft)\n";
      for (let beat = 1; beat <= beats; beat += 1) output += `Heartbeat ${beat}\n`;
      const ended = beats === beatLimit(child);
      if (ended) output += child.fail ? "Intentional test failure\n" : "KORMEDA JVM session test completed\n";
      rt.view = { ...rt.view, durationMs: scaled, output };
      if (ended) return end(child.fail ? "failed" : "completed", child.fail ? 7 : 0);
    } else {
      const lines = Math.min(GAME_LOG.length, 1 + Math.floor(elapsed / 400));
      rt.view = { ...rt.view, durationMs: scaled, output: GAME_LOG.slice(0, lines).join("\n") + "\n" };
    }
    return rt.view;
  }

  function begin(kind, fail = false) {
    rt.revision += 1;
    rt.child = { kind, fail, startedAt: Date.now(), ignoresStop: kind === "game" && rt.gameIgnoresStop };
    rt.busy = true;
    rt.view = {
      revision: rt.revision,
      phase: "running",
      pid: kind === "game" ? 31337 : 4242,
      startedAtMs: Date.now(),
      endedAtMs: null,
      durationMs: 0,
      exitCode: null,
      ramMb: rt.status.ramMb,
      logPath: `${rt.status.root}/logs/${kind === "game" ? "game" : "session-test"}.log`,
      output: "",
      error: null,
      game: kind === "game",
    };
    return rt.view;
  }

  function end(phase, exitCode, output = rt.view.output) {
    rt.revision += 1;
    rt.view = { ...rt.view, revision: rt.revision, phase, exitCode, endedAtMs: Date.now(), output };
    rt.child = null;
    rt.busy = false;
    return rt.view;
  }

  const handlers = {
    runtime_status: () => ({ ...rt.status }),
    runtime_prepare: () => {
      rt.status.prepared = true;
      return { ...rt.status };
    },
    runtime_save_ram: ({ ramMb }) => {
      if (!Number.isInteger(ramMb) || ramMb < 1024 || ramMb > 32768 || ramMb % 512 !== 0) throw "RAM: 1024–32768 MiB, po 512 MiB.";
      rt.status.ramMb = ramMb;
      return { ...rt.status };
    },
    runtime_install: async () => {
      if (isBusy()) throw "Instalace již probíhá";
      rt.busy = true;
      rt.progress.downloadedBytes = 0;
      try {
        await installPhases(testReleasePhases.slice(0, rt.installFailure ? 1 : undefined));
        if (rt.installFailure) {
          Object.assign(rt.progress, { phase: "Instalace přerušena", total: 0 });
          throw rt.installFailure;
        }
        Object.assign(rt.status, { prepared: true, installedVersion: rt.releaseVersion, managedJava: true });
        rt.status.java = { path: `${rt.status.root}/java/java-21/Contents/Home/bin/java`, version: "21.0.7", source: "managed" };
        return { ...rt.status };
      } finally {
        rt.busy = false;
      }
    },
    runtime_install_progress: () => ({ ...rt.progress }),
    runtime_selected_version: ({ slug }) => rt.installedPacks[slug] ?? null,
    runtime_play: async ({ installedProfile = false, managedOstrale = false, serverSlug }) => {
      if (isBusy()) throw "Instalace, kontrola nebo herní relace již probíhá";
      rt.busy = true;
      try {
        if (serverSlug === undefined || serverSlug === "kormeda") {
          if (managedOstrale) {
            await installPhases(ostralePhases);
            rt.status.managedOstraleReady = true;
          } else if (!installedProfile) {
            if (serverSlug === "kormeda") throw "Kormeda runtime is unavailable";
            if (!rt.status.installedVersion) throw "Ověř nebo oprav herní balíček před spuštěním.";
          }
        } else {
          await installPhases(testReleasePhases.slice(0, 1));
          rt.installedPacks[serverSlug] = "2.3.0";
        }
      } catch (failure) {
        rt.busy = false;
        throw failure;
      }
      return begin("game");
    },
    runtime_launch_check: async () => {
      if (isBusy()) throw "Instalace nebo kontrola již probíhá";
      if (!rt.status.installedVersion) throw "Nejprve dokonči instalaci Minecraftu";
      await sleep(probeMs);
      return {
        minecraft: "1.21.1",
        fabric: "0.16.14",
        mainClass: "net.fabricmc.loader.impl.launch.knot.KnotClient",
        ramMb: rt.status.ramMb,
        javaVersion: "21.0.7",
        classpathEntries: 61,
        arm64NativeJars: 4,
        checkedAssets: 3911,
        jvmArgumentCount: 12,
        gameArgumentCount: 18,
        authenticationRequired: true,
      };
    },
    runtime_java_probe: async () => {
      if (isBusy()) throw "Instalace nebo kontrola již probíhá";
      if (!rt.status.installedVersion) throw "Nejprve dokonči instalaci Minecraftu";
      if (!validRam(rt.status.ramMb)) throw "Pro test nastav 1024–8192 MiB RAM po 512 MiB";
      rt.busy = true;
      try {
        await sleep(probeMs);
        const logPath = `${rt.status.root}/logs/java-probe.log`;
        const base = { pid: 5151, ramMb: rt.status.ramMb, logPath };
        if (rt.probeOutcome === "timeout") return { ...base, exitCode: null, success: false, timedOut: true, durationMs: 30_000, output: "" };
        if (rt.probeOutcome === "failure") {
          return { ...base, exitCode: 1, success: false, timedOut: false, durationMs: 240, output: "Error occurred during initialization of VM\nCould not reserve enough space for object heap\n" };
        }
        return { ...base, exitCode: 0, success: true, timedOut: false, durationMs: 812, output: 'VM settings:\n    Max. Heap Size: 4.00G\nopenjdk version "21.0.7" 2025-04-15 LTS\n' };
      } finally {
        rt.busy = false;
      }
    },
    runtime_session_start: ({ fail }) => {
      if (typeof fail !== "boolean") throw "missing field `fail`";
      current();
      if (rt.child) throw "Testovací relace již běží";
      if (isBusy()) throw "Instalace, kontrola nebo relace již probíhá";
      if (!rt.status.installedVersion) throw "Nejprve dokonči instalaci";
      if (!validRam(rt.status.ramMb)) throw "Neplatná uložená RAM";
      return begin("test", fail);
    },
    runtime_session_status: async () => {
      // While a stop waits for the game, the slot is held and status waits too.
      if (rt.stopping) await rt.stopping;
      return current();
    },
    runtime_session_stop: async () => {
      current();
      const child = rt.child;
      if (!child) return rt.view;
      if (child.kind === "test") return end("stopped", null);
      let release;
      rt.stopping = new Promise((resolve) => (release = resolve));
      try {
        if (child.ignoresStop) {
          await sleep(stopGraceMs);
          throw "Hra dosud neskončila. Ukonči ji v Minecraftu.";
        }
        await sleep(300);
        return end("stopped", null);
      } finally {
        rt.stopping = null;
        release();
      }
    },
  };

  rt.handlers = handlers;
  return rt;
}
