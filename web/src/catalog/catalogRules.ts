// The catalog's pure rules: stored lists, selection, search, order, vote countdowns and pictures.
import { jsonRecords, type Json } from "../api/client";
import { safePictureUrl } from "../safeUrl";

export interface ServerStatus {
  state: string;
  onlinePlayers: number | null;
  maxPlayers: number;
}

export interface CatalogServer {
  slug: string;
  name: string;
  shortDescription: string;
  description: string;
  category: string;
  keywords: string[];
  host: string;
  port: number;
  kind: string;
  votes: number;
  canVote: boolean;
  nextVoteAt?: string | null;
  status: ServerStatus;
  logo: string;
  artwork: string;
  background: string;
  links?: Record<string, string | undefined>;
  playable: boolean;
  maintenance: boolean;
  minecraftVersion: string;
  loader?: string;
  loaderVersion: string;
  releaseVersion?: string;
  [field: string]: unknown;
}

export interface Announcement {
  id: string | number;
  title: string;
  body: string;
  createdAt: string;
}

export const COMMUNITY_SLUG = "kormeda";
export const RECENT_LIMIT = 20;

export type KindFilter = "all" | "modded" | "vanilla";
export type GroupFilter = "all" | "favorites" | "recent";

const isRecord = (value: unknown): value is Json => value !== null && typeof value === "object";

/** The catalog answer's servers that the views can show: a text slug and name, a number of votes, a status. */
export function catalogServers(value: unknown): CatalogServer[] {
  return jsonRecords(value).filter(
    (item): item is CatalogServer =>
      typeof item.slug === "string" && typeof item.name === "string" && typeof item.votes === "number" && isRecord(item.status),
  );
}

/** A server's announcements that can be shown: an id, a text title and a text body. */
export function announcementsOf(value: unknown): Announcement[] {
  return jsonRecords(value).filter(
    (item): item is Json & Announcement =>
      (typeof item.id === "string" || typeof item.id === "number") && typeof item.title === "string" && typeof item.body === "string",
  );
}

/** A stored list: JSON array of texts; anything else reads as empty, non-text elements are dropped. */
export function readStoredList(text: string | null): string[] {
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
  } catch {
    return [];
  }
}

export function withPlayed(recent: readonly string[], slug: string): string[] {
  return [slug, ...recent.filter((item) => item !== slug)].slice(0, RECENT_LIMIT);
}

export function withFavoriteToggled(favorites: readonly string[], slug: string): string[] {
  return favorites.includes(slug) ? favorites.filter((item) => item !== slug) : [...favorites, slug];
}

/** The chosen server, else the community server, else the first one; the stored choice itself stays. */
export function selectedServer(servers: readonly CatalogServer[], slug: string): CatalogServer | null {
  return (
    servers.find((server) => server.slug === slug) ??
    servers.find((server) => server.slug === COMMUNITY_SLUG) ??
    servers[0] ??
    null
  );
}

export function queryWords(query: string): string[] {
  return query
    .trim()
    .toLowerCase()
    .split(/\s+/)
    .filter((word) => word !== "");
}

export function searchText(server: CatalogServer): string {
  const port = typeof server.port === "number" ? String(server.port) : "";
  const address = server.host && port ? `${server.host}:${port}` : "";
  const keywords = Array.isArray(server.keywords) ? server.keywords : [];
  return [server.name, server.shortDescription, server.description, server.category, server.host, port, address, ...keywords]
    .filter((value) => typeof value === "string" && value !== "")
    .join(" ")
    .toLowerCase();
}

// Plain character-code order, not the language's collation.
function codeOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function compareServers(a: CatalogServer, b: CatalogServer): number {
  return b.votes - a.votes || codeOrder(a.name.toLowerCase(), b.name.toLowerCase()) || codeOrder(a.slug, b.slug);
}

export interface ServerFilter {
  query: string;
  kind: KindFilter;
  group: GroupFilter;
  favorites: readonly string[];
  recent: readonly string[];
}

export function filterServers(servers: readonly CatalogServer[], filter: ServerFilter): CatalogServer[] {
  const words = queryWords(filter.query);
  return servers
    .filter((server) => {
      if (filter.kind !== "all" && server.kind !== filter.kind) return false;
      if (filter.group === "favorites" && !filter.favorites.includes(server.slug)) return false;
      if (filter.group === "recent" && !filter.recent.includes(server.slug)) return false;
      const text = searchText(server);
      return words.every((word) => text.includes(word));
    })
    .sort(compareServers);
}

/** Whole seconds, rounded up, until the next allowed vote at the given clock; 0 when it is allowed now. */
export function voteWaitSeconds(server: CatalogServer, clock: number): number {
  if (!server.nextVoteAt) return 0;
  const at = Date.parse(server.nextVoteAt);
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, Math.ceil((at - clock) / 1000));
}

export function formatCountdown(seconds: number): string {
  const two = (value: number) => String(value).padStart(2, "0");
  return [Math.floor(seconds / 3600), Math.floor(seconds / 60) % 60, seconds % 60].map(two).join(":");
}

export const DEFAULT_BACKGROUND = "backgrounds/background.png";

/**
 * The server's own picture under `key` (only an allowed picture address counts), else for the community server
 * the embedded background, else none.
 */
export function serverImage(
  server: CatalogServer,
  key: "artwork" | "background" = "background",
  base: string = document.baseURI,
): string | null {
  const own = safePictureUrl(server[key]);
  if (own) return own;
  return server.slug === COMMUNITY_SLUG ? new URL(DEFAULT_BACKGROUND, base).href : null;
}

/** A picture address as the value of a style's url(): JSON-quoted. */
export function cssUrl(address: string): string {
  return `url(${JSON.stringify(address)})`;
}
