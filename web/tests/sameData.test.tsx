import { act, render } from "@testing-library/react";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";
import { sameData, usePolledState, type PolledSetter } from "../src/sameData";

setFlagsFromString("--expose-gc");
const collectGarbage = runInNewContext("gc") as () => void;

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
});

type Answer = { servers: { slug: string; logo: string }[] };
const answer = (slug = "kormeda"): Answer => ({ servers: [{ slug, logo: `data:image/png;base64,${"A".repeat(1000)}` }] });

/** A component holding one polled value, as a poller's owner does; it counts its renders. */
function mountPolled() {
  const seen: { value: Answer; renders: number; set: PolledSetter<Answer> } = { value: answer(), renders: 0, set: () => {} };
  function Holder() {
    const [value, set] = usePolledState<Answer>(answer);
    seen.value = value;
    seen.set = set;
    seen.renders += 1;
    return null;
  }
  render(<Holder />);
  return seen;
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("polled state", () => {
  it("renders nothing for answers that bring nothing new, and holds none of them", async () => {
    const seen = mountPolled();
    const first = seen.value;
    const renders = seen.renders;
    const dropped: WeakRef<Answer>[] = [];
    act(() => {
      for (let poll = 0; poll < 50; poll++) {
        const same = answer();
        dropped.push(new WeakRef(same));
        seen.set(same);
      }
    });
    expect(seen.renders).toBe(renders);
    expect(seen.value).toBe(first);
    // A WeakRef keeps its target until the task that made it ends.
    await nextTask();
    collectGarbage();
    expect(dropped.filter((ref) => ref.deref() !== undefined)).toHaveLength(0);
  });

  it("takes a changed answer, and an updater sees the last value set before React renders it", () => {
    const seen = mountPolled();
    act(() => {
      seen.set(answer("frostspire"));
      seen.set((held) => ({ servers: [...held.servers, ...answer("pixel-plaza").servers] }));
    });
    expect(seen.value.servers.map((server) => server.slug)).toEqual(["frostspire", "pixel-plaza"]);
    const shown = seen.value;
    act(() => seen.set((held) => ({ servers: held.servers.map((server) => ({ ...server })) })));
    expect(seen.value).toBe(shown);
  });
});
