import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LanguageState } from "../src/i18n/LanguageState";
import { LANGUAGE_STORAGE_KEY } from "../src/i18n/languages";
import { GameSettingsPanel, validMemory } from "../src/launcher/GameSettingsPanel";
import { DownloadManagerPanel, InstallProgressView } from "../src/launcher/InstallProgressView";
import type { LauncherState } from "../src/launcher/LauncherState";
import type { SessionPhase } from "../src/native/commands";
import { PartnerPlayBlock, PlayBlock, type PartnerServer } from "../src/launcher/PlayBlock";
import { javaProbe, launchCheck, launcherView, progress, releaseRecord, runtimeStatus, sessionView } from "./launcherFakes";

function inLanguage(node: React.ReactNode, language = "en-GB") {
  window.localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  return render(<LanguageState>{node}</LanguageState>);
}

const playButton = () => screen.getAllByRole("button")[0] as HTMLButtonElement;
const iconOf = (button: HTMLElement) => button.querySelector("svg")?.getAttribute("class") ?? "";

const online = { releaseOnline: true, release: releaseRecord };
const installedAt = (installedVersion: string | null) => ({ status: runtimeStatus({ installedVersion }) });

describe("Play block", () => {
  it.each([
    { name: "nothing held yet", state: {}, label: "Install", icon: "download", disabled: true },
    { name: "nothing installed", state: { ...online, ...installedAt(null) }, label: "Install", icon: "download", disabled: false },
    { name: "older test release", state: { ...online, ...installedAt("1.0.3") }, label: "Update", icon: "refresh-cw", disabled: false },
    { name: "current test release", state: { ...online, ...installedAt("1.0.4") }, label: "Play", icon: "play", disabled: false },
    { name: "installed, nothing released", state: { releaseOnline: true, release: { ...releaseRecord, release: null }, ...installedAt("1.0.4") }, label: "Play", icon: "play", disabled: false },
    { name: "launch disabled", state: { releaseOnline: true, release: { ...releaseRecord, launchEnabled: false }, ...installedAt("1.0.4") }, label: "Play", icon: "play", disabled: true },
    { name: "installation disabled", state: { releaseOnline: true, release: { ...releaseRecord, installationEnabled: false }, ...installedAt(null) }, label: "Install", icon: "download", disabled: true },
    { name: "another platform", state: { ...online, status: runtimeStatus({ arch: "x86_64" }) }, label: "Install", icon: "download", disabled: true },
    { name: "managed edition offered, nothing installed", state: { ...online, managedOstrale: true, ...installedAt(null) }, label: "Play", icon: "play", disabled: false },
    { name: "prepared profile, older test release", state: { ...online, installedProfile: true, ...installedAt("1.0.3") }, label: "Play", icon: "play", disabled: false },
    { name: "Core API unreachable", state: { ...installedAt("1.0.4") }, label: "Play", icon: "play", disabled: true },
    { name: "installing an update", state: { ...online, ...installedAt("1.0.3"), installing: true, busy: true }, label: "Updating…", icon: "refresh-cw", disabled: true },
    { name: "a managed launch that installs", state: { ...online, managedOstrale: true, installing: true, sessionBusy: true, busy: true }, label: "Installing…", icon: "play", disabled: true },
    { name: "a launch", state: { ...online, ...installedAt("1.0.4"), sessionBusy: true, busy: true }, label: "Launching…", icon: "play", disabled: true },
    { name: "a check", state: { ...online, ...installedAt("1.0.4"), busy: true }, label: "Checking…", icon: "play", disabled: true },
    { name: "a running game", state: { ...online, ...installedAt("1.0.4"), session: sessionView({ game: true }), sessionActive: true, busy: true }, label: "Minecraft is running", icon: "play", disabled: true },
    { name: "a JVM test session", state: { ...online, ...installedAt("1.0.4"), session: sessionView(), sessionActive: true, busy: true, installing: true }, label: "JVM test is running", icon: "play", disabled: true },
  ])("$name: $label", ({ state, label, icon, disabled }) => {
    inLanguage(<PlayBlock launcher={launcherView(state as Partial<LauncherState>)} />);
    expect(playButton().textContent).toBe(label);
    expect(iconOf(playButton())).toContain(`lucide-${icon}`);
    expect(playButton().disabled).toBe(disabled);
    expect(playButton().className).toBe("primary-button play-button");
  });

  it("runs the play action in mode play and install otherwise; without an action Play has no slug", () => {
    const onPlay = vi.fn();
    const playing = launcherView({ ...online, ...installedAt("1.0.4") });
    const { unmount } = inLanguage(<PlayBlock launcher={playing} onPlay={onPlay} />);
    fireEvent.click(playButton());
    expect(onPlay).toHaveBeenCalledOnce();
    expect(playing.play).not.toHaveBeenCalled();
    unmount();

    inLanguage(<PlayBlock launcher={playing} />);
    fireEvent.click(playButton());
    expect(playing.play).toHaveBeenCalledWith();
    screen.getByRole("button").remove();

    const updating = launcherView({ ...online, ...installedAt("1.0.3") });
    inLanguage(<PlayBlock launcher={updating} onPlay={onPlay} />);
    fireEvent.click(screen.getByRole("button", { name: "Update" }));
    expect(updating.install).toHaveBeenCalledOnce();
    expect(onPlay).toHaveBeenCalledOnce();
  });

  it.each([
    { server: { state: "online", onlinePlayers: 12, maxPlayers: 100 }, text: "Server online · 12/100 players online · play.kormeda.invalid:25001", language: "en-GB" },
    { server: { state: "online", onlinePlayers: 0, maxPlayers: 20 }, text: "Server online · 0/20 hráči online · play.kormeda.invalid:25001", language: "cs-CZ" },
    { server: { state: "offline" }, text: "Server offline", language: "en-GB" },
    { server: { state: "maintenance" }, text: "Server status unavailable", language: "en-GB" },
    { server: { state: "unavailable" }, text: "Stav serveru není dostupný", language: "cs-CZ" },
  ])("status line for $server.state in $language", ({ server, text, language }) => {
    const { container } = inLanguage(<PlayBlock launcher={launcherView({ server })} />, language);
    const line = container.querySelector(".server-status");
    expect(line?.textContent).toBe(text);
    if (server.state === "online") expect(line?.querySelector("code")?.textContent).toBe("play.kormeda.invalid:25001");
  });

  it.each([
    { name: "release record unreachable", state: {}, notes: ["Game package could not be verified."] },
    { name: "profile offered but not prepared", state: { ...online, ...installedAt("1.0.4") }, notes: ["Prepare the KORMEDA 26.3 profile in Minecraft Launcher."] },
    { name: "managed edition offered", state: { ...online, managedOstrale: true, ...installedAt("1.0.4") }, notes: [] },
    { name: "prepared profile", state: { ...online, installedProfile: true, status: runtimeStatus({ ostraleProfileReady: true }) }, notes: ["KORMEDA 26.3 · Fabric 0.20.1"] },
    { name: "managed edition ready, launch disabled", state: { releaseOnline: true, release: { ...releaseRecord, launchEnabled: false }, managedOstrale: true, status: runtimeStatus({ managedOstraleReady: true }) }, notes: ["KORMEDA 26.3 · Fabric 0.20.1", "Launching from Hub is disabled."] },
  ])("notes: $name", ({ state, notes }) => {
    const { container } = inLanguage(<PlayBlock launcher={launcherView(state as Partial<LauncherState>)} />);
    expect([...container.querySelectorAll(".play-note")].map((note) => note.textContent)).toEqual(notes);
  });
});

