import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { WebSocket } from "ws";
import { allowedOrigin, createFakeCoreApi } from "../tools/fake-core-api/server.mjs";

let fake;
let base;
before(async () => {
  fake = createFakeCoreApi({ seed: false });
  base = `http://127.0.0.1:${await fake.listen(0)}`;
});
after(() => fake.close());

async function call(method, path, { token, body, origin } = {}) {
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body) headers["Content-Type"] = "application/json";
  if (origin) headers.Origin = origin;
  const response = await fetch(`${base}${path}`, { method, headers, body: body ? JSON.stringify(body) : undefined });
  const text = await response.text();
  return { status: response.status, headers: response.headers, json: text ? JSON.parse(text) : null };
}

test("origins of the page are allowed, others are not", () => {
  const table = [
    ["brivel://localhost", true],
    ["http://127.0.0.1:5173", true],
    ["http://localhost:41234", true],
    ["http://[::1]:8080", true],
    ["https://127.0.0.1:5173", false],
    ["http://127.0.0.1.evil.example", false],
    ["brivel://localhost.evil", false],
    ["null", false],
    [undefined, false],
  ];
  for (const [origin, expected] of table) assert.equal(allowedOrigin(origin), expected, String(origin));
});

test("answers preflights and CORS only for allowed origins", async () => {
  const allowed = await call("OPTIONS", "/api/v1/auth/me", { origin: "brivel://localhost" });
  assert.equal(allowed.status, 204);
  assert.equal(allowed.headers.get("access-control-allow-origin"), "brivel://localhost");
  assert.match(allowed.headers.get("access-control-allow-headers"), /Authorization/);
  const refused = await call("OPTIONS", "/api/v1/auth/me", { origin: "https://evil.example" });
  assert.equal(refused.status, 403);
  assert.equal(refused.headers.get("access-control-allow-origin"), null);
});

test("every path but the sign-in, the release record and the game server needs a valid bearer", async () => {
  for (const path of ["/api/v1/game/release", "/api/v1/game/server"]) assert.equal((await call("GET", path)).status, 200, path);
  for (const [method, path] of [["GET", "/api/v1/auth/me"], ["POST", "/api/v1/auth/logout"], ["GET", "/api/v1/brivel/servers"], ["GET", "/api/v1/news"]]) {
    assert.equal((await call(method, path)).status, 401, path);
    assert.equal((await call(method, path, { token: "0".repeat(64) })).status, 401, path);
  }
});

test("device-code sign-in: pending until approved, then one token; logout revokes it", async () => {
  fake.state().autoApprove = false;
  const start = await call("POST", "/api/v1/auth/microsoft", { body: { action: "start" } });
  assert.match(start.json.ticket, /^[0-9a-f]{64}$/);
  assert.equal(new URL(start.json.verificationUri).protocol, "https:");
  const poll = () => call("POST", "/api/v1/auth/microsoft", { body: { action: "poll", ticket: start.json.ticket } });
  assert.equal((await poll()).json.state, "pending");
  fake.state().flows.get(start.json.ticket).approvedFor = "player-1";
  const signedIn = await poll();
  assert.equal(signedIn.json.state, "signed_in");
  const { token } = signedIn.json;
  assert.equal((await call("GET", "/api/v1/auth/me", { token })).json.username, "Ada");
  assert.equal((await poll()).status, 404, "a ticket signs in once");
  assert.equal((await call("POST", "/api/v1/auth/logout", { token })).status, 204);
  assert.equal((await call("GET", "/api/v1/auth/me", { token })).status, 401);
});

test("an expired or cancelled code no longer signs in", async () => {
  fake.state().codeLifetimeMs = -1;
  const expired = await call("POST", "/api/v1/auth/microsoft", { body: { action: "start" } });
  assert.equal((await call("POST", "/api/v1/auth/microsoft", { body: { action: "poll", ticket: expired.json.ticket } })).status, 410);
  fake.state().codeLifetimeMs = 60_000;
  const cancelled = await call("POST", "/api/v1/auth/microsoft", { body: { action: "start" } });
  await call("POST", "/api/v1/auth/microsoft", { body: { action: "cancel", ticket: cancelled.json.ticket } });
  assert.equal((await call("POST", "/api/v1/auth/microsoft", { body: { action: "poll", ticket: cancelled.json.ticket } })).status, 404);
});

test("a body that is not one JSON object is refused", async () => {
  const response = await fetch(`${base}/api/v1/auth/microsoft`, { method: "POST", body: "[1,2]", headers: { "Content-Type": "application/json" } });
  assert.equal(response.status, 400);
});

test("scripted faults answer once in place of the endpoint", async () => {
  await call("POST", "/__control/fault", { body: { path: "/api/v1/game/server", status: 503, json: { error: "down" } } });
  assert.equal((await call("GET", "/api/v1/game/server")).status, 503);
  assert.equal((await call("GET", "/api/v1/game/server")).status, 200);
});

test("the WebSocket closes for a wrong token and stays open for a valid one", async () => {
  const open = (token) =>
    new Promise((resolve) => {
      const socket = new WebSocket(`${base.replace("http", "ws")}/ws`);
      socket.on("open", () => socket.send(JSON.stringify({ token })));
      socket.on("close", (code) => resolve({ closed: code }));
      socket.on("message", (data) => {
        socket.close();
        resolve({ message: JSON.parse(String(data)) });
      });
      setTimeout(() => {
        if (socket.readyState === WebSocket.OPEN) call("POST", "/__control/chat-changed");
      }, 200);
    });
  assert.deepEqual(await open("f".repeat(64)), { closed: 4401 });
  assert.deepEqual(await open(fake.issueToken("player-1")), { message: { changed: "chat" } });
});

test("account sessions: each token is one; revoking the others ends their tokens", async () => {
  await call("POST", "/__control/reset");
  const { json: first } = await call("POST", "/__control/issue");
  const { json: second } = await call("POST", "/__control/issue");
  // The second token's session exists once it has been used.
  await call("GET", "/api/v1/auth/sessions", { token: second.token });
  const listed = await call("GET", "/api/v1/auth/sessions", { token: first.token });
  assert.equal(listed.json.sessions.length, 4);
  assert.equal(listed.json.sessions.filter((session) => session.id === listed.json.currentSession).length, 1);
  const revoked = await call("DELETE", "/api/v1/auth/sessions/others", { token: first.token });
  assert.equal(revoked.status, 204);
  assert.equal(revoked.json, null);
  assert.equal((await call("GET", "/api/v1/auth/me", { token: second.token })).status, 401);
  const left = await call("GET", "/api/v1/auth/sessions", { token: first.token });
  assert.deepEqual(left.json.sessions.map((session) => session.id), [left.json.currentSession]);
  const audit = await call("GET", "/api/v1/auth/audit", { token: first.token });
  assert.equal(audit.json.events[0].action, "Other sessions revoked");
  assert.equal((await call("DELETE", "/api/v1/auth/sessions/999", { token: first.token })).status, 404);
});
