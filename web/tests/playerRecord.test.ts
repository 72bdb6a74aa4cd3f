import { describe, expect, it } from "vitest";
import { formatDuration } from "../src/player/formatDuration";
import { playerMetrics } from "../src/player/metrics";
import { moderationState, type ModerationRecord, type PlayerRecord } from "../src/player/playerRecord";

const NOW = Date.parse("2026-12-24T12:00:00Z");

function record(fields: Partial<ModerationRecord>): ModerationRecord {
  return {
    id: 1,
    type: "BAN",
    punishmentId: 7,
    reason: "griefing",
    author: "Mod",
    duration: "7 days",
    issuedAt: NOW - 86_400_000,
    expiresAt: null,
    revokedAt: null,
    ...fields,
  };
}

describe("moderation record states", () => {
  it.each<[string, Partial<ModerationRecord>, string]>([
    ["revoked, whatever else holds", { revokedAt: NOW - 1_000, type: "WARN", expiresAt: NOW - 5_000 }, "Revoked"],
    ["revoked with an ISO time", { revokedAt: "2026-12-01T00:00:00Z" }, "Revoked"],
    ["a warning", { type: "WARN", expiresAt: NOW - 5_000 }, "Recorded"],
    ["a warning that never expires", { type: "WARN" }, "Recorded"],
    ["expired in the past", { expiresAt: NOW - 1 }, "Expired"],
    ["expiring exactly now", { expiresAt: NOW }, "Expired"],
    ["expiring later", { expiresAt: NOW + 1 }, "Active"],
    ["permanent", { expiresAt: null }, "Active"],
    ["no revocation field at all", { revokedAt: undefined }, "Active"],
    ["a lower-case warn type is not a warning", { type: "warn", expiresAt: null }, "Active"],
  ])("%s", (_, fields, expected) => {
    expect(moderationState(record(fields), NOW)).toBe(expected);
  });
});

describe("formatDuration", () => {
  it.each<[number | null | undefined, string, string]>([
    [undefined, "en-GB", "—"],
    [null, "en-GB", "—"],
    [0, "en-GB", "< 1 min"],
    [59, "en-GB", "< 1 min"],
    [60, "en-GB", "1 min"],
    [3_599, "en-GB", "59 mins"],
    [3_600, "en-GB", "1 hr 0 mins"],
    [3_725, "en-GB", "1 hr 2 mins"],
    [360_000, "en-GB", "100 hrs 0 mins"],
    [3_725, "cs-CZ", "1 h 2 min"],
    [59, "ja-JP", "< 1 分"],
  ])("%s seconds in %s read %s", (seconds, language, expected) => {
    expect(formatDuration(seconds, language)).toBe(expected);
  });

  it("uses English by default", () => {
    expect(formatDuration(7_200)).toBe("2 hrs 0 mins");
  });
});

describe("player metrics", () => {
  const linked = (minecraft: Partial<NonNullable<PlayerRecord["minecraft"]>>): PlayerRecord => ({
    records: [],
    minecraft: { uuid: "u", name: "Ada", events: [], ...minecraft },
  });
  const values = (data: PlayerRecord | null, language = "en-GB") => playerMetrics(data, language).map((m) => [m.name, m.value]);

  it.each<[string, PlayerRecord | null, string[][]]>([
    ["no record", null, [["Play time", "—"], ["Blocks mined", "—"], ["Distance walked", "—"], ["Mobs defeated", "—"], ["Deaths", "—"]]],
    [
      "every metric, grouped digits and the metre suffix",
      linked({ metrics: { playTimeSeconds: 3_725, blocksMined: 1_234_567, distanceWalked: 12_345, mobsDefeated: 0, deaths: 3 } }),
      [["Play time", "1 hr 2 mins"], ["Blocks mined", "1,234,567"], ["Distance walked", "12,345 m"], ["Mobs defeated", "0"], ["Deaths", "3"]],
    ],
    [
      "play time from playedSeconds, values that are not numbers as a dash",
      linked({ playedSeconds: 120, metrics: { blocksMined: "many", deaths: undefined } }),
      [["Play time", "2 mins"], ["Blocks mined", "—"], ["Distance walked", "—"], ["Mobs defeated", "—"], ["Deaths", "—"]],
    ],
  ])("%s", (_, data, expected) => {
    expect(values(data)).toEqual(expected);
  });

  it("formats numbers for the interface language", () => {
    const [, blocks] = playerMetrics(linked({ metrics: { blocksMined: 1_234_567 } }), "cs-CZ");
    expect(blocks.value).toBe("1\u00a0234\u00a0567");
  });
});
