import { describe, expect, it } from "vitest";
import { keepSame, sameData } from "../src/sameData";

describe("same data", () => {
  it.each<[string, unknown, unknown, boolean]>([
    ["equal nested answers in another key order", { a: 1, b: { c: [1, "x", null] } }, { b: { c: [1, "x", null] }, a: 1 }, true],
    ["a changed deep value", { a: { b: [1, 2] } }, { a: { b: [1, 3] } }, false],
    ["a key more", { a: 1 }, { a: 1, b: undefined }, false],
    ["an array against an object with its indexes", [1], { 0: 1 }, false],
    ["null against an empty object", null, {}, false],
    ["NaN against NaN", Number.NaN, Number.NaN, true],
    ["arrays of other lengths", [1, 2], [1, 2, 3], false],
    ["a Map against a plain object", new Map(), {}, false],
  ])("%s", (_, a, b, same) => {
    expect([sameData(a, b), sameData(b, a)]).toEqual([same, same]);
  });

  it("keeps the held value for the same data and takes the next one otherwise", () => {
    const held = { servers: [{ slug: "kormeda" }] };
    expect(keepSame(held, { servers: [{ slug: "kormeda" }] })).toBe(held);
    const next = { servers: [] };
    expect(keepSame(held, next)).toBe(next);
  });
});
