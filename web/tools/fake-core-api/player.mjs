// The player side of the fake Core API: /player/me, the Minecraft account link, preferences and avatars.
import { randomBytes, randomInt } from "node:crypto";
import { seedPlayerRecord } from "./seed.mjs";

const LANGUAGES = ["en-GB", "cs-CZ", "sk-SK", "ru-RU", "uk-UA", "ja-JP"];
const LINK_LIFETIME_MS = 900_000;

function linkCode() {
  const letters = "BCDFGHJKLMNPQRSTVWXZ23456789";
  let code = "";
  for (let i = 0; i < 8; i++) code += (i === 4 ? "-" : "") + letters[randomInt(letters.length)];
  return code;
}

export function playerState(playerIds) {
  return {
    records: new Map(playerIds.map((id) => [id, seedPlayerRecord()])),
    link: { configured: true, interval: 5_000, pending: null, approve: false },
    preferences: new Map(playerIds.map((id) => [id, { language: "en-GB" }])),
    /** avatar id → JPEG bytes */
    avatars: new Map(),
  };
}

function linkedProfile(record) {
  const minecraft = record.minecraft;
  return minecraft ? { name: minecraft.name, uuid: minecraft.uuid, verifiedAt: minecraft.verifiedAt } : null;
}

function minecraftAccount(state, record, body, autoApprove) {
  const link = state.link;
  if (body === null) return [200, { configured: link.configured, profile: linkedProfile(record), pending: link.pending }];
  switch (body.action) {
    case "start":
      if (!link.configured) return [503, { error: "Linking is not available right now." }];
      link.pending = { userCode: linkCode(), verificationUri: "https://www.microsoft.com/link", expiresAt: Date.now() + LINK_LIFETIME_MS, interval: link.interval };
      link.approve = false;
      return [200, link.pending];
    case "poll": {
      if (!link.pending) return [409, { error: "No verification is running." }];
      if (Date.now() >= link.pending.expiresAt) {
        link.pending = null;
        return [410, { error: "The code has expired." }];
      }
      if (!link.approve && !autoApprove) return [200, { state: "pending", interval: link.interval }];
      link.pending = null;
      record.minecraft = {
        uuid: "5d3c8a71-2b4e-4f6a-9c1d-8e7f6a5b4c3d",
        name: "AdaBuilds",
        verifiedAt: Date.now(),
        events: [],
        metrics: {},
        ...(record.minecraft ?? {}),
      };
      return [200, { state: "linked", profile: linkedProfile(record) }];
    }
    case "cancel":
      link.pending = null;
      return [200, { ok: true }];
    case "unlink":
      record.minecraft = null;
      return [200, { ok: true }];
    default:
      return [400, { error: "Unknown action" }];
  }
}

/** Answers a player route, or null when the route is not one of these. */
export function playerRoute(state, method, path, who, body, { autoApprove }) {
  const id = who.player.id;
  const record = state.records.get(id);
  switch (`${method} ${path}`) {
    case "GET /api/v1/player/me":
      return [200, record];
    case "GET /api/v1/player/minecraft":
      return minecraftAccount(state, record, null, autoApprove);
    case "POST /api/v1/player/minecraft":
      return minecraftAccount(state, record, body, autoApprove);
    case "GET /api/v1/player/preferences":
      return [200, state.preferences.get(id)];
    case "PUT /api/v1/player/preferences": {
      const current = state.preferences.get(id);
      if ("language" in body) {
        if (!LANGUAGES.includes(body.language)) return [400, { error: "Unknown language" }];
        current.language = body.language;
      }
      if ("avatar" in body) {
        const bytes = typeof body.avatar === "string" ? Buffer.from(body.avatar, "base64") : Buffer.alloc(0);
        if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return [400, { error: "The avatar must be a JPEG picture." }];
        const avatarId = randomBytes(8).toString("hex");
        state.avatars.set(avatarId, bytes);
        current.avatarId = avatarId;
      }
      return [200, current];
    }
  }
  const avatar = /^\/api\/v1\/communication\/avatar\/([^/]+)$/.exec(path);
  if (method === "GET" && avatar) {
    const bytes = state.avatars.get(decodeURIComponent(avatar[1]));
    return bytes ? [200, bytes, "image/jpeg"] : [404, { error: "No such avatar" }];
  }
  return null;
}

/** Test controls: change the player's record, the link settings, or approve the running verification. */
export function playerControl(state, playerId, body) {
  const record = state.records.get(playerId);
  for (const key of ["rank", "ban", "mute", "records", "minecraft"]) if (key in (body.record ?? {})) record[key] = body.record[key];
  for (const key of ["configured", "interval"]) if (key in (body.link ?? {})) state.link[key] = body.link[key];
  if (body.approveLink) state.link.approve = true;
  return { record, link: state.link, preferences: state.preferences.get(playerId) };
}
