import { describe, expect, it } from "vitest";
import {
  blankServer,
  formFor,
  freshBlankServer,
  nextWizardStep,
  previousWizardStep,
  releaseActions,
  voteBarHeight,
  withKind,
  type ServerKind,
} from "../../src/portal/model";

/** Walks the wizard: "c" continues, "b" goes back; the counter as the wizard shows it after each move. */
function walk(kind: ServerKind, moves: string): string[] {
  let step = 0;
  const shown = [`${step + 1} / 6`];
  for (const move of moves) {
    step = move === "c" ? nextWizardStep(step, kind) : previousWizardStep(step, kind);
    shown.push(`${step + 1} / 6`);
  }
  return shown;
}

describe("wizard step paths", () => {
  it.each([
    ["vanilla", "ccb", ["1 / 6", "2 / 6", "4 / 6", "2 / 6"]],
    ["modded", "cccbbb", ["1 / 6", "2 / 6", "3 / 6", "4 / 6", "3 / 6", "2 / 6", "1 / 6"]],
    ["vanilla", "b", ["1 / 6", "1 / 6"]],
    ["modded", "cccc", ["1 / 6", "2 / 6", "3 / 6", "4 / 6", "4 / 6"]],
  ] as const)("%s with moves %s", (kind, moves, expected) => {
    expect(walk(kind, moves)).toEqual(expected);
  });

  it("sets the loader with the modded type and clears it with vanilla", () => {
    const modded = withKind(freshBlankServer(), "modded");
    expect([modded.kind, modded.loader, modded.loaderVersion]).toEqual(["modded", "fabric", "0.20.1"]);
    const vanilla = withKind({ ...modded, loader: "quilt", loaderVersion: "0.28" }, "vanilla");
    expect([vanilla.kind, vanilla.loader, vanilla.loaderVersion]).toEqual(["vanilla", null, null]);
  });
});

describe("server records", () => {
  it("gives each fresh blank form lists and links of its own", () => {
    const first = freshBlankServer();
    first.keywords.push("pvp");
    first.links.website = "https://example.net";
    expect(freshBlankServer().keywords).toEqual([]);
    expect(freshBlankServer().links).toEqual({});
    expect(blankServer.keywords).toEqual([]);
  });

  it("overlays the saved record on the blank one and keeps fields the portal does not know", () => {
    const form = formFor({ slug: "copper", name: "Copper", port: 25570, state: "draft", extra: { kept: true } });
    expect(form).toMatchObject({ slug: "copper", port: 25570, category: "Survival", ramMb: 4096, language: "en", extra: { kept: true } });
  });
});

describe("vote bars", () => {
  it.each([
    ["all zeros draw at 3 %", [0, 0, 0], [3, 3, 3]],
    ["a largest value of 10 draws 5 at 50 %", [10, 5, 0], [100, 50, 3]],
    ["small shares never fall below 3 %", [200, 4, 7], [100, 3, 3.5]],
    ["one vote is the full bar", [1], [100]],
  ])("%s", (_, votes, heights) => {
    const history = votes.map((count, index) => ({ day: `d${index}`, votes: count }));
    expect(history.map((entry) => voteBarHeight(entry.votes, history))).toEqual(heights);
  });
});

describe("release actions", () => {
  const labels = (state: string, securityState: string) => releaseActions({ state, securityState }).map(({ label, action }) => `${label}:${action}`);

  it.each([
    ["draft", "pending", ["Testing:testing", "Archive:archived"]],
    ["draft", "approved", ["Testing:testing", "Publish:published", "Archive:archived"]],
    ["testing", "pending", ["Archive:archived"]],
    ["testing", "approved", ["Publish:published", "Archive:archived"]],
    ["published", "approved", ["Publish:published", "Archive:archived"]],
    ["archived", "approved", ["Roll back:published", "Archive:archived"]],
    ["archived", "blocked", ["Archive:archived"]],
    ["published", "blocked", ["Archive:archived"]],
  ])("state %s, security %s", (state, securityState, expected) => {
    expect(labels(state, securityState)).toEqual(expected);
  });
});
