// Test controls of the game release record and the game server status that the launcher polls.
function record(body) {
  return body && typeof body === "object" && !Array.isArray(body);
}

/** Answers a control of the game routes, or null when the route is not one of them. */
export function gameControl(state, route, body) {
  switch (route) {
    case "POST /__control/release":
      if (!record(body.release)) return [400, { error: "release must be an object" }];
      state.release = body.release;
      return [200, { ok: true }];
    case "POST /__control/game-server":
      if (!record(body.gameServer)) return [400, { error: "gameServer must be an object" }];
      state.gameServer = body.gameServer;
      return [200, { ok: true }];
    default:
      return null;
  }
}
