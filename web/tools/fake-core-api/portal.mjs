// The fake Core API's partner portal and administration: partner servers, ownership, releases, the Modrinth
// import stand-in, team, announcements, statistics, uploaded pictures and the administrator's routes.
import { randomBytes } from "node:crypto";
import { blankServer, freshBlankServer, IMAGE_KINDS, MAX_ENCODED_BYTES, MODDED_LOADER, RELEASE_ACTIONS, SERVER_KINDS } from "../../src/portal/serverRecord.mjs";

/** The one administrator; the Core API, not the page, decides who that is. */
export const ADMIN_PLAYER = { id: "player-admin", username: "Marta", email: "marta@brivel.test", rank: "ADMIN" };

/** Uploaded pictures are named on this https host; the browser suites route it to `GET /assets/…` here. */
export const ASSET_ORIGIN = "https://assets.brivel.test";
export const ASSET_PATH = "/api/v1/brivel/partner/assets";
/** A picture of up to 1,000,000 bytes grows by a third as base64. */
export const ASSET_BODY_LIMIT = 2 << 20;

const PREFIX = "/api/v1/brivel";
const SLUG = /^[a-z0-9][a-z0-9-]{1,62}$/;
const MAGIC = { "image/png": [0x89, 0x50, 0x4e, 0x47], "image/jpeg": [0xff, 0xd8, 0xff] };

const MODRINTH_PROJECTS = {
  "ostrale-plus": {
    versions: [
      { id: "op-120", name: "Ostrale Plus", version: "1.2.0" },
      { id: "op-110", name: "Ostrale Plus", version: "1.1.0" },
    ],
    files: [
      { path: "mods/lithium-fabric-0.15.0.jar", url: "https://cdn.modrinth.com/data/gvQqBUqZ/versions/lithium-0.15.0.jar", sha512: "1".repeat(128), size: 712_004 },
      { path: "mods/sodium-fabric-0.6.5.jar", url: "https://cdn.modrinth.com/data/AANobbMI/versions/sodium-0.6.5.jar", sha512: "2".repeat(128), size: 1_104_220 },
    ],
  },
};

const day = (offset) => new Date(Date.UTC(2026, 11, 1 + offset)).toISOString().slice(0, 10);

function partnerServer(fields) {
  return {
    ...freshBlankServer(),
    state: "draft",
    verifiedAt: null,
    verificationToken: randomBytes(12).toString("hex"),
    official: false,
    featured: false,
    owner: null,
    votes: 0,
    history: [],
    ...fields,
  };
}

export function freshPortalState() {
  const foundry = partnerServer({
    slug: "copper-valley",
    name: "Copper Valley",
    shortDescription: "Create mod towns along a copper river",
    host: "play.coppervalley.test",
    kind: "modded",
    ...MODDED_LOADER,
    state: "published",
    verifiedAt: "2026-11-30T10:00:00Z",
    owner: "Bram",
    votes: 96,
    history: [4, 9, 6, 12, 15, 8, 11, 14, 7, 10].map((votes, index) => ({ day: day(index), votes })),
  });
  return {
    servers: new Map([[foundry.slug, foundry]]),
    releases: [
      {
        id: "rel-1",
        slug: foundry.slug,
        source: "manifest",
        version: "0.9.0",
        name: "Copper Valley 0.9",
        changelog: "",
        manifest: { files: [{ path: "mods/create-fabric-6.0.jar", sha512: "3".repeat(128), size: 9_830_400 }] },
        state: "testing",
        securityState: "pending",
      },
    ],
    team: [],
    announcements: [],
    reports: [{ id: "rep-1", slug: foundry.slug, reason: "Advertising in the server description", state: "open" }],
    audit: [],
    assets: new Map(),
    nextId: 1,
  };
}

export function isAdmin(player) {
  return player?.id === ADMIN_PLAYER.id;
}

function fresh(portal, stem) {
  const id = `${stem}-${portal.nextId}`;
  portal.nextId += 1;
  return id;
}

function audit(portal, action, target) {
  portal.audit.unshift({ time: new Date().toISOString(), action, target });
}

const strings = (value) => (Array.isArray(value) ? value.filter((item) => typeof item === "string") : []);

/** A field's value as the record takes it, judged by the field's blank value, or undefined when it does not fit. */
function fieldValue(key, blank, value) {
  if (key === "kind") return SERVER_KINDS.includes(value) ? value : undefined;
  if (blank === null) return value === null || typeof value === "string" ? value : undefined;
  if (Array.isArray(blank)) return strings(value);
  if (typeof blank === "object") {
    return value && typeof value === "object" && !Array.isArray(value) ? Object.fromEntries(Object.entries(value).filter(([, item]) => typeof item === "string")) : undefined;
  }
  if (typeof blank === "number") return Number.isInteger(value) ? value : undefined;
  return typeof value === typeof blank ? value : undefined;
}