const partner: PartnerServer = {
  slug: "iron-foundry",
  playable: true,
  maintenance: false,
  status: { state: "online" },
  host: "foundry.test",
  port: 25570,
  minecraftVersion: "1.21.1",
  loader: "fabric",
  loaderVersion: "0.16.14",
  releaseVersion: "2.3.0",
};

describe("partner Play block", () => {
  const renderPartner = (state: Partial<LauncherState>, server: Partial<PartnerServer> = {}, pack = { version: null as string | null, arrived: false }) => {
    const launcher = launcherView(state);
    const catalog = { played: vi.fn() };
    const view = inLanguage(
      <PartnerPlayBlock launcher={launcher} server={{ ...partner, ...server }} catalog={catalog} installedPack={pack} statusBadge={<span>Online</span>} />,
    );
    return { launcher, catalog, ...view };
  };

  it.each([
    { name: "idle", state: {}, server: {}, label: "Play", disabled: false },
    { name: "installing while a session runs", state: { installing: true, sessionActive: true, busy: true }, server: {}, label: "Installing…", disabled: true },
    { name: "a JVM test session", state: { session: sessionView(), sessionActive: true, busy: true }, server: {}, label: "Minecraft is running", disabled: true },
    { name: "a launch without install", state: { sessionBusy: true, busy: true }, server: {}, label: "Play", disabled: true },
    { name: "not playable", state: {}, server: { playable: false }, label: "Play", disabled: true },
    { name: "maintenance", state: {}, server: { maintenance: true }, label: "Play", disabled: true },
    { name: "offline", state: {}, server: { status: { state: "offline" } }, label: "Play", disabled: true },
  ])("$name: $label", ({ state, server, label, disabled }) => {
    renderPartner(state as Partial<LauncherState>, server);
    expect(playButton().textContent).toBe(label);
    expect(playButton().disabled).toBe(disabled);
    expect(playButton().querySelector("svg")).toBeNull();
  });

  it("plays the server's slug and records it as played only when the launch started", async () => {
    const { launcher, catalog } = renderPartner({});
    fireEvent.click(playButton());
    await vi.waitFor(() => expect(catalog.played).toHaveBeenCalledWith("iron-foundry"));
    expect(launcher.play).toHaveBeenCalledWith("iron-foundry");
    screen.getByRole("button").remove();

    const refused = renderPartner({ play: vi.fn(async () => false) });
    fireEvent.click(screen.getAllByRole("button").at(-1)!);
    await vi.waitFor(() => expect(refused.launcher.play).toHaveBeenCalled());
    expect(refused.catalog.played).not.toHaveBeenCalled();
  });

  it.each([
    { pack: { version: "2.3.0", arrived: true }, server: {}, note: null },
    { pack: { version: "2.2.0", arrived: true }, server: {}, note: "Update available" },
    { pack: { version: null, arrived: true }, server: {}, note: "Ready to install" },
    { pack: { version: null, arrived: false }, server: {}, note: null },
    { pack: { version: null, arrived: true }, server: { releaseVersion: "" }, note: null },
  ])("pack $pack.version (arrived $pack.arrived) against release $server.releaseVersion: $note", ({ pack, server, note }) => {
    const { container } = renderPartner({}, server, pack);
    const notes = [...container.querySelectorAll(".play-note")].map((line) => line.textContent);
    expect(notes[0]).toBe(server.releaseVersion === "" ? "Minecraft 1.21.1 · fabric 0.16.14" : "Minecraft 1.21.1 · fabric 0.16.14 · 2.3.0");
    expect(notes.slice(1)).toEqual(note ? [note] : []);
    expect(container.querySelector(".server-status")?.textContent).toBe("Online · foundry.test:25570");
  });

  it("an unplayable server says its package could not be verified", () => {
    renderPartner({}, { playable: false, loader: "", releaseVersion: "" });
    expect(screen.getByText("Game package could not be verified.").tagName).toBe("P");
    expect(screen.getByText("Minecraft 1.21.1")).toBeTruthy();
  });
});

