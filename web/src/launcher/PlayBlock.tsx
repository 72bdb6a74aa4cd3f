import type { ReactNode } from "react";
import "./launcher.css";
import { Download, Play, RefreshCw } from "lucide-react";
import { useLanguage } from "../i18n/LanguageState";
import { InstallProgressView } from "./InstallProgressView";
import { offeredProfile, releasedVersion, type LauncherState } from "./LauncherState";

export type PlayMode = "install" | "update" | "play";

export function playMode(installed: string | null, released: string | null): PlayMode {
  if (installed === null) return "install";
  if (released !== null && released !== installed) return "update";
  return "play";
}

/** The community server's mode: an Ostrale form always plays; otherwise the test release decides. */
export function playBlockMode(launcher: LauncherState): PlayMode {
  if (launcher.managedOstrale || launcher.installedProfile) return "play";
  return playMode(launcher.status?.installedVersion ?? null, releasedVersion(launcher.release));
}

export function canInstall(launcher: LauncherState): boolean {
  const { releaseOnline, release, status } = launcher;
  return releaseOnline && release?.installationEnabled === true && status?.os === "macos" && status?.arch === "aarch64";
}

export function canLaunch(launcher: LauncherState): boolean {
  return launcher.releaseOnline && launcher.release?.launchEnabled === true;
}

const modeIcons = { install: Download, update: RefreshCw, play: Play } as const;
const modeLabels = { install: "Install", update: "Update", play: "Play" } as const;

export function playBlockLabel(launcher: LauncherState, mode: PlayMode): string {
  if (launcher.sessionActive) return launcher.session?.game ? "Minecraft is running" : "JVM test is running";
  if (launcher.installing) return mode === "update" ? "Updating…" : "Installing…";
  if (launcher.sessionBusy) return "Launching…";
  if (launcher.busy) return "Checking…";
  return modeLabels[mode];
}

function GameServerLine({ launcher }: { launcher: LauncherState }) {
  const { t, language } = useLanguage();
  const { server } = launcher;
  if (server?.state === "online") {
    return (
      <p className="server-status">
        {t("Server online")} · {String(server.onlinePlayers)}/{String(server.maxPlayers)}{" "}
        {t("Players online").toLocaleLowerCase(language)} · <code>{launcher.defaultGameServer}</code>
      </p>
    );
  }
  return <p className="server-status">{server?.state === "offline" ? t("Server offline") : t("Server status unavailable")}</p>;
}

/** The community server's action area: install, update or play, the game server's status and short notes. */
export function PlayBlock({ launcher, onPlay }: { launcher: LauncherState; onPlay?: () => void }) {
  const { t } = useLanguage();
  const mode = playBlockMode(launcher);
  const Icon = modeIcons[mode];
  const disabled = launcher.busy || (mode === "play" ? !canLaunch(launcher) : !canInstall(launcher));
  const press = () => {
    if (mode !== "play") void launcher.install();
    else if (onPlay) onPlay();
    else void launcher.play();
  };
  const { status, releaseOnline } = launcher;
  const notes: string[] = [];
  if (!releaseOnline) notes.push(t("Game package could not be verified."));
  if (launcher.installedProfile || status?.managedOstraleReady === true) notes.push("KORMEDA 26.3 · Fabric 0.20.1");
  if (!launcher.managedOstrale && offeredProfile(launcher.release) && status && status.ostraleProfileReady === false) {
    notes.push(t("Prepare the KORMEDA 26.3 profile in Minecraft Launcher."));
  }
  if (releaseOnline && mode === "play" && !canLaunch(launcher)) notes.push(t("Launching from Hub is disabled."));
  return (
    <div className="hero-actions play-block">
      <button type="button" className="primary-button play-button" disabled={disabled} onClick={press}>
        <Icon size={20} />
        {t(playBlockLabel(launcher, mode))}
      </button>
      <GameServerLine launcher={launcher} />
      {notes.map((note) => (
        <small key={note} className="play-note">
          {note}
        </small>
      ))}
      <InstallProgressView launcher={launcher} />
    </div>
  );
}

/** What `PartnerPlayBlock` reads of a catalog server. */
export interface PartnerServer {
  slug: string;
  playable: boolean;
  maintenance: boolean;
  status: { state: string };
  host: string;
  port: number;
  minecraftVersion: string;
  loader?: string | null;
  loaderVersion?: string | null;
  releaseVersion?: string | null;
}

/** The pack installed for the selected server, as the main view keeps it. */
export interface InstalledPack {
  version: string | null;
  arrived: boolean;
}

interface PartnerPlayProps {
  launcher: LauncherState;
  server: PartnerServer;
  catalog: { played(slug: string): void };
  installedPack: InstalledPack;
  /** The catalog's status badge of the server. */
  statusBadge: ReactNode;
}

export function partnerPlayLabel(launcher: LauncherState): string {
  if (launcher.installing) return "Installing…";
  if (launcher.sessionActive) return "Minecraft is running";
  return "Play";
}

/** The action area of a partner server: Play, its status and address, versions and the pack's state. */
export function PartnerPlayBlock({ launcher, server, catalog, installedPack, statusBadge }: PartnerPlayProps) {
  const { t } = useLanguage();
  const disabled = launcher.busy || !server.playable || server.maintenance || server.status.state === "offline";
  const press = async () => {
    if (await launcher.play(server.slug)) catalog.played(server.slug);
  };
  const release = server.releaseVersion || "";
  let versions = `Minecraft ${server.minecraftVersion}`;
  if (server.loader) versions += ` · ${server.loader} ${server.loaderVersion ?? ""}`;
  if (release) versions += ` · ${release}`;
  let packNote = "";
  if (installedPack.arrived && release && installedPack.version !== release) {
    packNote = installedPack.version !== null ? t("Update available") : t("Ready to install");
  }
  return (
    <div className="hero-actions play-block">
      <button type="button" className="primary-button play-button" disabled={disabled} onClick={() => void press()}>
        {t(partnerPlayLabel(launcher))}
      </button>
      <p className="server-status">
        {statusBadge} · {server.host}:{server.port}
      </p>
      <small className="play-note">{versions}</small>
      {packNote && <small className="play-note">{packNote}</small>}
      {!server.playable && <p className="play-note">{t("Game package could not be verified.")}</p>}
      <InstallProgressView launcher={launcher} />
    </div>
  );
}
