import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, afterEach, test } from "node:test";
import { fileURLToPath } from "node:url";
import { seedChat as seedChatMessages } from "../tools/fake-core-api/community-seed.mjs";
import { decodeValue, encodeValue, loadState, sourcesDigest } from "../tools/fake-core-api/state-store.mjs";

const fakeFolder = join(dirname(fileURLToPath(import.meta.url)), "../tools/fake-core-api");
const serverScript = join(fakeFolder, "server.mjs");
const scratch = mkdtempSync(join(tmpdir(), "fake-core-api-state-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
// A failed check leaves its servers running; they end with their test.
const running = new Set();
afterEach(() => {
  for (const child of running) child.kill("SIGKILL");
  running.clear();
});

let runs = 0;
/** Starts the server as `scripts/run` does, with `extra` arguments; resolves once its port is open. */
async function start(extra, { cwd = scratch } = {}) {
  const portFile = join(scratch, `port-${++runs}`);
  const child = spawn(process.execPath, [serverScript, "--port", "0", "--port-file", portFile, "--seed", ...extra], { cwd, stdio: ["ignore", "ignore", "pipe"] });
  running.add(child);
  let stderr = "";
  child.stderr.on("data", (part) => (stderr += part));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal }))).finally(() => running.delete(child));
  for (let waited = 0; ; waited += 50) {
    const port = existsSync(portFile) ? readFileSync(portFile, "utf8").trim() : "";
    if (port) {
      const base = `http://127.0.0.1:${port}`;
      return {
        base,
        call: (method, path, token, body) => call(base, method, path, token, body),
        stderrLines: () => stderr.split("\n").filter(Boolean),
        async stop(signal = "SIGTERM") {
          child.kill(signal);
          return exited;
        },
      };
    }
    if (child.exitCode !== null || waited > 20_000) throw new Error(`the server did not start: ${stderr}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function call(base, method, path, token, body) {
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body) headers["Content-Type"] = "application/json";
  const response = await fetch(`${base}${path}`, { method, headers, body: body ? JSON.stringify(body) : undefined });
  const text = await response.text();
  return { status: response.status, json: text ? JSON.parse(text) : null };
}

async function signIn(server) {
  const started = await server.call("POST", "/api/v1/auth/microsoft", null, { action: "start" });
  const polled = await server.call("POST", "/api/v1/auth/microsoft", null, { action: "poll", ticket: started.json.ticket });
  assert.equal(polled.json.state, "signed_in");
  return polled.json.token;
}

const chatTexts = async (server, token) => (await server.call("GET", "/api/v1/communication?channel=public", token)).json.public.map((message) => message.text);
const kormeda = async (server, token) => (await server.call("GET", "/api/v1/brivel/servers", token)).json.servers.find((entry) => entry.slug === "kormeda");

/** What a user changes, each with what the next start must show of it. */
const changes = [
  {
    name: "a chat message",
    make: (server, token) => server.call("POST", "/api/v1/communication", token, { action: "send", text: "Kept across the restart" }),
    kept: async (server, token) => assert.equal((await chatTexts(server, token)).at(-1), "Kept across the restart"),
  },
  {
    name: "a ticket",
    make: (server, token) => server.call("POST", "/api/v1/cases/tickets", token, { action: "create", subject: "Lost my house", category: "Technical support", text: "It was here yesterday." }),
    kept: async (server, token) => {
      const [newest] = (await server.call("GET", "/api/v1/cases/tickets", token)).json.items;
      assert.equal(newest.subject, "Lost my house");
      assert.equal(newest.messages[0].text, "It was here yesterday.");
    },
  },
  {
    name: "a vote and its cooldown",
    make: async (server, token) => ({ before: (await kormeda(server, token)).votes, vote: await server.call("POST", "/api/v1/brivel/servers/kormeda/vote", token) }),
    kept: async (server, token, made) => {
      assert.equal(made.vote.status, 200);
      const entry = await kormeda(server, token);
      assert.equal(entry.votes, made.before + 1);
      assert.equal(entry.nextVoteAt, made.vote.json.nextVoteAt);
      assert.equal((await server.call("POST", "/api/v1/brivel/servers/kormeda/vote", token)).status, 409);
    },
  },
  {
    name: "an avatar's bytes",
    make: (server, token) => server.call("PUT", "/api/v1/player/preferences", token, { avatar: Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]).toString("base64") }),
    kept: async (server, token, made) => {
      const { avatarId } = (await server.call("GET", "/api/v1/player/preferences", token)).json;
      assert.equal(avatarId, made.json.avatarId);
      const picture = await fetch(`${server.base}/api/v1/communication/avatar/${avatarId}`, { headers: { Authorization: `Bearer ${token}` } });
      assert.deepEqual(Buffer.from(await picture.arrayBuffer()), Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]));
    },
  },
  {
    name: "the hub's session in the account's session list",
    make: (server, token) => server.call("GET", "/api/v1/auth/sessions", token),
    kept: async (server, token, made) => assert.deepEqual((await server.call("GET", "/api/v1/auth/sessions", token)).json, made.json),
  },
];

test("a restart on the same state file keeps the sign-ins and what the user changed, up to the stopping signal", async () => {
  const file = join(scratch, "kept.json");
  const first = await start(["--state", file]);
  const token = await signIn(first);
  const made = [];
  for (const change of changes) made.push(await change.make(first, token));
  // Stopped within the write window: only the flush on the signal keeps the last changes.
  assert.deepEqual(await first.stop("SIGTERM"), { code: 0, signal: null });

  const second = await start(["--state", file]);
  assert.equal((await second.call("GET", "/api/v1/auth/me", token)).json.username, "Ada");
  for (const [index, change] of changes.entries()) await change.kept(second, token, made[index]).catch((error) => assert.fail(`${change.name}: ${error.message}`));
  const other = await signIn(second);
  assert.equal((await second.call("POST", "/api/v1/auth/logout", token)).status, 204);
  assert.deepEqual(await second.stop("SIGINT"), { code: 0, signal: null });
  assert.deepEqual(second.stderrLines(), []);

  const third = await start(["--state", file]);
  assert.equal((await third.call("GET", "/api/v1/auth/me", token)).status, 401, "a sign-out is kept too");
  assert.equal((await third.call("GET", "/api/v1/auth/me", other)).status, 200);
  await third.stop();
  assert.deepEqual(readdirSync(scratch).filter((name) => name.includes("kept")), ["kept.json"], "no temporary file is left beside the state");
});

test("a state file that cannot be taken is told in one line and the server starts from the seed", async () => {
  const seedChat = seedChatMessages().map((message) => message.text);
  const sources = sourcesDigest(fakeFolder);
  const cases = [
    ["cut short", (file) => writeFileSync(file, '{"format":1,"sources":"'), true],
    ["not a kept state", (file) => writeFileSync(file, JSON.stringify({ format: 1, sources: "", state: [] })), true],
    ["a malformed map", (file) => writeFileSync(file, JSON.stringify({ format: 1, sources: "", state: { tokens: { $map: "x" } } })), true],
    ["a folder, not a file", (file) => mkdirSync(file), false],
  ];
  const tried = cases.map(async ([name, prepare, replaceable]) => {
    const file = join(scratch, `broken-${name.replaceAll(" ", "-")}.json`);
    prepare(file);
    const server = await start(["--state", file]);
    const token = await signIn(server);
    assert.deepEqual(await chatTexts(server, token), seedChat, name);
    const [note, ...others] = server.stderrLines();
    assert.ok(note?.includes(file) && note.includes("seed"), `${name}: ${note}`);
    // A folder cannot be written over either, which every write tells.
    assert.deepEqual(replaceable ? others : others.filter((line) => !line.includes("cannot keep the state")), [], name);
    await server.call("POST", "/api/v1/communication", token, { action: "send", text: `after ${name}` });
    await server.stop();
    if (!replaceable) return;
    const reread = loadState(file, sources);
    assert.equal(reread.note, null, name);
    assert.equal(reread.kept.community.chat.messages.at(-1).text, `after ${name}`, `${name}: the next change replaces the file`);
  });
  await Promise.all(tried);
});

test("a state kept by other seed modules keeps its sign-ins only", async () => {
  const file = join(scratch, "other-seed.json");
  const first = await start(["--state", file]);
  const token = await signIn(first);
  await first.call("POST", "/api/v1/communication", token, { action: "send", text: "From older seed data" });
  await first.stop();
  const document = JSON.parse(readFileSync(file, "utf8"));
  writeFileSync(file, JSON.stringify({ ...document, sources: "0".repeat(64) }));

  const second = await start(["--state", file]);
  assert.equal((await second.call("GET", "/api/v1/auth/me", token)).json.username, "Ada");
  assert.ok(!(await chatTexts(second, token)).includes("From older seed data"));
  assert.equal(second.stderrLines().length, 1, second.stderrLines().join(" | "));
  await second.stop();
});

test("a change reaches the file soon after its answer, with no stop", async () => {
  const file = join(scratch, "soon.json");
  const server = await start(["--state", file]);
  const token = await signIn(server);
  await server.call("POST", "/api/v1/communication", token, { action: "send", text: "Written while running" });
  const sources = sourcesDigest(fakeFolder);
  const lastText = () => loadState(file, sources).kept?.community.chat.messages.at(-1).text;
  for (let waited = 0; lastText() !== "Written while running" && waited < 5_000; waited += 50) await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(lastText(), "Written while running");
  assert.deepEqual(await server.stop("SIGKILL"), { code: null, signal: "SIGKILL" });
  assert.equal(loadState(file, sources).kept.tokens.get(token), "player-1");
});

test("without --state nothing is written", async () => {
  const folder = join(scratch, "no-state");
  mkdirSync(folder);
  const fakeFiles = readdirSync(fakeFolder);
  const server = await start([], { cwd: folder });
  const token = await signIn(server);
  await server.call("POST", "/api/v1/communication", token, { action: "send", text: "Forgotten at the stop" });
  await server.stop();
  assert.deepEqual(readdirSync(folder), []);
  assert.deepEqual(readdirSync(fakeFolder), fakeFiles);
});

test("kept values read back as they were, and a record never reads as a tag", () => {
  const cases = [
    ["a map with number keys", new Map([[101, { token: null }], [102, { token: "ab" }]])],
    ["a set", new Set(["player-1", "player-2"])],
    ["bytes", Buffer.from([0, 255, 0xd8, 10])],
    ["records with tag-like keys", { $map: [[1, 2]], $bytes: "AA==", $: 1, $$set: [] }],
    ["nested", { list: [new Map([["k", new Set([1])]]), null, "x", { a: { $set: "not a set" } }] }],
  ];
  for (const [name, value] of cases) {
    const copy = decodeValue(JSON.parse(JSON.stringify(encodeValue(value))));
    assert.deepEqual(copy, value, name);
  }
  for (const [name, text] of [
    ["an unknown tag", '{"$list":[]}'],
    ["a map of no pairs", '{"$map":[[1]]}'],
    ["bytes that are no text", '{"$bytes":7}'],
  ]) {
    assert.throws(() => decodeValue(JSON.parse(text)), undefined, name);
  }
});

/** The file's identity: every write replaces it by a rename, so a new write is a new inode. */
const inodeOf = (file) => statSync(file).ino;

test("a state file whose records have the wrong types starts the seed, told in one line, and is kept aside as .bad", async () => {
  const file = join(scratch, "typed.json");
  const first = await start(["--state", file]);
  await signIn(first);
  await first.stop();
  const good = JSON.parse(readFileSync(file, "utf8"));
  const seedChat = seedChatMessages().map((message) => message.text);
  const cases = [
    ["the chat is text", (state) => (state.community.chat = "x")],
    ["the community is a list", (state) => (state.community = [])],
    ["a player's name is a number", (state) => (state.players.$map[0][1].username = 7)],
    ["the release is a number", (state) => (state.release = 3)],
  ];
  const tried = cases.map(async ([name, spoil]) => {
    const broken = join(scratch, `typed-${name.replaceAll(" ", "-").replaceAll("'", "")}.json`);
    const document = structuredClone(good);
    spoil(document.state);
    const bytes = JSON.stringify(document);
    writeFileSync(broken, bytes);
    const server = await start(["--state", broken]);
    const token = await signIn(server);
    assert.deepEqual(await chatTexts(server, token), seedChat, name);
    const [note, ...others] = server.stderrLines();
    assert.ok(note?.includes(broken) && note.includes("seed") && note.includes(".bad"), `${name}: ${note}`);
    assert.deepEqual(others, [], name);
    await server.call("POST", "/api/v1/communication", token, { action: "send", text: `after ${name}` });
    await server.stop();
    assert.equal(readFileSync(`${broken}.bad`, "utf8"), bytes, `${name}: the refused file is kept aside whole`);
    const reread = loadState(broken, sourcesDigest(fakeFolder));
    assert.equal(reread.note, null, name);
    assert.equal(reread.kept.community.chat.messages.at(-1).text, `after ${name}`, name);
  });
  await Promise.all(tried);
});

test("temporaries of writes killed half-way are removed at the start, not those of a running process", async () => {
  const file = join(scratch, "left.json");
  const ended = spawnSync(process.execPath, ["-e", "0"]).pid;
  const left = join(scratch, `.left.json.${ended}.tmp`);
  const running = join(scratch, `.left.json.${process.pid}.tmp`);
  const other = join(scratch, `.other.json.${ended}.tmp`);
  for (const path of [left, running, other]) writeFileSync(path, '{"format":1,"sour');
  const server = await start(["--state", file]);
  await server.stop();
  assert.equal(existsSync(left), false);
  assert.equal(existsSync(running), true);
  assert.equal(existsSync(other), true, "a temporary of another state file is not this one's");
});

test("reads write nothing, and changes are written at most once a second", async () => {
  const file = join(scratch, "paced.json");
  const server = await start(["--state", file]);
  const token = await signIn(server);
  await new Promise((resolve) => setTimeout(resolve, 1_200));
  const settled = inodeOf(file);
  for (let read = 0; read < 20; read++) assert.equal((await server.call("GET", "/api/v1/game/release")).status, 200);
  await new Promise((resolve) => setTimeout(resolve, 1_200));
  assert.equal(inodeOf(file), settled, "a read wrote the state");

  const seen = new Set([settled]);
  const watch = setInterval(() => seen.add(inodeOf(file)), 5);
  const started = Date.now();
  let sent = 0;
  while (Date.now() - started < 2_000) {
    await server.call("POST", "/api/v1/communication", token, { action: "send", text: `paced ${++sent}` });
    await new Promise((resolve) => setTimeout(resolve, 40));
  }
  await new Promise((resolve) => setTimeout(resolve, 1_200));
  clearInterval(watch);
  seen.add(inodeOf(file));
  assert.ok(sent >= 20, `only ${sent} changes were sent`);
  // Two seconds of changes and the write that follows them: the first state and at most three writes.
  assert.ok(seen.size <= 4, `${seen.size - 1} writes in about three seconds`);
  assert.equal(loadState(file, sourcesDigest(fakeFolder)).kept.community.chat.messages.at(-1).text, `paced ${sent}`);
  await server.stop();
});
