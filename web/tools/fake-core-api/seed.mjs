// Seed data of the development Core API: one player, the catalog servers and the player's record. A server is
// playable only where the native development world answers its launch (tests/world/dev_world.cpp).
import { seedPictures } from "./pictures.mjs";

export function seedPlayer() {
  return { id: "player-1", username: "Ada", email: "ada@kormeda.test", rank: "PLAYER" };
}

export function seedRelease() {
  return {
    installationEnabled: true,
    launchEnabled: true,
    release: { version: "1.0.4", minecraftVersion: "1.21.1", fabricVersion: "0.16.14", javaMajor: 21 },
    installedProfile: { minecraftVersion: "26.3", fabricVersion: "0.20.1" },
    managedOstrale: true,
  };
}

export function seedGameServer() {
  return { state: "online", minecraftVersion: "26.3", onlinePlayers: 12, maxPlayers: 100 };
}

function server(fields) {
  return {
    description: "",
    category: "survival",
    keywords: [],
    port: 25565,
    votes: 0,
    canVote: true,
    nextVoteAt: null,
    logo: "",
    artwork: "",
    background: "",
    links: {},
    playable: true,
    maintenance: false,
    minecraftVersion: "26.3",
    loader: "",
    loaderVersion: "",
    releaseVersion: "",
    ...fields,
  };
}

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

export function seedServers() {
  const pictures = seedPictures();
  return [
    server({
      slug: "kormeda",
      name: "KORMEDA",
      shortDescription: "Beyond the known world",
      description: "The community's own modded survival server on the Ostrale edition.",
      category: "survival",
      keywords: ["ostrale", "survival", "community"],
      host: "play.kormeda.test",
      kind: "modded",
      votes: 1412,
      status: { state: "online", onlinePlayers: 12, maxPlayers: 100 },
      loader: "fabric",
      loaderVersion: "0.20.1",
      releaseVersion: "1.0.4",
      links: { discord: "https://discord.example/kormeda", youtube: "https://youtube.example/@kormeda", website: "https://kormeda.example" },
      ...pictures.kormeda,
    }),
    server({
      slug: "amethyst-isles",
      playable: false,
      name: "Amethyst Isles",
      shortDescription: "Skyblock among violet islands",
      description: "Start on a floating island, trade crystals and build your own archipelago.",
      category: "skyblock",
      keywords: ["skyblock", "economy"],
      host: "mc.amethyst.test",
      kind: "vanilla",
      votes: 388,
      minecraftVersion: "1.21.4",
      status: { state: "online", onlinePlayers: 31, maxPlayers: 200 },
      links: { discord: "https://discord.example/amethyst", instagram: "https://instagram.example/amethystisles", tiktok: "https://tiktok.example/@amethyst" },
      ...pictures["amethyst-isles"],
    }),
    server({
      slug: "iron-foundry",
      playable: false,
      name: "Iron Foundry",
      shortDescription: "Tech mods and big factories",
      description: "Automation, power grids and trains on a tuned tech pack.",
      category: "tech",
      keywords: ["create", "automation"],
      host: "foundry.test",
      port: 25570,
      kind: "modded",
      votes: 257,
      maintenance: true,
      minecraftVersion: "1.21.1",
      status: { state: "maintenance", onlinePlayers: null, maxPlayers: 60 },
      loader: "fabric",
      loaderVersion: "0.16.14",
      releaseVersion: "2.3.0",
      links: { website: "https://foundry.example" },
      ...pictures["iron-foundry"],
    }),
    server({
      slug: "verdant-vale",
      playable: false,
      name: "Verdant Vale",
      shortDescription: "Relaxed survival with towns and a player market",
      description: "Claim land, found a town and sell at the weekend market.",
      category: "survival",
      keywords: ["towny", "economy", "cozy"],
      host: "play.verdant.test",
      kind: "vanilla",
      votes: 257,
      minecraftVersion: "1.21.4",
      status: { state: "online", onlinePlayers: 86, maxPlayers: 250 },
      links: { discord: "https://discord.example/verdant", youtube: "https://youtube.example/@verdantvale" },
      ...pictures["verdant-vale"],
    }),
    server({
      slug: "frostspire",
      playable: false,
      name: "Frostspire",
      shortDescription: "Northern RPG with dungeons and classes",
      description: "Quests, bosses and a frozen world to explore with friends.",
      category: "rpg",
      keywords: ["rpg", "dungeons", "quests"],
      host: "frost.test",
      kind: "modded",
      votes: 164,
      minecraftVersion: "1.21.1",
      status: { state: "offline", onlinePlayers: null, maxPlayers: 80 },
      loader: "fabric",
      loaderVersion: "0.16.14",
      releaseVersion: "0.9.2",
      ...pictures.frostspire,
    }),
    server({
      slug: "pixel-plaza",
      name: "Pixel Plaza",
      shortDescription: "Minigames every evening",
      description: "Parkour, bed wars and build battles.",
      category: "minigames",
      keywords: ["minigames", "parkour"],
      host: "plaza.test",
      kind: "vanilla",
      votes: 92,
      canVote: false,
      status: { state: "online", onlinePlayers: 12, maxPlayers: 120 },
      ...pictures["pixel-plaza"],
    }),
  ];
}

function posted(id, title, body, daysAgo) {
  return { id, title, body, createdAt: new Date(Date.now() - daysAgo * DAY).toISOString() };
}

export function seedAnnouncements() {
  return {
    "amethyst-isles": [
      posted(31, "Crystal market opens", "Trade shards with other islanders at the new market.\nStalls open every Friday.", 1),
      posted(30, "Season 4 reset", "Islands were reset for the new season. Your old island is saved in the archive.", 9),
    ],
    "iron-foundry": [posted(12, "Maintenance until Sunday", "We are moving to a new machine.\nThe world and your factories stay as they are.", 0.2)],
    "verdant-vale": [
      posted(52, "Harvest festival", "Pumpkin contests and a lantern parade this weekend.", 2),
      posted(51, "Town taxes lowered", "Founding a town now costs half as much.", 12),
    ],
  };
}

/** The signed-in player's record at the Core API: a linked account with statistics and a short history. */
export function seedPlayerRecord() {
  const now = Date.now();
  return {
    rank: "VIP",
    ban: null,
    mute: false,
    records: [
      { id: 3, type: "WARN", punishmentId: 1203, reason: "Spam in the global chat", author: "Mira", duration: "—", issuedAt: now - 40 * DAY, expiresAt: null, revokedAt: null },
      { id: 2, type: "MUTE", punishmentId: 1188, reason: "Insults", author: "Tomas", duration: "2 days", issuedAt: now - 90 * DAY, expiresAt: now - 88 * DAY, revokedAt: null },
    ],
    minecraft: {
      uuid: "5d3c8a71-2b4e-4f6a-9c1d-8e7f6a5b4c3d",
      name: "AdaBuilds",
      verifiedAt: now - 30 * DAY,
      playedSeconds: 460_000,
      metrics: { playTimeSeconds: 463_920, blocksMined: 184_213, distanceWalked: 1_284_552, mobsDefeated: 6_418, deaths: 73 },
      events: [
        { id: 9, kind: "join", time: new Date(now - 2 * HOUR).toISOString() },
        { id: 8, kind: "leave", time: new Date(now - DAY).toISOString() },
        { id: 7, kind: "join", time: new Date(now - DAY - 3 * HOUR).toISOString() },
      ],
    },
  };
}
