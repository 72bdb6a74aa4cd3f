// Equality of data as it comes from JSON answers: an answer equal to the held one keeps the held value, so that a
// poll that brings nothing new renders nothing.

/** True when both are the same JSON-like value: equal primitives, or arrays and plain objects equal member by member. */
export function sameData(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    return a.length === other.length && a.every((item, index) => sameData(item, other[index]));
  }
  if (Object.getPrototypeOf(a) !== Object.prototype || Object.getPrototypeOf(b) !== Object.prototype) return false;
  const keys = Object.keys(a);
  const other = b as Record<string, unknown>;
  return (
    keys.length === Object.keys(other).length &&
    keys.every((key) => Object.prototype.hasOwnProperty.call(other, key) && sameData((a as Record<string, unknown>)[key], other[key]))
  );
}

/** `held` when `next` is the same data, else `next`: for state setters. */
export function keepSame<T>(held: T, next: T): T {
  return sameData(held, next) ? held : next;
}