/** The record fields an owner may set; the slug, state, verification and ownership stay the Core API's. */
function editable(body) {
  const fields = {};
  for (const [key, blank] of Object.entries(blankServer)) {
    const value = key === "slug" || !(key in body) ? undefined : fieldValue(key, blank, body[key]);
    if (value !== undefined) fields[key] = value;
  }
  return fields;
}

function teamOf(portal, slug) {
  return portal.team.filter((member) => member.slug === slug);
}

function canManage(portal, server, username) {
  return server.owner === username || teamOf(portal, server.slug).some((member) => member.username === username && member.acceptedAt);
}

function publicView(server) {
  const { owner: _owner, history: _history, featured: _featured, votes: _votes, ...view } = server;
  return view;
}

/** The catalog's entry of a published partner server, in the shape the catalog serves. */
function catalogEntry(state, server) {
  const published = state.portal.releases.find((release) => release.slug === server.slug && release.state === "published");
  return {
    slug: server.slug,
    name: server.name,
    shortDescription: server.shortDescription,
    description: server.description,
    category: server.category,
    keywords: server.keywords,
    host: server.host,
    port: server.port,
    kind: server.kind,
    votes: server.votes,
    canVote: true,
    nextVoteAt: null,
    logo: server.logo ?? "",
    artwork: server.artwork ?? "",
    background: server.background ?? "",
    links: server.links,
    playable: server.kind === "vanilla" || Boolean(published),
    maintenance: server.maintenance,
    minecraftVersion: server.minecraftVersion,
    loader: server.loader ?? "",
    loaderVersion: server.loaderVersion ?? "",
    releaseVersion: published?.version ?? "",
    status: { state: server.maintenance ? "maintenance" : "online", onlinePlayers: 0, maxPlayers: 20 },
  };
}

/** Keeps the catalog in step: a published server is listed with its current record, any other is not. */
function syncCatalog(state, server) {
  const index = state.catalog.servers.findIndex((entry) => entry.slug === server.slug);
  if (server.state !== "published") {
    if (index >= 0) state.catalog.servers.splice(index, 1);
    return;
  }
  const entry = catalogEntry(state, server);
  if (index >= 0) state.catalog.servers[index] = entry;
  else state.catalog.servers.push(entry);
}

function statistics(server) {
  const history = server.history;
  const sum = (count) => history.slice(-count).reduce((total, entry) => total + entry.votes, 0);
  return { total: server.votes, last24h: sum(1), last7d: sum(7), last30d: sum(30), position: server.state === "published" ? 2 : null, history };
}

/** A logo is a PNG, the other pictures are JPEGs, as the portal encodes them. */
function decodePicture(kind, image) {
  if (typeof kind !== "string" || !Object.hasOwn(IMAGE_KINDS, kind)) return [400, { error: "Unknown picture kind" }];
  const type = IMAGE_KINDS[kind].jpeg ? "image/jpeg" : "image/png";
  const prefix = `data:${type};base64,`;
  if (typeof image !== "string" || !image.startsWith(prefix)) return [400, { error: `The picture must be ${type}` }];
  const bytes = Buffer.from(image.slice(prefix.length), "base64");
  if (bytes.length > MAX_ENCODED_BYTES) return [413, { error: `The picture is larger than ${MAX_ENCODED_BYTES.toLocaleString("en-US")} bytes` }];
  if (!MAGIC[type].every((byte, index) => bytes[index] === byte)) return [400, { error: "The picture cannot be read" }];
  return [200, { type, bytes }];
}

function modrinthProject(text) {
  const name = String(text ?? "").trim().replace(/\/+$/, "").split("/").at(-1) ?? "";
  return MODRINTH_PROJECTS[name];
}

