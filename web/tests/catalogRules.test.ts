import { describe, expect, it } from "vitest";
import {
  compareServers,
  filterServers,
  formatCountdown,
  readStoredList,
  selectedServer,
  serverImage,
  voteWaitSeconds,
  withFavoriteToggled,
  withPlayed,
  type CatalogServer,
  type ServerFilter,
} from "../src/catalog/catalogRules";

function server(fields: Partial<CatalogServer> & { slug: string }): CatalogServer {
  return {
    name: fields.slug,
    shortDescription: "",
    description: "",
    category: "",
    keywords: [],
    host: "",
    port: 25565,
    kind: "vanilla",
    votes: 0,
    canVote: true,
    nextVoteAt: null,
    status: { state: "online", onlinePlayers: 1, maxPlayers: 10 },
    logo: "",
    artwork: "",
    background: "",
    playable: true,
    maintenance: false,
    minecraftVersion: "1.21.1",
    loaderVersion: "",
    ...fields,
  };
}

const world = [
  server({ slug: "kormeda", name: "KORMEDA", kind: "modded", votes: 40, shortDescription: "Beyond the known world", keywords: ["ostrale"], host: "play.kormeda.test" }),
  server({ slug: "amethyst", name: "Amethyst Isles", votes: 12, description: "Skyblock among violet islands", category: "skyblock", host: "mc.amethyst.test", port: 25570 }),
  server({ slug: "foundry", name: "Iron Foundry", kind: "modded", votes: 12, shortDescription: "Tech mods and big factories", host: "foundry.test" }),
  server({ slug: "zeta", name: "iron foundry", votes: 12, host: "zeta.test" }),
  server({ slug: "alpha", name: "iron foundry", votes: 12, host: "alpha.test" }),
  server({ slug: "birch", name: "Birch", votes: 3, keywords: ["cozy", "towny"] }),
];

const none: ServerFilter = { query: "", kind: "all", group: "all", favorites: [], recent: [] };
const slugs = (filter: Partial<ServerFilter>) => filterServers(world, { ...none, ...filter }).map((s) => s.slug);

describe("search, filters and order", () => {
  it.each<[string, Partial<ServerFilter>, string[]]>([
    ["no query: every server, by votes, then lower-cased name in code order, then slug", {}, ["kormeda", "amethyst", "alpha", "foundry", "zeta", "birch"]],
    ["a query of white space only", { query: "  \t " }, ["kormeda", "amethyst", "alpha", "foundry", "zeta", "birch"]],
    ["two words in either order and different fields", { query: "factories TECH" }, ["foundry"]],
    ["words from the name and the description", { query: "violet amethyst" }, ["amethyst"]],
    ["a keyword", { query: "towny" }, ["birch"]],
    ["host and port joined", { query: "mc.amethyst.test:25570" }, ["amethyst"]],
    ["the port alone", { query: "25570" }, ["amethyst"]],
    ["a host:port that no server has", { query: "mc.amethyst.test:25565" }, []],
    ["a word that only one of two words matches", { query: "iron violet" }, []],
    ["the kind filter", { kind: "modded" }, ["kormeda", "foundry"]],
    ["kind and query together", { kind: "vanilla", query: "iron" }, ["alpha", "zeta"]],
    ["favourites", { group: "favorites", favorites: ["birch", "kormeda"] }, ["kormeda", "birch"]],
    ["recently played keeps vote order, not play order", { group: "recent", recent: ["birch", "amethyst", "kormeda"] }, ["kormeda", "amethyst", "birch"]],
    ["a group and a query", { group: "recent", recent: ["birch", "amethyst"], query: "isles" }, ["amethyst"]],
  ])("%s", (_, filter, expected) => {
    expect(slugs(filter)).toEqual(expected);
  });

  it("orders names by character code, not by the language's collation", () => {
    const upper = server({ slug: "b", name: "Zebra", votes: 1 });
    const accented = server({ slug: "a", name: "Éclair", votes: 1 });
    expect([accented, upper].sort(compareServers).map((s) => s.slug)).toEqual(["b", "a"]);
  });
});

