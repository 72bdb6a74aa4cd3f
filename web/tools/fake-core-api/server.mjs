#!/usr/bin/env node
// A stand-in for the Core API: the page's tests drive it, and the development hub talks to it.
// Usage: server.mjs --port P [--seed] [--port-file FILE] [--state FILE]
//   --seed       sign-ins complete at their first poll, so a person can sign in without Microsoft
//   --state      the state is read from FILE at the start and kept there after changes (at most once a second)
//   --port 0     picks a free port; the chosen one is printed and, with --port-file, written there
import { randomBytes, randomInt } from "node:crypto";
import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { WebSocketServer } from "ws";
import { catalogControl, catalogRoute, catalogState } from "./catalog.mjs";
import { communityPlayers } from "./community-seed.mjs";
import { communityControl, communityRoute, communityState } from "./community.mjs";
import { playerControl, playerRoute, playerState } from "./player.mjs";
import { gameControl } from "./game.mjs";
import { ADMIN_PLAYER, ASSET_BODY_LIMIT, ASSET_PATH, freshPortalState, listPublishedPartners, portalAsset, portalRoute } from "./portal.mjs";
import { securityControl, securityRoute, securityState } from "./security.mjs";
import { seedGameServer, seedPlayer, seedRelease } from "./seed.mjs";
import { loadState, overlay, removeLeftTemporaries, sourcesDigest, stateKeeper } from "./state-store.mjs";

// Room for a 1 MiB picture sent as a base64 data: address.
const BODY_LIMIT = 2 << 20;
const DEVICE_CODE_LIFETIME_MS = 900_000;

const hex = (bytes) => randomBytes(bytes).toString("hex");

function userCode() {
  const letters = "BCDFGHJKLMNPQRSTVWXZ";
  const pick = () => letters[randomInt(letters.length)];
  return `${pick()}${pick()}${pick()}${pick()}-${pick()}${pick()}${pick()}${pick()}`;
}

function freshState(seed) {
  const player = seedPlayer();
  return listPublishedPartners({
    autoApprove: seed,
    pollInterval: 5_000,
    codeLifetimeMs: DEVICE_CODE_LIFETIME_MS,
    verificationUri: "https://www.microsoft.com/link",
    /** Scripted answers, consumed first: { path, method, status, json, delayMs, times }. */
    faults: [],
    players: new Map([player, ...communityPlayers(), ADMIN_PLAYER].map((entry) => [entry.id, entry])),
    tokens: new Map(),
    flows: new Map(),
    catalog: catalogState(),
    player: playerState([player.id, ...communityPlayers().map((entry) => entry.id), ADMIN_PLAYER.id]),
    community: communityState(),
    security: securityState(player.id),
    release: seedRelease(),
    gameServer: seedGameServer(),
    portal: freshPortalState(),
    log: [],
  });
}

/** The page's origins: the desktop shell's scheme and pages served from loopback. */
export function allowedOrigin(origin) {
  if (!origin) return false;
  if (origin === "brivel://localhost") return true;
  try {
    const url = new URL(origin);
    return url.protocol === "http:" && ["127.0.0.1", "localhost", "[::1]"].includes(url.hostname) && url.origin === origin;
  } catch {
    return false;
  }
}

/** Who `/__control/issue` signs in: "admin" is the administrator, a seed player's id is that player, else the first one. */
function issuedPlayer(state, requested) {
  if (requested === "admin") return ADMIN_PLAYER.id;
  return state.players.has(requested) ? requested : seedPlayer().id;
}

const PUBLIC_ROUTES = new Set(["POST /api/v1/auth/microsoft", "GET /api/v1/game/release", "GET /api/v1/game/server"]);

/**
 * `kept` is a state read back from a file, laid over the fresh one; `changed` is called after every request that
 * may have changed the state. A read changes nothing worth a write of its own: what one fills in (the current
 * session) is written with the next change or at the stop.
 */
