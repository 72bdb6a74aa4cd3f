// Equality of data as it comes from JSON answers: an answer equal to the held one keeps the held value, so that a
// poll that brings nothing new renders nothing.
import { useCallback, useRef, useState } from "react";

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

export type PolledSetter<T> = (next: T | ((held: T) => T)) => void;

/**
 * useState for what pollers set again and again: a value that is the same data as the one last set never reaches
 * React. React queues even an update that changes nothing on its hook, with the value or updater it was given, until
 * the component renders again; a component at rest never does, so every poll's answer would stay held.
 */
export function usePolledState<T>(initial: T | (() => T)): [T, PolledSetter<T>] {
  const [value, setValue] = useState(initial);
  const last = useRef(value);
  const set = useCallback<PolledSetter<T>>((update) => {
    const next = typeof update === "function" ? (update as (held: T) => T)(last.current) : update;
    if (sameData(last.current, next)) return;
    last.current = next;
    setValue(() => next);
  }, []);
  return [value, set];
}
