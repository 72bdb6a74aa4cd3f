// Rules of the tickets module that do not depend on React: ticket fields, status labels, the list filter,
// the attachment limit and when Send is allowed.
import { jsonRecords, type Json } from "../api/client";
import { fieldText, matchesFilter } from "../community/boardRules";
import { PICTURE_LIMIT_BYTES } from "../mainExports";

export const APPEAL_CATEGORY = "Punishment appeal";
export const CATEGORIES = ["Technical support", APPEAL_CATEGORY, "Account", "Payments", "Other"] as const;

const STATUS_LABELS: Record<string, string> = {
  OPEN: "Open",
  "IN PROGRESS": "In progress",
  "WAITING FOR PLAYER": "Waiting for player",
  "WAITING FOR SUPPORT": "Waiting for support",
  RESOLVED: "Resolved",
  CLOSED: "Closed",
  INVESTIGATING: "Investigating",
  DISMISSED: "Dismissed",
};

export const FILTER_STATUSES = ["OPEN", "IN PROGRESS", "WAITING FOR PLAYER", "WAITING FOR SUPPORT", "RESOLVED", "CLOSED"] as const;

/** The English label of a status code; an unknown code is its own label. */
export const statusLabel = (status: string) => STATUS_LABELS[status] ?? status;

export interface TicketMessage {
  author: string;
  at: string;
  text: string;
  internal: boolean;
  attachment: string;
  filename: string;
}

export interface Ticket {
  id: unknown;
  subject: string;
  player: string;
  status: string;
  punishment: string;
  messages: TicketMessage[];
}

export function ticket(item: Json): Ticket {
  return {
    id: item.id,
    subject: fieldText(item.subject),
    player: fieldText(item.player),
    status: fieldText(item.status),
    punishment: fieldText(item.punishment),
    messages: jsonRecords(item.messages).map((entry) => ({
      author: fieldText(entry.author),
      at: fieldText(entry.at),
      text: fieldText(entry.text),
      internal: entry.internal === true,
      attachment: fieldText(entry.attachment),
      filename: fieldText(entry.filename),
    })),
  };
}

export function passesFilter(item: Ticket, status: string, search: string): boolean {
  return matchesFilter(item.status, [String(item.id), item.subject, item.player], status, search);
}

/** The refusal text for a chosen attachment, or null when it is accepted. */
export function attachmentRefusal(size: number): string | null {
  return size > PICTURE_LIMIT_BYTES ? "Maximum 1 MB" : null;
}

export interface Form {
  creating: boolean;
  subject: string;
  category: string;
  punishment: string;
  text: string;
}

export function canSend({ creating, subject, category, punishment, text }: Form): boolean {
  if (text.trim() === "") return false;
  if (!creating) return true;
  return subject.trim() !== "" && !(category === APPEAL_CATEGORY && punishment.trim() === "");
}