describe("install progress view", () => {
  it.each([
    {
      name: "counted phase with remaining bytes",
      value: { ...progress({ phase: "Stahuji assets", current: 120, total: 400, downloadedBytes: 52_428_800, remainingBytes: 104_857_600, fileName: "objects/ab/abcdef" }), speed: 3_145_728 },
      line: "Stahuji assets 120/400",
      amounts: "50.0 MiB · 3.0 MiB/s  · 100.0 MiB · 34 s",
      bar: [120, 400],
      files: "280 Files remaining",
    },
    {
      name: "remaining known but nothing moves",
      value: { ...progress({ downloadedBytes: 0, remainingBytes: 1_048_576 }), speed: 0 },
      line: "Stahuji knihovny 3/10",
      amounts: "0.0 MiB · 0.0 MiB/s  · 1.0 MiB · —",
      bar: [3, 10],
      files: "7 Files remaining",
    },
    {
      name: "phase without steps",
      value: { ...progress({ phase: "Ověřuji Javu", current: 0, total: 0, downloadedBytes: 1_572_864 }), speed: 0 },
      line: "Ověřuji Javu",
      amounts: "1.5 MiB · 0.0 MiB/s ",
      bar: [0, 1],
      files: null,
    },
    { name: "no answer yet", value: null, line: "Preparing…", amounts: "0.0 MiB · 0.0 MiB/s ", bar: [0, 1], files: null },
  ])("$name", ({ value, line, amounts, bar, files }) => {
    inLanguage(<InstallProgressView launcher={launcherView({ installing: true, progress: value })} />);
    const block = screen.getByRole("status");
    expect(block.firstElementChild?.textContent).toBe(line);
    const meter = within(block).getByLabelText("Progress") as HTMLProgressElement;
    expect([meter.value, meter.max]).toEqual(bar);
    const smalls = [...block.querySelectorAll("small")].map((small) => small.textContent);
    expect(smalls[0]).toBe(amounts);
    expect(smalls.includes(files ?? "")).toBe(files !== null);
    if (value?.fileName) expect(smalls).toContain(value.fileName);
  });

  it("keeps the error after installing ended and shows markup in it as text", () => {
    const error = "<b>Instalace přerušena</b>";
    const { container } = inLanguage(<InstallProgressView launcher={launcherView({ installing: false, error, progress: { ...progress(), speed: 0 } })} />);
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe(error);
    expect(container.querySelector("b")).toBeNull();
  });

  it("the download manager appears only while installing", () => {
    const { rerender } = inLanguage(<DownloadManagerPanel launcher={launcherView({ installing: false })} />);
    expect(document.querySelector(".bv-download")).toBeNull();
    rerender(
      <LanguageState>
        <DownloadManagerPanel launcher={launcherView({ installing: true })} />
      </LanguageState>,
    );
    const panel = document.querySelector("aside.bv-download");
    expect(panel?.getAttribute("role")).toBe("status");
    expect(panel?.querySelector("strong")?.textContent).toBe("Download manager");
  });
});

