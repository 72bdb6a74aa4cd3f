// The signed-in player's record at the Core API as the page reads it, and the rules over it.
import { jsonRecords, type Json } from "../api/client";

export type Id = string | number;

export interface Punishment {
  punishmentId: Id;
  reason: string;
  duration: string;
  expiresAt: number | null;
}

export interface ModerationRecord {
  id: Id;
  type: string;
  punishmentId: Id;
  reason: string;
  author: string;
  duration: string;
  issuedAt: number | string;
  expiresAt: number | null;
  revokedAt?: number | string | null;
}

export interface PlayEvent {
  id: Id;
  kind: string;
  time: string;
}

export interface PlayerMetrics {
  playTimeSeconds?: unknown;
  blocksMined?: unknown;
  distanceWalked?: unknown;
  mobsDefeated?: unknown;
  deaths?: unknown;
}

export interface LinkedMinecraft {
  uuid: string;
  name: string;
  events: PlayEvent[];
  metrics?: PlayerMetrics;
  playedSeconds?: unknown;
}

export interface PlayerRecord {
  rank?: string;
  ban?: Punishment | null;
  mute?: unknown;
  records: ModerationRecord[];
  minecraft?: LinkedMinecraft | null;
}

const isId = (value: unknown): value is Id => typeof value === "string" || typeof value === "number";

/** The record with only the list elements the views can show: moderation records and play events with ids. */
export function playerRecordOf(answer: Json): PlayerRecord {
  const records = jsonRecords(answer.records).filter((item) => isId(item.id) && isId(item.punishmentId)) as unknown as ModerationRecord[];
  const linked = answer.minecraft && typeof answer.minecraft === "object" ? (answer.minecraft as Json) : null;
  const minecraft = linked && {
    ...(linked as unknown as LinkedMinecraft),
    events: jsonRecords(linked.events).filter((item) => isId(item.id) && typeof item.time === "string") as unknown as PlayEvent[],
  };
  return { ...answer, records, minecraft };
}

export type ModerationState = "Revoked" | "Recorded" | "Expired" | "Active";

/** First match wins: revoked, a warning, expired, else active. */
export function moderationState(record: ModerationRecord, now: number): ModerationState {
  if (record.revokedAt !== null && record.revokedAt !== undefined) return "Revoked";
  if (record.type === "WARN") return "Recorded";
  if (record.expiresAt !== null && record.expiresAt !== undefined && record.expiresAt <= now) return "Expired";
  return "Active";
}

/** A punishment id as the Tickets page takes it: a number becomes its decimal digits. */
export function idText(id: Id): string {
  return typeof id === "number" ? String(id) : id;
}
