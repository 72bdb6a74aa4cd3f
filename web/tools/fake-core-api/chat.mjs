// The server chat of the fake Core API: the public channel, replies, hearts, read marks and the unread count.
// Every change is announced on the push channel; the page reloads the channel when anything arrives there.
import { seedChat } from "./community-seed.mjs";

const TEXT_LIMIT = 500;

export function chatState() {
  const messages = seedChat();
  return {
    messages,
    nextId: Math.max(...messages.map((message) => message.id)) + 1,
    /** player id → id of the newest message that player has read */
    readUpTo: new Map([["player-1", 109], ["player-2", 112]]),
    muted: new Set(),
    /** While set, the push channel refuses connections (tests drop and restore it). */
    pushDown: false,
    /** While set, loading the channel answers 503. */
    channelDown: false,
  };
}

function view(state, message, viewerId, avatarOf) {
  const target = message.replyTo === null ? null : state.messages.find((other) => other.id === message.replyTo);
  return {
    id: message.id,
    time: message.time,
    author: message.author,
    text: message.text,
    ...(avatarOf(message.authorId) ? { avatarId: avatarOf(message.authorId) } : {}),
    own: message.authorId === viewerId,
    hearts: message.hearts.length,
    hearted: message.hearts.includes(viewerId),
    ...(target ? { reply: { id: target.id, author: target.author, text: target.text } } : {}),
    replyUnavailable: message.replyTo !== null && !target,
  };
}

function unread(state, viewerId) {
  const upTo = state.readUpTo.get(viewerId) ?? 0;
  return state.messages.filter((message) => message.id > upTo && message.authorId !== viewerId).length;
}

/** Answers a chat route, or null when the route is not one of these. `push` tells every open channel. */
export function chatRoute(state, method, path, url, who, body, { push, avatarOf = () => null }) {
  if (path !== "/api/v1/communication") return null;
  const viewerId = who.player.id;
  if (method === "GET") {
    if (url.searchParams.get("summary") === "1") return [200, { unread: unread(state, viewerId) }];
    if (url.searchParams.get("channel") !== "public") return [400, { error: "Unknown channel" }];
    if (state.channelDown) return [503, { error: "The chat is unavailable." }];
    return [200, { public: state.messages.map((message) => view(state, message, viewerId, avatarOf)), interactions: !state.muted.has(viewerId) }];
  }
  if (method !== "POST") return null;
  switch (body.action) {
    case "chat-read":
      state.readUpTo.set(viewerId, state.messages.at(-1)?.id ?? 0);
      return [200, { ok: true }];
    case "send": {
      if (state.muted.has(viewerId)) return [403, { error: "Chat is muted." }];
      const text = typeof body.text === "string" ? body.text.trim() : "";
      if (text === "" || text.length > TEXT_LIMIT) return [400, { error: "The message must hold 1 to 500 characters." }];
      if (body.replyTo !== undefined && !state.messages.some((message) => message.id === body.replyTo)) return [404, { error: "Original message unavailable" }];
      const message = { id: state.nextId++, time: new Date().toISOString(), authorId: viewerId, author: who.player.username, text, hearts: [], replyTo: body.replyTo ?? null };
      state.messages.push(message);
      push();
      return [200, view(state, message, viewerId, avatarOf)];
    }
    case "heart": {
      if (state.muted.has(viewerId)) return [403, { error: "Chat is muted." }];
      const message = state.messages.find((item) => item.id === body.id);
      if (!message) return [404, { error: "No such message" }];
      message.hearts = message.hearts.filter((id) => id !== viewerId);
      if (body.active === true) message.hearts.push(viewerId);
      push();
      return [200, { ok: true }];
    }
    default:
      return [400, { error: "Unknown action" }];
  }
}

/** Test controls: mute players, take the push channel or the channel's loading down and bring them back. */
export function chatControl(state, body, { dropSockets }) {
  if (Array.isArray(body.muted)) state.muted = new Set(body.muted);
  if (typeof body.pushDown === "boolean") {
    state.pushDown = body.pushDown;
    if (body.pushDown) dropSockets();
  }
  if (typeof body.channelDown === "boolean") state.channelDown = body.channelDown;
  return { muted: [...state.muted], pushDown: state.pushDown, channelDown: state.channelDown, messages: state.messages.length };
}
