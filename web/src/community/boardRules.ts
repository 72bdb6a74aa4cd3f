// Rules that the community boards share and that do not depend on React: reading a record's text fields, the
// status and search filter, and the list after a change.

/** The status choice that lets every status through. */
export const ALL_STATUSES = "ALL";

/** A text field of an answer's record; a number reads as its digits, anything else as no text. */
export const fieldText = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");

/** Whether an entry of `status` passes the status choice and its `words` hold the search, in any case. */
export function matchesFilter(status: string, words: readonly string[], statusChoice: string, search: string): boolean {
  if (statusChoice !== ALL_STATUSES && status !== statusChoice) return false;
  return words.join(" ").toLowerCase().includes(search.toLowerCase());
}

/** The list with the changed entry first and its old place removed. */
export function withFirst<T extends { id: unknown }>(items: readonly T[], changed: T): T[] {
  return [changed, ...items.filter((item) => item.id !== changed.id)];
}
