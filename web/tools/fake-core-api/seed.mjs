// Seed data of the development Core API: one player and a few catalog servers.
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

export function seedServers() {
  return [
    server({
      slug: "kormeda",
      name: "KORMEDA",
      shortDescription: "Beyond the known world",
      description: "The community's own modded survival server.",
      keywords: ["ostrale", "survival"],
      host: "play.kormeda.test",
      kind: "modded",
      votes: 412,
      status: { state: "online", onlinePlayers: 12, maxPlayers: 100 },
      loader: "fabric",
      loaderVersion: "0.20.1",
      releaseVersion: "1.0.4",
    }),
    server({
      slug: "amethyst-isles",
      name: "Amethyst Isles",
      shortDescription: "Skyblock among violet islands",
      category: "skyblock",
      keywords: ["skyblock"],
      host: "mc.amethyst.test",
      kind: "vanilla",
      votes: 128,
      status: { state: "online", onlinePlayers: 31, maxPlayers: 200 },
    }),
    server({
      slug: "iron-foundry",
      name: "Iron Foundry",
      shortDescription: "Tech mods and big factories",
      category: "tech",
      host: "foundry.test",
      port: 25570,
      kind: "modded",
      votes: 57,
      maintenance: true,
      status: { state: "maintenance", onlinePlayers: null, maxPlayers: 60 },
      loader: "fabric",
      loaderVersion: "0.16.14",
      releaseVersion: "2.3.0",
    }),
  ];
}
