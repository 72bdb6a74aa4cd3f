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

test("every seed player signs in through the issue control and has a player record", async () => {
  for (const [player, username] of [[undefined, "Ada"], ["player-2", "Bara"], ["admin", "Marta"], ["nobody", "Ada"]]) {
    const { token } = (await call("POST", "/__control/issue", { body: { player } })).json;
    assert.equal((await call("GET", "/api/v1/auth/me", { token })).json.username, username, String(player));
    const record = await call("GET", "/api/v1/player/me", { token });
    assert.deepEqual([record.status, Array.isArray(record.json?.records)], [200, true], String(player));
  }
});

test("a chat message carries its author's uploaded avatar, which the avatar path serves", async () => {
  const bara = fake.issueToken("player-2");
  const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xd9]);
  const { avatarId } = (await call("PUT", "/api/v1/player/preferences", { token: bara, body: { avatar: jpeg.toString("base64") } })).json;
  const sent = await call("POST", "/api/v1/communication", { token: bara, body: { action: "send", channel: "public", text: "S fotkou" } });
  assert.equal(sent.json.avatarId, avatarId);
  const served = await fetch(`${base}/api/v1/communication/avatar/${avatarId}`, { headers: { Authorization: `Bearer ${bara}` } });
  assert.deepEqual(Buffer.from(await served.arrayBuffer()), jpeg);
});

test("the chat: replies, hearts, read marks and a push to open channels on each change", async () => {
  const ada = fake.issueToken("player-1");
  const bara = fake.issueToken("player-2");
  const socket = new WebSocket(`${base.replace("http", "ws")}/ws`);
  const pushes = [];
  socket.on("message", (data) => pushes.push(JSON.parse(String(data))));
  await new Promise((resolve) => socket.on("open", resolve));
  socket.send(JSON.stringify({ token: bara }));
  await new Promise((resolve) => setTimeout(resolve, 50));

  await call("POST", "/api/v1/communication", { token: bara, body: { action: "chat-read" } });
  assert.deepEqual((await call("GET", "/api/v1/communication?summary=1", { token: bara })).json, { unread: 0 });
  const sent = await call("POST", "/api/v1/communication", { token: ada, body: { action: "send", channel: "public", text: "  Ahoj  ", replyTo: 112 } });
  assert.equal(sent.status, 200);
  assert.deepEqual([sent.json.text, sent.json.own, sent.json.reply.id], ["Ahoj", true, 112]);
  assert.deepEqual((await call("GET", "/api/v1/communication?summary=1", { token: bara })).json, { unread: 1 });
  assert.equal((await call("POST", "/api/v1/communication", { token: bara, body: { action: "heart", id: sent.json.id, active: true } })).status, 200);
  const channel = await call("GET", "/api/v1/communication?channel=public", { token: ada });
  assert.deepEqual([channel.json.public.at(-1).hearts, channel.json.public.at(-1).hearted, channel.json.interactions], [1, false, true]);
  assert.equal(channel.json.public.find((message) => message.id === 111).replyUnavailable, true);

  const refusals = [
    [{ action: "send", channel: "public", text: "   " }, 400],
    [{ action: "send", channel: "public", text: "x".repeat(501) }, 400],
    [{ action: "send", channel: "public", text: "hi", replyTo: 9999 }, 404],
    [{ action: "heart", id: 9999, active: true }, 404],
  ];
  for (const [body, status] of refusals) assert.equal((await call("POST", "/api/v1/communication", { token: ada, body })).status, status, JSON.stringify(body));
  await call("POST", "/__control/chat", { body: { muted: ["player-1"] } });
  assert.equal((await call("POST", "/api/v1/communication", { token: ada, body: { action: "send", channel: "public", text: "hi" } })).status, 403);
  assert.equal((await call("GET", "/api/v1/communication?channel=public", { token: ada })).json.interactions, false);
  await call("POST", "/__control/chat", { body: { muted: [] } });
  assert.ok(pushes.length >= 2, JSON.stringify(pushes));
  socket.close();
});

test("tickets and reports take pictures up to 1 MiB as PNG, JPEG or WebP data addresses", async () => {
  const token = fake.issueToken("player-1");
  const picture = (type, bytes) => `data:${type};base64,${Buffer.alloc(bytes).toString("base64")}`;
  const ticket = (attachment) => call("POST", "/api/v1/cases/tickets", { token, body: { action: "create", subject: "S", category: "Other", punishment: "", text: "T", filename: "a.png", attachment } });
  const reportWith = (fields) => call("POST", "/api/v1/cases/reports", { token, body: { action: "create", target: "Griefer", category: "Griefing", text: "T", attachment: "", ...fields } });
  const table = [
    [() => ticket(picture("image/png", 1_048_576)), 200],
    [() => ticket(picture("image/png", 1_048_577)), 413],
    [() => ticket(picture("image/gif", 10)), 400],
    [() => reportWith({ attachment: picture("image/webp", 1_048_576) }), 200],
    [() => reportWith({ attachment: picture("image/jpeg", 1_048_577) }), 413],
    [() => reportWith({ target: "x".repeat(65) }), 400],
    [() => reportWith({ category: "Spam" }), 400],
    [() => call("POST", "/api/v1/cases/tickets", { token, body: { action: "create", subject: "S", category: "Punishment appeal", punishment: " ", text: "T" } }), 400],
  ];
  for (const [request, status] of table) assert.equal((await request()).status, status);
  const listed = await call("GET", "/api/v1/cases/tickets", { token });
  assert.equal(listed.json.items[0].messages[0].filename, "a.png");
  assert.equal((await call("GET", "/api/v1/cases/tickets", { token: fake.issueToken("player-2") })).json.items.length, 0, "each player sees only their own");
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
