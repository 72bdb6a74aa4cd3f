// Rules of the reports module that do not depend on React: report fields, labels, the list filter and the
// screenshot check.
import type { Json } from "../api/client";
import { fieldText, matchesFilter } from "../community/boardRules";
import { PICTURE_LIMIT_BYTES, PICTURE_TYPES } from "../mainExports";

export const CATEGORIES = ["Cheating", "Harassment", "Griefing", "Scam", "Other"] as const;
export const STATUSES = ["OPEN", "INVESTIGATING", "RESOLVED", "DISMISSED"] as const;
export const NAME_LIMIT = 64;
export const DESCRIPTION_LIMIT = 4000;

const STATUS_LABELS: Record<string, string> = {
  OPEN: "Open",
  INVESTIGATING: "Investigating",
  RESOLVED: "Resolved",
  DISMISSED: "Dismissed",
};

export const statusLabel = (status: string) => STATUS_LABELS[status] ?? status;

export interface Report {
  id: unknown;
  target: string;
  category: string;
  status: string;
  created: string;
  description: string;
  evidence: string;
  result: string;
}

export function report(item: Json): Report {
  return {
    id: item.id,
    target: fieldText(item.target),
    category: fieldText(item.category),
    status: fieldText(item.status),
    created: fieldText(item.created),
    description: fieldText(item.description),
    evidence: fieldText(item.evidence),
    result: fieldText(item.result),
  };
}

/** Searches the id, the reported player and the English category code, whatever the UI language. */
export function passesFilter(item: Report, status: string, search: string): boolean {
  return matchesFilter(item.status, [String(item.id), item.target, item.category], status, search);
}

/** The refusal text for a chosen screenshot, or null when it may be read. */
export function screenshotRefusal(file: { size: number; type: string }): string | null {
  const allowed = (PICTURE_TYPES as readonly string[]).includes(file.type);
  return file.size > PICTURE_LIMIT_BYTES || !allowed ? "Invalid image / max 1 MB" : null;
}

export function canSubmit(target: string, description: string, reading: boolean): boolean {
  return target.trim() !== "" && description.trim() !== "" && !reading;
}