function partnerRoute(state, method, rest, who, body) {
  const portal = state.portal;
  const username = who.player.username;
  if (method === "GET" && rest === "/servers") {
    const servers = [...portal.servers.values()].filter((server) => canManage(portal, server, username)).map(publicView);
    const invitations = portal.team
      .filter((member) => member.username === username && !member.acceptedAt)
      .map((member) => ({ slug: member.slug, name: portal.servers.get(member.slug)?.name ?? member.slug, role: member.role }));
    return [200, { servers, invitations }];
  }
  if (method === "POST" && rest === "/servers") {
    if (typeof body.slug !== "string" || !SLUG.test(body.slug)) return [400, { error: "The slug must be 2–63 lowercase letters, digits or hyphens" }];
    if (portal.servers.has(body.slug) || state.catalog.servers.some((entry) => entry.slug === body.slug)) return [409, { error: "This slug is taken" }];
    if (typeof body.name !== "string" || body.name.trim() === "") return [400, { error: "The server needs a name" }];
    const server = partnerServer({ ...editable(body), slug: body.slug, owner: username });
    portal.servers.set(server.slug, server);
    audit(portal, "server.create", server.slug);
    return [200, { server: publicView(server) }];
  }
  if (method === "POST" && rest === "/assets") {
    const [status, picture] = decodePicture(body.kind, body.image);
    if (status !== 200) return [status, picture];
    const name = `${fresh(portal, body.kind)}.${picture.type === "image/png" ? "png" : "jpg"}`;
    portal.assets.set(name, picture);
    return [200, { url: `${ASSET_ORIGIN}/assets/${name}` }];
  }
  const invitation = /^\/invitations\/([^/]+)$/.exec(rest);
  if (method === "POST" && invitation) {
    const slug = decodeURIComponent(invitation[1]);
    const member = portal.team.find((entry) => entry.slug === slug && entry.username === username && !entry.acceptedAt);
    if (!member) return [404, { error: "No open invitation for this server" }];
    if (body.action === "accept") member.acceptedAt = new Date().toISOString();
    else if (body.action === "decline") portal.team.splice(portal.team.indexOf(member), 1);
    else return [400, { error: "Unknown action" }];
    return [200, { ok: true }];
  }

  const match = /^\/servers\/([^/]+)(\/.*)?$/.exec(rest);
  if (!match) return null;
  const server = portal.servers.get(decodeURIComponent(match[1]));
  if (!server || !canManage(portal, server, username)) return [404, { error: "No such server of yours" }];
  const tail = match[2] ?? "";
  const releases = portal.releases.filter((release) => release.slug === server.slug);

  switch (`${method} ${tail}`) {
    case "PUT ":
      Object.assign(server, editable(body));
      syncCatalog(state, server);
      return [200, { server: publicView(server) }];
    case "POST /probe":
      return [200, { state: "online", onlinePlayers: 3, maxPlayers: 40, minecraftVersion: server.minecraftVersion }];
    case "POST /verify":
      server.verifiedAt = new Date().toISOString();
      audit(portal, "server.verify", server.slug);
      return [200, { ok: true }];
    case "POST /publish":
      if (!server.verifiedAt) return [409, { error: "Verify the ownership first" }];
      server.state = "published";
      syncCatalog(state, server);
      audit(portal, "server.publish", server.slug);
      return [200, { ok: true }];
    case "GET /statistics":
      return [200, statistics(server)];
    case "GET /releases":
      return [200, { releases: releases.map(({ id, version, name, state: releaseState, securityState, source }) => ({ id, version, name, state: releaseState, securityState, source })) }];
    case "POST /releases": {
      if (server.official) return [403, { error: "Releases of the official server are not made here" }];
      if (typeof body.version !== "string" || body.version === "") return [400, { error: "The release needs a version" }];
      if (!body.manifest || !Array.isArray(body.manifest.files)) return [400, { error: "The manifest needs a files list" }];
      const release = {
        id: fresh(portal, "rel"),
        slug: server.slug,
        source: body.source === "modrinth" ? "modrinth" : "manifest",
        version: body.version,
        name: String(body.name ?? ""),
        changelog: String(body.changelog ?? ""),
        manifest: body.manifest,
        state: "draft",
        securityState: "pending",
      };
      portal.releases.push(release);
      audit(portal, "release.create", `${server.slug} ${release.version}`);
      return [200, { release: { id: release.id } }];
    }
    case "POST /modrinth": {
      const project = modrinthProject(body.project);
      if (!project) return [404, { error: "Modrinth project not found" }];
      if (body.versionId === undefined) return [200, { versions: project.versions }];
      const version = project.versions.find((entry) => entry.id === body.versionId);
      if (!version) return [404, { error: "Modrinth version not found" }];
      return [200, { name: version.name, version: version.version, files: project.files }];
    }
    case "GET /team":
      return [200, { members: teamOf(portal, server.slug).map(({ id, username: name, role, acceptedAt }) => ({ id, username: name, role, acceptedAt })) }];
    case "POST /team": {
      if (typeof body.username !== "string" || body.username.trim() === "") return [400, { error: "The invitation needs a username" }];
      if (body.role !== "manager" && body.role !== "editor") return [400, { error: "Unknown role" }];
      portal.team.push({ id: fresh(portal, "member"), slug: server.slug, username: body.username.trim(), role: body.role, acceptedAt: null });
      return [200, { ok: true }];
    }
    case "POST /announcements": {
      if (typeof body.title !== "string" || body.title === "" || typeof body.body !== "string" || body.body === "") {
        return [400, { error: "The announcement needs a title and a message" }];
      }
      portal.announcements.unshift({ id: fresh(portal, "announcement"), slug: server.slug, title: body.title, body: body.body, createdAt: new Date().toISOString() });
      return [200, { ok: true }];
    }
    default:
      break;
  }

  const member = /^\/team\/([^/]+)$/.exec(tail);
  if (method === "DELETE" && member) {
    const index = portal.team.findIndex((entry) => entry.slug === server.slug && entry.id === decodeURIComponent(member[1]));
    if (index < 0) return [404, { error: "No such team member" }];
    portal.team.splice(index, 1);
    return [200, { ok: true }];
  }
  const releaseAction = /^\/releases\/([^/]+)$/.exec(tail);
  if (method === "POST" && releaseAction) {
    const release = releases.find((entry) => entry.id === decodeURIComponent(releaseAction[1]));
    if (!release) return [404, { error: "No such release" }];
    if (!RELEASE_ACTIONS.includes(body.action)) return [400, { error: "Unknown action" }];
    if (body.action === "published" && release.securityState !== "approved") return [409, { error: "The release awaits its security review" }];
    if (body.action === "published") {
      for (const other of releases) if (other.state === "published") other.state = "archived";
    }
    release.state = body.action;
    syncCatalog(state, server);
    audit(portal, `release.${body.action}`, `${server.slug} ${release.version}`);
    return [200, { ok: true }];
  }
  return null;
}

