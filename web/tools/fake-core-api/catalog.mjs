// The catalog side of the fake Core API: servers with per-player vote times, votes, reports, announcements.
import { seedAnnouncements, seedServers } from "./seed.mjs";

const VOTE_COOLDOWN_MS = 2 * 3_600_000;

export function catalogState() {
  return {
    servers: seedServers(),
    announcements: seedAnnouncements(),
    admin: false,
    voteCooldownMs: VOTE_COOLDOWN_MS,
    /** `${playerId} ${slug}` → time of the player's next allowed vote. */
    nextVotes: new Map(),
    reports: [],
  };
}

function forPlayer(state, server, playerId) {
  const next = state.nextVotes.get(`${playerId} ${server.slug}`);
  return { ...server, nextVoteAt: next && next > Date.now() ? new Date(next).toISOString() : null };
}

/** Answers a catalog route, or null when the route is not one of these. */
export function catalogRoute(state, method, path, who, body) {
  const serverTime = new Date().toISOString();
  if (method === "GET" && path === "/api/v1/brivel/servers") {
    return [200, { servers: state.servers.map((server) => forPlayer(state, server, who.player.id)), admin: state.admin || who.player.rank === "ADMIN", serverTime }];
  }
  const match = /^\/api\/v1\/brivel\/servers\/([^/]+)\/(vote|report|announcements)$/.exec(path);
  if (!match) return null;
  const slug = decodeURIComponent(match[1]);
  const server = state.servers.find((candidate) => candidate.slug === slug);
  if (!server) return [404, { error: "No such server" }];
  const key = `${who.player.id} ${slug}`;
  switch (`${method} ${match[2]}`) {
    case "POST vote": {
      if (!server.canVote) return [403, { error: "Voting is closed for this server." }];
      const next = state.nextVotes.get(key);
      if (next && next > Date.now()) {
        return [409, { error: "You can vote again later.", nextVoteAt: new Date(next).toISOString(), canVote: true, serverTime }];
      }
      const nextVoteAt = Date.now() + state.voteCooldownMs;
      state.nextVotes.set(key, nextVoteAt);
      server.votes += 1;
      return [200, { votes: server.votes, nextVoteAt: new Date(nextVoteAt).toISOString(), canVote: true, serverTime }];
    }
    case "POST report": {
      if (typeof body.reason !== "string" || body.reason.trim() === "") return [400, { error: "A reason is required." }];
      state.reports.push({ slug, reason: body.reason, by: who.player.id });
      return [200, { ok: true }];
    }
    case "GET announcements":
      return [200, { announcements: state.announcements[slug] ?? [] }];
    default:
      return [405, { error: "Method not allowed" }];
  }
}

/** Test controls: replace servers, switch the admin flag, shorten the vote cooldown. */
export function catalogControl(state, body) {
  if (Array.isArray(body.servers)) state.servers = body.servers;
  if (typeof body.admin === "boolean") state.admin = body.admin;
  if (typeof body.voteCooldownMs === "number") state.voteCooldownMs = body.voteCooldownMs;
  if (body.announcements && typeof body.announcements === "object") state.announcements = body.announcements;
  return { reports: state.reports };
}