export function createFakeCoreApi({ seed = false, kept = null, changed = () => {} } = {}) {
  let state = kept ? overlay(freshState(seed), kept) : freshState(seed);
  const sockets = new Set();
  const pushChat = () => {
    for (const socket of sockets) if (socket.authenticated) socket.send(JSON.stringify({ changed: "chat" }));
  };

  const issueToken = (playerId) => {
    const token = hex(32);
    state.tokens.set(token, playerId);
    return token;
  };

  function send(response, status, body, type) {
    if (status === 204 || body === undefined) {
      response.writeHead(status);
      response.end();
      return;
    }
    if (Buffer.isBuffer(body)) {
      response.writeHead(status, { "Content-Type": type, "Content-Length": body.length });
      response.end(body);
      return;
    }
    const text = JSON.stringify(body);
    response.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": Buffer.byteLength(text) });
    response.end(text);
  }

  function readJson(request, limit = BODY_LIMIT) {
    return new Promise((resolve, reject) => {
      const parts = [];
      let size = 0;
      request.on("data", (part) => {
        size += part.length;
        if (size > limit) {
          reject(Object.assign(new Error("Body too large"), { status: 413 }));
          request.destroy();
          return;
        }
        parts.push(part);
      });
      request.on("end", () => {
        if (size === 0) return resolve({});
        try {
          const value = JSON.parse(Buffer.concat(parts).toString("utf8"));
          if (value === null || typeof value !== "object" || Array.isArray(value)) throw new Error("not an object");
          resolve(value);
        } catch {
          reject(Object.assign(new Error("Body must be one JSON object"), { status: 400 }));
        }
      });
      request.on("error", reject);
    });
  }

  function bearerPlayer(request) {
    const header = request.headers.authorization ?? "";
    const match = /^Bearer ([0-9a-f]{64})$/.exec(header);
    const playerId = match ? state.tokens.get(match[1]) : undefined;
    return playerId ? { token: match[1], player: state.players.get(playerId) } : null;
  }

  function microsoft(body) {
    const { action, ticket } = body;
    if (action === "start") {
      const flow = {
        ticket: hex(32),
        userCode: userCode(),
        expiresAt: Date.now() + state.codeLifetimeMs,
        approvedFor: null,
        polls: 0,
      };
      state.flows.set(flow.ticket, flow);
      return [200, { ticket: flow.ticket, verificationUri: state.verificationUri, userCode: flow.userCode, expiresAt: flow.expiresAt, interval: state.pollInterval }];
    }
    const flow = typeof ticket === "string" ? state.flows.get(ticket) : undefined;
    if (action === "cancel") {
      if (flow) state.flows.delete(flow.ticket);
      return [200, { ok: true }];
    }
    if (action !== "poll") return [400, { error: "Unknown action" }];
    if (!flow) return [404, { error: "This sign-in is no longer valid." }];
    if (Date.now() >= flow.expiresAt) {
      state.flows.delete(flow.ticket);
      return [410, { error: "The code has expired." }];
    }
    flow.polls += 1;
    if (state.autoApprove && !flow.approvedFor) flow.approvedFor = seedPlayer().id;
    if (!flow.approvedFor) return [200, { state: "pending", interval: state.pollInterval }];
    state.flows.delete(flow.ticket);
    return [200, { state: "signed_in", token: issueToken(flow.approvedFor) }];
  }

  async function api(method, path, request, url) {
    const route = `${method} ${path}`;
    const who = bearerPlayer(request);
    if (!PUBLIC_ROUTES.has(route) && !who) return [401, { error: "Sign in again." }];
    const body = method === "POST" || method === "PUT" ? await readJson(request, path === ASSET_PATH ? ASSET_BODY_LIMIT : BODY_LIMIT) : {};
    switch (route) {
      case "POST /api/v1/auth/microsoft":
        return microsoft(body);
      case "GET /api/v1/auth/me":
        return [200, who.player];
      case "POST /api/v1/auth/logout":
        state.tokens.delete(who.token);
        return [204];
      case "GET /api/v1/game/release":
        return [200, state.release];
      case "GET /api/v1/game/server":
        return [200, state.gameServer];
      default:
        return (
          catalogRoute(state.catalog, method, path, who, body) ??
          playerRoute(state.player, method, path, who, body, { autoApprove: state.autoApprove }) ??
          portalRoute(state, method, path, who, body) ??
          securityRoute(state.security, method, path, who, state.tokens) ??
          communityRoute(state.community, method, path, url, who, body, { push: pushChat, avatarOf: (id) => state.player.preferences.get(id)?.avatarId ?? null }) ?? [404, { error: `Nothing at ${method} ${url.pathname}` }]
        );
    }
  }

  async function control(method, path, request) {
    const body = method === "POST" ? await readJson(request) : {};
    switch (`${method} ${path}`) {
      case "POST /__control/reset":
        for (const socket of sockets) socket.close(1001);
        state = freshState(Boolean(body.seed));
        return [200, { ok: true }];
      case "POST /__control/settings":
        for (const key of ["autoApprove", "pollInterval", "codeLifetimeMs", "verificationUri"]) {
          if (key in body) state[key] = body[key];
        }
        return [200, { ok: true }];
      case "POST /__control/approve": {
        const flows = [...state.flows.values()];
        const flow = body.ticket ? state.flows.get(body.ticket) : flows.at(-1);
        if (!flow) return [404, { error: "No sign-in waits for approval" }];
        flow.approvedFor = seedPlayer().id;
        return [200, { ticket: flow.ticket, userCode: flow.userCode }];
      }
      case "POST /__control/issue":
        return [200, { token: issueToken(issuedPlayer(state, body.player)) }];
      case "POST /__control/revoke":
        if (typeof body.token === "string") state.tokens.delete(body.token);
        else state.tokens.clear();
        return [200, { ok: true }];
      case "POST /__control/catalog":
        return [200, catalogControl(state.catalog, body)];
      case "POST /__control/player":
        return [200, playerControl(state.player, seedPlayer().id, body)];
      case "POST /__control/security":
        return [200, securityControl(state.security, seedPlayer().id, body)];
      case "POST /__control/fault":
        state.faults.push({ times: 1, ...body });
        return [200, { ok: true }];
      case "POST /__control/chat-changed":
        pushChat();
        return [200, { ok: true }];
      case "GET /__control/log":
        return [200, { requests: state.log, tokens: [...state.tokens.keys()], flows: [...state.flows.values()] }];
      default:
        return (
          gameControl(state, `${method} ${path}`, body) ??
          communityControl(state.community, `${method} ${path}`, body, { dropSockets: () => sockets.forEach((socket) => socket.terminate()) }) ?? [404, { error: "Unknown control" }]
        );
    }
  }

  function takeFault(method, path) {
    const index = state.faults.findIndex((fault) => fault.path === path && (fault.method ?? method) === method);
    if (index < 0) return null;
    const fault = state.faults[index];
    fault.times -= 1;
    if (fault.times <= 0) state.faults.splice(index, 1);
    return fault;
  }

  const server = createServer(async (request, response) => {
    const origin = request.headers.origin;
    if (allowedOrigin(origin)) {
      response.setHeader("Access-Control-Allow-Origin", origin);
      response.setHeader("Vary", "Origin");
    }
    if (request.method === "OPTIONS") {
      if (!allowedOrigin(origin)) return send(response, 403, { error: "Origin not allowed" });
      response.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE");
      response.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
      response.setHeader("Access-Control-Max-Age", "600");
      return send(response, 204);
    }
    const url = new URL(request.url ?? "/", "http://fake.invalid");
    const method = request.method ?? "GET";
    try {
      if (url.pathname.startsWith("/__control/")) {
        const [status, body] = await control(method, url.pathname, request);
        return send(response, status, body);
      }
      const asset = portalAsset(state, method, url.pathname);
      if (asset) {
        response.writeHead(200, { "Content-Type": asset.type, "Content-Length": asset.bytes.length, "Access-Control-Allow-Origin": "*" });
        response.end(asset.bytes);
        return;
      }
      state.log.push({ method, path: url.pathname + url.search, authorization: request.headers.authorization ?? null, at: Date.now() });
      const fault = takeFault(method, url.pathname);
      if (fault) {
        if (fault.delayMs) await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
        if (fault.status !== undefined) return send(response, fault.status, fault.json);
      }
      const [status, body, type] = await api(method, url.pathname, request, url);
      send(response, status, body, type);
    } catch (error) {
      send(response, error.status ?? 500, { error: error.message });
    } finally {
      if (method !== "GET" && method !== "HEAD") changed();
    }
  });

  const webSockets = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
  server.on("upgrade", (request, socket, head) => {
    const url = new URL(request.url ?? "/", "http://fake.invalid");
    if (url.pathname !== "/ws" || state.community.chat.pushDown || (request.headers.origin && !allowedOrigin(request.headers.origin))) {
      socket.destroy();
      return;
    }
    webSockets.handleUpgrade(request, socket, head, (ws) => {
      sockets.add(ws);
      ws.on("close", () => sockets.delete(ws));
      ws.once("message", (data) => {
        try {
          const { token } = JSON.parse(String(data));
          if (typeof token === "string" && state.tokens.has(token)) ws.authenticated = true;
          else ws.close(4401, "Unauthorized");
        } catch {
          ws.close(4400, "Bad first message");
        }
      });
    });
  });

  return {
    server,
    state: () => state,
    issueToken,
    listen(port, host = "127.0.0.1") {
      return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, host, () => resolve(server.address().port));
      });
    },
    close() {
      for (const socket of sockets) socket.terminate();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

function option(args, name) {
  const index = args.indexOf(name);
  return index >= 0 ? args[index + 1] : undefined;
}

async function main() {
  const args = process.argv.slice(2);
  const portText = option(args, "--port") ?? "47800";
  const port = Number(portText);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`--port must be a port number, not ${portText}`);
  const stateFile = option(args, "--state");
  const sources = stateFile ? sourcesDigest(dirname(fileURLToPath(import.meta.url))) : "";
  const seed = args.includes("--seed");
  if (stateFile) removeLeftTemporaries(stateFile);
  const { kept, note, refused } = stateFile ? loadState(stateFile, sources, freshState(seed)) : { kept: null, note: null, refused: false };
  if (note) console.error(`fake Core API: ${note}${refused ? ` (it is kept as ${stateFile}.bad at the first change)` : ""}`);
  const fake = createFakeCoreApi({ seed, kept, changed: () => keeper?.changed() });
  const keeper = stateFile ? stateKeeper(stateFile, sources, fake.state, { keepAside: refused }) : null;
  const chosen = await fake.listen(port);
  const portFile = option(args, "--port-file");
  if (portFile) writeFileSync(portFile, `${chosen}\n`);
  console.log(`fake Core API listening on http://127.0.0.1:${chosen}${stateFile ? `, keeping its state in ${stateFile}` : ""}`);
  // What was answered before the signal is written first, then again once the requests still open are done.
  const stop = () => {
    keeper?.flush();
    fake.close().then(() => {
      keeper?.flush();
      process.exit(0);
    });
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  main().catch((error) => {
    console.error(`fake Core API: ${error.message}`);
    process.exit(1);
  });
}