const MODERATION = { suspend: "suspended", archive: "archived", restore: "draft" };

function adminRoute(state, method, rest, body) {
  const portal = state.portal;
  const servers = [...portal.servers.values()];
  if (method === "GET" && rest === "") {
    return [
      200,
      {
        stats: {
          servers: servers.length,
          owners: new Set(servers.map((server) => server.owner).filter(Boolean)).size,
          votes: servers.reduce((total, server) => total + server.votes, 0),
        },
        servers: servers.map((server) => ({ slug: server.slug, name: server.name, state: server.state, verifiedAt: server.verifiedAt, ownerName: server.owner })),
        releases: portal.releases.map(({ id, slug, version, securityState, manifest }) => ({ id, slug, version, securityState, manifest })),
        reports: portal.reports,
        audit: portal.audit,
      },
    ];
  }
  const target = /^\/(servers|releases|reports)\/([^/]+)$/.exec(rest);
  if (method !== "POST" || !target) return null;
  const id = decodeURIComponent(target[2]);
  if (target[1] === "servers") {
    const server = portal.servers.get(id);
    if (!server) return [404, { error: "No such server" }];
    if (body.action in MODERATION) server.state = MODERATION[body.action];
    else if (body.action === "feature" || body.action === "unfeature") server.featured = body.action === "feature";
    else if (body.action === "owner") {
      if (typeof body.username !== "string" || body.username.trim() === "") return [400, { error: "Name the new owner" }];
      server.owner = body.username.trim();
    } else return [400, { error: "Unknown action" }];
    syncCatalog(state, server);
    audit(portal, `admin.${body.action}`, server.slug);
    return [200, { ok: true }];
  }
  if (target[1] === "releases") {
    const release = portal.releases.find((entry) => entry.id === id);
    if (!release) return [404, { error: "No such release" }];
    if (body.state !== "approved" && body.state !== "blocked") return [400, { error: "Unknown review state" }];
    release.securityState = body.state;
    audit(portal, `admin.release.${body.state}`, `${release.slug} ${release.version}`);
    return [200, { ok: true }];
  }
  const report = portal.reports.find((entry) => entry.id === id);
  if (!report) return [404, { error: "No such report" }];
  report.state = "resolved";
  audit(portal, "admin.report.resolve", report.slug);
  return [200, { ok: true }];
}

/** Lists the seeded partner servers that are published in the catalog of a fresh state. */
export function listPublishedPartners(state) {
  for (const server of state.portal.servers.values()) syncCatalog(state, server);
  return state;
}

/** Answers a signed-in request below /api/v1/brivel/partner or /admin, or null when the path is not the portal's. */
export function portalRoute(state, method, path, who, body) {
  if (path.startsWith(`${PREFIX}/partner/`)) return partnerRoute(state, method, path.slice(`${PREFIX}/partner`.length), who, body);
  if (path === `${PREFIX}/admin` || path.startsWith(`${PREFIX}/admin/`)) {
    if (!isAdmin(who.player)) return [403, { error: "Administrator access required" }];
    return adminRoute(state, method, path.slice(`${PREFIX}/admin`.length), body);
  }
  return null;
}

/** An uploaded picture at GET /assets/{name}, readable from any origin, or null. */
export function portalAsset(state, method, path) {
  const match = /^\/assets\/([\w.-]+)$/.exec(path);
  if (method !== "GET" || !match) return null;
  return state.portal.assets.get(match[1]) ?? null;
}