describe("game settings panel", () => {
  const rows = () =>
    Object.fromEntries(
      [...document.querySelectorAll(".game-settings > .launcher-rows .data-row")].map((row) => [row.children[0].textContent, row.children[1].textContent]),
    );
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

  it("before the first status answer", () => {
    inLanguage(<GameSettingsPanel launcher={launcherView()} />);
    expect(rows()).toEqual({
      Platform: "—",
      "Game folder": "—",
      Runtime: "Not ready",
      "Free space": "Unavailable",
      Java: "Unavailable",
      "Managed Java": "Not installed",
      "Installed game": "Not installed",
      "Available version": "Unavailable",
    });
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("Game settings");
    for (const name of ["Save memory setting", "Prepare game folders", "Install test game"]) expect(button(name).disabled).toBe(true);
    expect(button("Refresh").disabled).toBe(false);
    expect((screen.getByLabelText("Memory for Minecraft (MiB)") as HTMLInputElement).value).toBe("4096");
  });

  it("shows the runtime's report", () => {
    const status = runtimeStatus({
      java: { path: "/runtime/java/21/Contents/Home/bin/java", version: null, source: "managed" },
      managedJava: true,
      freeBytes: 53_687_091_200,
      installedVersion: "1.0.3",
    });
    inLanguage(<GameSettingsPanel launcher={launcherView({ status, releaseOnline: true, release: releaseRecord })} />);
    expect(rows()).toMatchObject({
      Platform: "macos · aarch64",
      Runtime: "Ready",
      "Free space": "50.0 GiB",
      Java: "Unknown version · managed",
      "Java path": "/runtime/java/21/Contents/Home/bin/java",
      "Managed Java": "Ready",
      "Installed game": "1.0.3",
      "Available version": "1.0.4",
    });
    expect(button("Verify or repair installation").disabled).toBe(false);
  });

  it.each([
    { entry: "1536", valid: true },
    { entry: "1024", valid: true },
    { entry: "8192", valid: true },
    { entry: "512", valid: false },
    { entry: "8704", valid: false },
    { entry: "1500", valid: false },
    { entry: "1536.5", valid: false },
    { entry: "", valid: false },
  ])("memory entry $entry is valid: $valid", ({ entry, valid }) => {
    expect(validMemory(entry)).toBe(valid);
    const launcher = launcherView({ status: runtimeStatus() });
    inLanguage(<GameSettingsPanel launcher={launcher} />);
    fireEvent.change(screen.getByLabelText("Memory for Minecraft (MiB)"), { target: { value: entry } });
    expect(button("Save memory setting").disabled).toBe(!valid);
    if (valid) {
      fireEvent.click(button("Save memory setting"));
      expect(launcher.saveRam).toHaveBeenCalledWith(Number(entry));
    }
  });

  it("replaces an unsaved entry with the saved memory whenever a new status arrives", () => {
    const first = launcherView({ status: runtimeStatus({ ramMb: 6144 }) });
    const view = inLanguage(<GameSettingsPanel launcher={first} />);
    const field = () => screen.getByLabelText("Memory for Minecraft (MiB)") as HTMLInputElement;
    expect(field().value).toBe("6144");
    fireEvent.change(field(), { target: { value: "2048" } });
    view.rerender(
      <LanguageState>
        <GameSettingsPanel launcher={{ ...first, status: runtimeStatus({ ramMb: 10240 }) }} />
      </LanguageState>,
    );
    expect(field().value).toBe("10240");
    expect(button("Save memory setting").disabled).toBe(true);
  });

  it("keeps the checks and starts disabled until the test release is installed, even with an Ostrale form ready", () => {
    const launcher = launcherView({ status: runtimeStatus({ managedOstraleReady: true }), installedProfile: true });
    inLanguage(<GameSettingsPanel launcher={launcher} />);
    expect(rows()["Installed game"]).toBe("KORMEDA 26.3 · Fabric 0.20.1");
    for (const name of ["Verify game files", "Test Java process", "Start test session", "Test process failure", "Stop test session"]) {
      expect(button(name).disabled).toBe(true);
    }
  });

  it("shows the check, the probe and a running game with the page's only stop control", () => {
    const launcher = launcherView({
      status: runtimeStatus({ installedVersion: "1.0.4" }),
      launchCheck,
      probe: { ...javaProbe, success: false, timedOut: true, exitCode: null, output: "" },
      session: sessionView({ game: true, pid: 777, output: "[main/INFO]: Loading Minecraft 26.3" }),
      sessionActive: true,
      busy: true,
      error: "Hra dosud neskončila. Ukonči ji v Minecraftu.",
    });
    inLanguage(<GameSettingsPanel launcher={launcher} />);
    const results = screen.getAllByRole("status");
    expect(results.map((block) => block.querySelector("strong")?.textContent)).toEqual([
      "Files checked",
      "Test timed out",
      "Minecraft is running",
    ]);
    expect(results[0].textContent).toContain("Minecraft / Fabric1.21.1 / 0.16.14");
    expect(results[0].textContent).toContain("JVM and game arguments12 / 18");
    expect(results[0].textContent).not.toContain("authenticationRequired");
    expect(results[1].textContent).toContain("Exit codeStopped by signal");
    expect(results[1].textContent).toContain("No process output.");
    expect(results[2].textContent).toContain("PID777");
    expect(results[2].textContent).toContain("Started20/12/2026, 18:00:00");
    expect(results[2].textContent).toContain("Ended—");
    expect(results[2].textContent).toContain("Elapsed time1.5 s");
    expect(results[2].querySelector("pre.runtime-probe-output")?.textContent).toBe("[main/INFO]: Loading Minecraft 26.3");
    expect(screen.getAllByRole("alert").map((alert) => alert.textContent)).toEqual([
      "Hra dosud neskončila. Ukonči ji v Minecraftu.",
      "Hra dosud neskončila. Ukonči ji v Minecraftu.",
    ]);
    const stop = button("Stop Minecraft");
    expect(stop.disabled).toBe(false);
    fireEvent.click(stop);
    expect(launcher.stopSession).toHaveBeenCalledOnce();
    expect(button("Start test session").disabled).toBe(true);
  });

  it.each([
    { phase: "completed", exitCode: 0, title: "Session completed", czech: "Relace úspěšně dokončena" },
    { phase: "failed", exitCode: 7, title: "Process failed", czech: "Proces skončil chybou" },
    { phase: "stopped", exitCode: null, title: "Session stopped", czech: "Relace ukončena uživatelem" },
    { phase: "timedOut", exitCode: null, title: "Session timed out", czech: "Relace překročila časový limit" },
    { phase: "running", exitCode: null, title: "Test session is running", czech: "Testovací relace běží" },
    { phase: "paused", exitCode: null, title: "paused", czech: "paused" },
  ])("a test session in phase $phase", ({ phase, exitCode, title, czech }) => {
    for (const [language, expected] of [["en-GB", title], ["cs-CZ", czech], ["sk-SK", title]]) {
      const launcher = launcherView({ status: runtimeStatus({ installedVersion: "1.0.4" }), session: sessionView({ phase: phase as SessionPhase, exitCode }), sessionActive: phase === "running" });
      const { unmount } = inLanguage(<GameSettingsPanel launcher={launcher} />, language);
      const block = screen.getByRole("status");
      expect(block.querySelector("strong")?.textContent).toBe(expected);
      expect(block.textContent).toContain(language === "cs-CZ" ? `Návratový kód${exitCode ?? "—"}` : `Exit code${exitCode ?? "—"}`);
      unmount();
    }
  });

  it("an idle session shows no block; the Czech labels of the diagnostics", () => {
    const launcher = launcherView({ status: runtimeStatus({ installedVersion: "1.0.4" }), session: sessionView({ phase: "idle" }), probing: true, checkingLaunch: true });
    inLanguage(<GameSettingsPanel launcher={launcher} />, "cs-CZ");
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("Diagnostika")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Ověřit herní soubory" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Game Launcher – test procesu" })).toBeTruthy();
    for (const name of ["Ověřuji soubory…", "Ověřuji prostředí a spouštím JVM…", "Spustit testovací relaci", "Otestovat chybu procesu", "Ukončit testovací relaci"]) {
      expect(screen.getByRole("button", { name })).toBeTruthy();
    }
  });
});