describe("stored lists", () => {
  it.each<[string, string | null, string[]]>([
    ["nothing stored", null, []],
    ["an array of texts", '["a","b"]', ["a", "b"]],
    ["elements that are not texts are dropped", '["a",1,null,{"x":1},["b"],"c"]', ["a", "c"]],
    ["JSON that is not an array", '{"a":1}', []],
    ["a JSON text", '"kormeda"', []],
    ["text that is not JSON", "kormeda", []],
    ["an empty text", "", []],
  ])("%s", (_, stored, expected) => {
    expect(readStoredList(stored)).toEqual(expected);
  });

  it("keeps twenty recent servers, newest first, without duplicates", () => {
    let recent: string[] = [];
    for (let n = 1; n <= 20; n++) recent = withPlayed(recent, `s${n}`);
    expect(recent).toHaveLength(20);
    expect(recent[0]).toBe("s20");
    recent = withPlayed(recent, "s21");
    expect(recent).toHaveLength(20);
    expect(recent[0]).toBe("s21");
    expect(recent).not.toContain("s1");
    recent = withPlayed(recent, "s10");
    expect(recent).toHaveLength(20);
    expect(recent.slice(0, 2)).toEqual(["s10", "s21"]);
    expect(recent.filter((slug) => slug === "s10")).toHaveLength(1);
  });

  it("toggles favourites, appending new ones at the end", () => {
    expect(withFavoriteToggled(["a", "b"], "c")).toEqual(["a", "b", "c"]);
    expect(withFavoriteToggled(["a", "b", "c"], "b")).toEqual(["a", "c"]);
  });
});

describe("selection fallback", () => {
  const partner = server({ slug: "amethyst" });
  const community = server({ slug: "kormeda" });
  const other = server({ slug: "birch" });
  it.each<[string, CatalogServer[], string, string | null]>([
    ["the stored choice", [partner, community], "amethyst", "amethyst"],
    ["a stored choice that names no server: the community server", [partner, community], "gone", "kormeda"],
    ["nothing stored: the community server", [partner, community], "", "kormeda"],
    ["no community server: the first one", [other, partner], "gone", "birch"],
    ["an empty list: nothing", [], "kormeda", null],
  ])("%s", (_, servers, stored, expected) => {
    expect(selectedServer(servers, stored)?.slug ?? null).toBe(expected);
  });
});

describe("vote countdown", () => {
  const clock = Date.parse("2026-12-24T12:00:00Z");
  it.each<[string, string | null | undefined, number]>([
    ["no next vote", null, 0],
    ["absent", undefined, 0],
    ["in the past", "2026-12-24T11:00:00Z", 0],
    ["exactly now", "2026-12-24T12:00:00Z", 0],
    ["a fraction of a second rounds up", "2026-12-24T12:00:00.200Z", 1],
    ["an hour away", "2026-12-24T13:02:05Z", 3725],
  ])("%s", (_, nextVoteAt, expected) => {
    expect(voteWaitSeconds(server({ slug: "x", nextVoteAt }), clock)).toBe(expected);
  });

  it.each([
    [0, "00:00:00"],
    [59, "00:00:59"],
    [3725, "01:02:05"],
    [86_399, "23:59:59"],
    [90_000, "25:00:00"],
    [360_000, "100:00:00"],
  ])("%i seconds read %s", (seconds, text) => {
    expect(formatCountdown(seconds)).toBe(text);
  });
});

describe("server pictures", () => {
  const base = "brivel://localhost/index.html";
  it.each<[string, Partial<CatalogServer> & { slug: string }, "artwork" | "background", string | null]>([
    ["a partner's own https background", { slug: "p", background: "https://cdn.test/bg.png" }, "background", "https://cdn.test/bg.png"],
    ["a partner without a background", { slug: "p" }, "background", null],
    ["the community server without one: the embedded picture", { slug: "kormeda" }, "background", "brivel://localhost/backgrounds/background.png"],
    ["the community server's own picture wins", { slug: "kormeda", background: "data:image/png;base64,AAAA" }, "background", "data:image/png;base64,AAAA"],
    ["an http picture is not used", { slug: "p", artwork: "http://cdn.test/art.png" }, "artwork", null],
    ["an svg data picture is not used", { slug: "kormeda", artwork: "data:image/svg+xml,<svg/>" }, "artwork", "brivel://localhost/backgrounds/background.png"],
  ])("%s", (_, fields, key, expected) => {
    expect(serverImage(server(fields), key, base)).toBe(expected);
  });
});
