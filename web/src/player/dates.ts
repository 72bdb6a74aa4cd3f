// Times from the Core API (milliseconds since the epoch or ISO 8601 text) as local date and time.
export function toTime(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value !== "") {
    const at = Date.parse(value);
    return Number.isFinite(at) ? at : null;
  }
  return null;
}

export function formatDateTime(value: unknown, language: string): string {
  const at = toTime(value);
  return at === null ? "—" : new Date(at).toLocaleString(language);
}
