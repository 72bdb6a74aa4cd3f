// The records of the partner portal and the rules its views follow.
import { jsonRecords } from "../api/client";
import { freshBlankServer, MODDED_LOADER, type RELEASE_ACTIONS, type SERVER_KINDS } from "./serverRecord.mjs";

export type ServerKind = (typeof SERVER_KINDS)[number];

/** A catalog server's record as its owner edits it; keys the portal does not know travel back unchanged. */
export interface ServerRecord {
  slug: string;
  name: string;
  shortDescription: string;
  description: string;
  category: string;
  keywords: string[];
  host: string;
  port: number;
  kind: ServerKind;
  minecraftVersion: string;
  loader: string | null;
  loaderVersion: string | null;
  logo: string | null;
  artwork: string | null;
  background: string | null;
  links: Record<string, string>;
  maintenance: boolean;
  whitelist: boolean;
  private: boolean;
  language: string;
  languages: string[];
  supportedVersions: string[];
  ramMb: number;
  requirements: string;
  [other: string]: unknown;
}

export interface PartnerServer extends ServerRecord {
  state: string;
  verifiedAt: string | null;
  verificationToken: string;
  official: boolean;
}

export { blankServer, freshBlankServer } from "./serverRecord.mjs";

/** The form of a saved server: the blank record overlaid with everything the server record holds. */
export function formFor(server: Partial<ServerRecord> | undefined): ServerRecord {
  return { ...freshBlankServer(), ...server };
}

/** The server type choice sets the mod loader together with it. */
export function withKind(record: ServerRecord, kind: ServerKind): ServerRecord {
  return kind === "modded"
    ? { ...record, kind, ...MODDED_LOADER }
    : { ...record, kind, loader: null, loaderVersion: null };
}

export const REGISTRATION_STEPS = ["Basic information", "Connection", "Modpack", "Links", "Verify ownership", "Review & publish"] as const;

/** The wizard shows the first four steps; the last of them saves the draft. */
export const LAST_WIZARD_STEP = 3;

/** The step after a submitted one; a vanilla server has no mod pack step. */
export function nextWizardStep(step: number, kind: ServerKind): number {
  if (step === 1) return kind === "vanilla" ? 3 : 2;
  return Math.min(step + 1, LAST_WIZARD_STEP);
}

export function previousWizardStep(step: number, kind: ServerKind): number {
  if (step === 3 && kind === "vanilla") return 1;
  return Math.max(step - 1, 0);
}

export const LINK_KINDS = [
  ["website", "Website URL"],
  ["discord", "Discord URL"],
  ["instagram", "Instagram URL"],
  ["youtube", "YouTube URL"],
  ["tiktok", "TikTok URL"],
  ["twitch", "Twitch URL"],
  ["kick", "Kick URL"],
] as const;

export const PORTAL_TABS = [
  "Overview",
  "Server settings",
  "Appearance",
  "Modpacks",
  "Updates",
  "Announcements",
  "Statistics",
  "Team",
  "Links",
  "Verify ownership",
  "Review & publish",
] as const;

export type PortalTab = (typeof PORTAL_TABS)[number];

/** The `ServerForm` steps each edit tab shows. */
export const EDIT_TAB_STEPS: Partial<Record<PortalTab, readonly number[]>> = {
  "Server settings": [0, 1],
  Appearance: [0],
  Modpacks: [2],
  Links: [3],
};

export interface VoteStatistics {
  total: number;
  last24h: number;
  last7d: number;
  last30d: number;
  position: number | null;
  history: { day: string; votes: number }[];
}

/** A bar's height in percent: scaled to the largest value of the history, never below 3 %. */
export function voteBarHeight(votes: number, history: readonly { votes: number }[]): number {
  const largest = Math.max(1, ...history.map((entry) => entry.votes));
  return Math.max(3, (100 * votes) / largest);
}

export interface Release {
  id: string | number;
  version: string;
  state: string;
  securityState: string;
}

export interface ReleaseAction {
  label: "Testing" | "Roll back" | "Publish" | "Archive";
  action: (typeof RELEASE_ACTIONS)[number];
}

/** What a partner can do with a release in its state; publishing needs an approved security review. */
export function releaseActions(release: Pick<Release, "state" | "securityState">): ReleaseAction[] {
  const actions: ReleaseAction[] = [];
  if (release.state === "draft") actions.push({ label: "Testing", action: "testing" });
  if (release.securityState === "approved") {
    actions.push({ label: release.state === "archived" ? "Roll back" : "Publish", action: "published" });
  }
  actions.push({ label: "Archive", action: "archived" });
  return actions;
}

export interface ReleaseDraft {
  source: "manifest" | "modrinth";
  version: string;
  name: string;
  changelog: string;
  manifest: string;
}

export const EMPTY_MANIFEST = '{\n  "files": []\n}';

export function freshReleaseDraft(): ReleaseDraft {
  return { source: "manifest", version: "", name: "", changelog: "", manifest: EMPTY_MANIFEST };
}

export interface Invitation {
  slug: string;
  name: string;
  role: string;
}

export interface TeamMember {
  id: string | number;
  username: string;
  role: string;
  acceptedAt: string | null;
}

export interface ModrinthVersion {
  id: string;
  name: string;
  version: string;
}

export interface AdminOverview {
  stats: { servers: number; owners: number; votes: number };
  servers: { slug: string; name: string; state: string; verifiedAt: string | null; ownerName: string | null }[];
  releases: { id: string | number; slug: string; version: string; securityState: string; manifest: unknown }[];
  reports: { id: string | number; slug: string; reason: string; state: string }[];
  audit: { time: string; action: string; target: string }[];
}

/** The objects of a list field of an answer; other elements, or an answer without the list, give none. */
export function listOf<T>(value: unknown): T[] {
  return jsonRecords(value) as unknown as T[];
}
