import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LanguageState } from "../src/i18n/LanguageState";
import { ModerationHistory } from "../src/player/Moderation";
import { playerRecordOf, type ModerationRecord, type PlayerRecord } from "../src/player/playerRecord";

const NOW = Date.parse("2026-12-20T12:00:00Z");

function history(data: PlayerRecord | null, error = "") {
  const onAppeal = vi.fn();
  render(
    <LanguageState>
      <ModerationHistory data={data} error={error} onAppeal={onAppeal} now={NOW} />
    </LanguageState>,
  );
  return onAppeal;
}

const texts = (selector: string) => [...document.querySelectorAll(selector)].map((node) => node.textContent);

const record = (overrides: Partial<ModerationRecord>): ModerationRecord => ({
  id: 1,
  type: "BAN",
  punishmentId: 42,
  reason: "Griefing",
  author: "Moderator Eva",
  duration: "7 days",
  issuedAt: "2026-12-18T09:30:00Z",
  expiresAt: null,
  ...overrides,
});

describe("the moderation history", () => {
  it.each([
    ["no record yet", null, [], []],
    ["a clean record", { records: [] }, [], ["No penalties."]],
    ["a clean record with a chat mute", { records: [], mute: { reason: "Spam" } }, ["Active chat mute"], ["No penalties."]],
    ["a mute marked false", { records: [], mute: false }, [], ["No penalties."]],
    ["records that are not a list, as the reader gives them", playerRecordOf({ records: "none" }), [], ["No penalties."]],
    ["a record", { records: [record({})] }, [], []],
  ] as [string, PlayerRecord | null, string[], string[]][])("%s: its mute line and its empty line", (_, data, mute, empty) => {
    history(data);
    expect(texts(".moderation-mute")).toEqual(mute);
    expect(texts(".muted")).toEqual(empty);
  });

  it("shows each record's line, reason, author, duration, state and time, and appeals by punishment id", () => {
    const onAppeal = history({
      records: [
        record({}),
        record({ id: 2, type: "MUTE", punishmentId: "M-7", reason: "Spam", duration: "1 day", expiresAt: NOW - 1 }),
        record({ id: 3, type: "WARN", punishmentId: 9, reason: "Caps", duration: "—", issuedAt: NOW - 3_600_000 }),
        record({ id: 4, type: "BAN", punishmentId: 11, duration: "30 days", expiresAt: NOW + 1, revokedAt: NOW - 1 }),
      ],
    });
    const rows = [...document.querySelectorAll(".moderation-record")].map((row) => [
      row.querySelector("strong")?.textContent,
      row.querySelector("small")?.textContent,
      [...row.querySelectorAll("p")].map((p) => p.textContent),
    ]);
    expect(rows).toEqual([
      ["BAN · 42", "Moderator Eva · 7 days · Active", ["Griefing", "18/12/2026, 09:30:00"]],
      ["MUTE · M-7", "Moderator Eva · 1 day · Expired", ["Spam", "18/12/2026, 09:30:00"]],
      ["WARN · 9", "Moderator Eva · — · Recorded", ["Caps", "20/12/2026, 11:00:00"]],
      ["BAN · 11", "Moderator Eva · 30 days · Revoked", ["Griefing", "18/12/2026, 09:30:00"]],
    ]);
    fireEvent.click(screen.getAllByRole("button", { name: "Appeal with a ticket" })[1]);
    expect(onAppeal).toHaveBeenCalledWith("M-7");
  });

  it("shows the record's load failure beside what it has", () => {
    history({ records: [] }, "Player record unavailable");
    expect(screen.getByRole("alert").textContent).toBe("Player record unavailable");
  });
});
