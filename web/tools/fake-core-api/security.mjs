// Account sessions and the security history of the fake Core API. Every hub token is one session; the seed
// player also has sessions on two other devices. Ending a session ends its token.

const DAY_MS = 86_400_000;

export function securityState(playerId) {
  const now = Date.now();
  return {
    nextId: 103,
    /** session id → { id, playerId, token, device_name, created_at } */
    sessions: new Map([
      [101, { id: 101, playerId, token: null, device_name: "Brivel Hub · macOS 15", created_at: new Date(now - 6 * DAY_MS).toISOString() }],
      [102, { id: 102, playerId, token: null, device_name: "Brivel Hub · Windows 11", created_at: new Date(now - 2 * DAY_MS).toISOString() }],
    ]),
    events: new Map([
      [
        playerId,
        [
          { id: 2, created_at: new Date(now - 2 * DAY_MS).toISOString(), action: "Signed in on Brivel Hub · Windows 11" },
          { id: 1, created_at: new Date(now - 6 * DAY_MS).toISOString(), action: "Signed in on Brivel Hub · macOS 15" },
        ],
      ],
    ]),
  };
}

/** The session of this token, made at its first use. */
function currentSession(state, who) {
  for (const session of state.sessions.values()) if (session.token === who.token) return session;
  const session = { id: state.nextId++, playerId: who.player.id, token: who.token, device_name: "Brivel Hub · Linux", created_at: new Date().toISOString() };
  state.sessions.set(session.id, session);
  return session;
}

function record(state, playerId, action) {
  const list = state.events.get(playerId) ?? [];
  list.unshift({ id: list.length + 1, created_at: new Date().toISOString(), action });
  state.events.set(playerId, list);
}

function end(state, tokens, session) {
  state.sessions.delete(session.id);
  if (session.token) tokens.delete(session.token);
}

/** Answers the security paths, or null for any other path. */
export function securityRoute(state, method, path, who, tokens) {
  const playerId = who.player.id;
  const current = path.startsWith("/api/v1/auth/sessions") ? currentSession(state, who) : null;
  const own = () => [...state.sessions.values()].filter((session) => session.playerId === playerId);
  if (method === "GET" && path === "/api/v1/auth/sessions") {
    const sessions = own().map(({ id, device_name, created_at }) => ({ id, device_name, created_at }));
    return [200, { sessions, currentSession: current.id }];
  }
  if (method === "GET" && path === "/api/v1/auth/audit") return [200, { events: state.events.get(playerId) ?? [] }];
  if (method === "DELETE" && path === "/api/v1/auth/sessions/others") {
    for (const session of own()) if (session.id !== current.id) end(state, tokens, session);
    record(state, playerId, "Other sessions revoked");
    return [204];
  }
  const one = method === "DELETE" ? /^\/api\/v1\/auth\/sessions\/(\d+)$/.exec(path) : null;
  if (one) {
    const session = state.sessions.get(Number(one[1]));
    if (!session || session.playerId !== playerId) return [404, { error: "No such session." }];
    end(state, tokens, session);
    record(state, playerId, `Session revoked: ${session.device_name}`);
    return [204];
  }
  return null;
}

/** Adds sessions on other devices and replaces the history: { sessions: [device names], events: [...] }. */
export function securityControl(state, playerId, body) {
  for (const device_name of body.sessions ?? []) {
    const id = state.nextId++;
    state.sessions.set(id, { id, playerId, token: null, device_name, created_at: new Date().toISOString() });
  }
  if (Array.isArray(body.events)) state.events.set(playerId, body.events);
  return { sessions: [...state.sessions.values()].filter((session) => session.playerId === playerId).map(({ token, ...rest }) => rest) };
}
