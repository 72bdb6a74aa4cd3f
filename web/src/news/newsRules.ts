// Rules of the news module that do not depend on React: article fields, the excerpt, the filter, the newest
// article and the meta line.
import type { Json } from "../api/client";

export const EXCERPT_LENGTH = 160;
export const KINDS = ["News", "Changelog", "Announcement"] as const;
export const KIND_FILTERS = ["All", ...KINDS] as const;

export interface Article {
  id: unknown;
  title: string;
  body: string;
  kind: string;
  featured: boolean;
  status: string;
  date: string;
  publishedAt: string;
  hasImage: boolean;
  updatedAt: unknown;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function article(item: Json): Article {
  return {
    id: item.id,
    title: text(item.title),
    body: text(item.body),
    kind: text(item.kind),
    featured: item.featured === true,
    status: text(item.status),
    date: text(item.date),
    publishedAt: text(item.publishedAt),
    hasImage: item.hasImage === true,
    updatedAt: item.updatedAt,
  };
}

/** The first 160 characters, with "…" when the body is longer. */
export function excerpt(body: string): string {
  return body.length > EXCERPT_LENGTH ? `${body.slice(0, EXCERPT_LENGTH)}…` : body;
}

export function passesFilter(item: Article, kind: string, search: string): boolean {
  if (kind !== "All" && item.kind !== kind) return false;
  return `${item.title} ${item.body}`.toLowerCase().includes(search.toLowerCase());
}

function publishedMs(item: Article): number {
  const ms = item.publishedAt === "" ? 0 : new Date(item.publishedAt).getTime();
  return Number.isNaN(ms) ? 0 : ms;
}

/** The article with the latest `publishedAt` (missing counts as 1970); the first of equal times wins. */
export function newest(items: readonly Article[]): Article | null {
  let best: Article | null = null;
  for (const item of items) if (best === null || publishedMs(item) > publishedMs(best)) best = item;
  return best;
}

/** The time the full card shows: the scheduled date of a scheduled article, else the publication time. */
export function shownTime(item: Article): string {
  if (item.status === "Scheduled" && item.date !== "") return item.date;
  return item.publishedAt;
}

export function localTime(value: string, language: string, withTime: boolean): string {
  const date = new Date(value);
  if (value === "" || Number.isNaN(date.getTime())) return "";
  return date.toLocaleString(language, withTime ? { dateStyle: "medium", timeStyle: "short" } : { dateStyle: "medium" });
}

export const knownKind = (kind: string) => (KINDS as readonly string[]).includes(kind);
