import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { PageProps } from "../src/pageKit/pages";
import { LanguageState } from "../src/i18n/LanguageState";
import type { PlayerRecord } from "../src/player/playerRecord";
import { ProfilePage } from "../src/profile/ProfilePage";

const LINKED: PlayerRecord = {
  rank: "VIP",
  records: [],
  minecraft: {
    uuid: "5f0c1e52-0000-4000-8000-00000000abcd",
    name: "SteveMC",
    playedSeconds: 7_200,
    metrics: { distanceWalked: 12_345, blocksMined: 5 },
    events: [
      { id: 1, kind: "join", time: "2026-12-20T18:05:00Z" },
      { id: 2, kind: "quit", time: "2026-12-20T19:40:00Z" },
    ],
  },
};

function profile(record: PlayerRecord | null, saveAvatar = vi.fn(async () => {})) {
  const showToast = vi.fn();
  const props = {
    navigate: vi.fn(),
    openAppeal: vi.fn(),
    showToast,
    view: {
      player: { data: record, error: "" },
      preferences: { avatar: "", preferences: null, ready: true, saving: false, saveLanguage: vi.fn(), saveAvatar },
      account: { name: "steve", email: "steve@example.test", rank: record?.rank ?? "PLAYER", uuid: record?.minecraft?.uuid || "Not linked" },
    },
  } as unknown as PageProps;
  render(
    <LanguageState>
      <ProfilePage {...props} />
    </LanguageState>,
  );
  return { showToast, saveAvatar, navigate: props.navigate };
}

const row = (label: string) => screen.getByText(label, { selector: ".data-row > span:first-child" }).nextElementSibling?.textContent;

describe("the profile page", () => {
  it("a linked player: badges, metrics with their fallbacks, details and play activity", () => {
    const { navigate } = profile(LINKED);
    expect(screen.getByText("Minecraft account verified")).toBeTruthy();
    expect(screen.getByText("VIP", { selector: ".rank" })).toBeTruthy();
    const cards = [...document.querySelectorAll(".metric-card")].map((card) => [card.querySelector("span")?.textContent, card.querySelector("strong")?.textContent]);
    expect(cards).toEqual([
      ["Play time", "2 hrs 0 mins"],
      ["Blocks mined", "5"],
      ["Distance walked", "12,345 m"],
      ["Mobs defeated", "—"],
      ["Deaths", "—"],
    ]);
    expect([row("Minecraft name"), row("UUID"), row("Email"), row("Rank")]).toEqual(["SteveMC", LINKED.minecraft?.uuid, "steve@example.test", "VIP"]);
    const activity = [...document.querySelectorAll(".profile-activity li")].map((item) => [item.firstChild?.textContent, item.querySelector("time")?.getAttribute("datetime"), item.querySelector("time")?.textContent]);
    expect(activity).toEqual([
      ["Joined", "2026-12-20T18:05:00Z", "20/12/2026, 18:05"],
      ["Left", "2026-12-20T19:40:00Z", "20/12/2026, 19:40"],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(navigate).toHaveBeenCalledWith("settings");
  });

  it.each([
    ["no linked account", { rank: "PLAYER", records: [], minecraft: null }],
    ["no record yet", null],
  ] as [string, PlayerRecord | null][])("%s: not linked twice, dashes and no activity list", (_, record) => {
    profile(record);
    expect(screen.getByText("Minecraft account not linked")).toBeTruthy();
    expect([row("Minecraft name"), row("UUID"), row("Rank")]).toEqual(["Not linked", "Not linked", "PLAYER"]);
    expect(document.querySelector(".profile-activity")).toBeNull();
    expect(screen.getByText("No recorded activity yet.")).toBeTruthy();
    expect([...document.querySelectorAll(".metric-card strong")].slice(1).map((value) => value.textContent)).toEqual(["—", "—", "—", "—"]);
  });
});

describe("the avatar upload", () => {
  const picture = (size: number) => {
    const file = new File(["x"], "me.png", { type: "image/png" });
    Object.defineProperty(file, "size", { value: size });
    return file;
  };
  // The input as a browser runs it: it keeps the chosen file until its value is cleared, and choosing the file it
  // already holds fires no change.
  let held: File | null = null;
  const choose = async (file: File) => {
    const input = screen.getByLabelText("Upload profile photo") as HTMLInputElement;
    Object.defineProperty(input, "files", { get: () => (held ? [held] : []), configurable: true });
    Object.defineProperty(input, "value", {
      get: () => (held ? `C:\\fakepath\\${held.name}` : ""),
      set: (value: string) => {
        if (value === "") held = null;
      },
      configurable: true,
    });
    if (held === file) return file;
    held = file;
    await act(async () => {
      fireEvent.change(input);
    });
    return file;
  };
  beforeEach(() => {
    held = null;
  });

  it.each([
    [5_242_880, "Profile photo saved", 1],
    [5_242_881, "Profile photos are limited to 5 MB.", 0],
  ])("a file of %i bytes", async (size, toast, saves) => {
    const { showToast, saveAvatar } = profile(LINKED);
    await choose(picture(size));
    expect(saveAvatar).toHaveBeenCalledTimes(saves);
    expect(showToast).toHaveBeenCalledWith(toast);
  });

  it("the same picture twice uploads twice; a failed save says so", async () => {
    const saveAvatar = vi.fn(async () => {});
    saveAvatar.mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("HTTP 500"));
    const { showToast } = profile(LINKED, saveAvatar);
    const same = picture(1_000);
    await choose(same);
    await choose(same);
    expect(saveAvatar.mock.calls).toEqual([[same], [same]]);
    expect(showToast.mock.calls).toEqual([["Profile photo saved"], ["Profile photo could not be saved."]]);
  });
});
