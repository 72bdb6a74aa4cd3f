// The development Core API's memory across restarts: its state in one JSON file, replaced atomically.
// Maps, sets and bytes are written as one-key tags ({"$map": entries}, {"$set": items}, {"$bytes": base64}); a
// plain object's own keys that begin with "$" gain one more "$", so no record of the state reads as a tag.
import { createHash } from "node:crypto";
import { closeSync, fsyncSync, lstatSync, openSync, readdirSync, readFileSync, renameSync, rmSync, writeSync } from "node:fs";
import { basename, dirname, join } from "node:path";

const FORMAT = 1;
/** Changes within this window are written together. */
const COALESCE_MS = 100;
/** At most one write in this time: encoding a large state is what costs. */
const WRITE_INTERVAL_MS = 1_000;
/** Settings of the command line and a run's own traffic: a restart takes them afresh. */
const TRANSIENT = new Set(["autoApprove", "pollInterval", "codeLifetimeMs", "verificationUri", "faults", "flows", "log"]);

const isPlain = (value) => value !== null && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype;

export function encodeValue(value) {
  if (value instanceof Map) return { $map: [...value].map(([key, item]) => [encodeValue(key), encodeValue(item)]) };
  if (value instanceof Set) return { $set: [...value].map(encodeValue) };
  if (Buffer.isBuffer(value)) return { $bytes: value.toString("base64") };
  if (Array.isArray(value)) return value.map(encodeValue);
  if (isPlain(value)) {
    const out = {};
    for (const [key, item] of Object.entries(value)) {
      if (item !== undefined && typeof item !== "function") out[key.startsWith("$") ? `$${key}` : key] = encodeValue(item);
    }
    return out;
  }
  if (value === null || ["string", "number", "boolean"].includes(typeof value)) return value;
  throw new Error(`cannot keep a value of type ${typeof value}`);
}

function decodeTag(key, item) {
  if (key === "$map" && Array.isArray(item) && item.every((entry) => Array.isArray(entry) && entry.length === 2)) {
    return new Map(item.map(([entryKey, entryValue]) => [decodeValue(entryKey), decodeValue(entryValue)]));
  }
  if (key === "$set" && Array.isArray(item)) return new Set(item.map(decodeValue));
  if (key === "$bytes" && typeof item === "string") return Buffer.from(item, "base64");
  throw new Error(`a malformed ${key}`);
}

export function decodeValue(value) {
  if (Array.isArray(value)) return value.map(decodeValue);
  if (value === null || typeof value !== "object") return value;
  const entries = Object.entries(value);
  if (entries.length === 1 && /^\$[a-z]/.test(entries[0][0])) return decodeTag(...entries[0]);
  const out = {};
  for (const [key, item] of entries) {
    if (/^\$[^$]/.test(key)) throw new Error(`an unknown tag ${key}`);
    out[key.startsWith("$") ? key.slice(1) : key] = decodeValue(item);
  }
  return out;
}

/** The fresh state with the kept one laid over it: plain records merge, so what the file cannot hold stays. */
export function overlay(fresh, kept) {
  if (!isPlain(fresh) || !isPlain(kept)) return kept;
  const out = { ...fresh };
  for (const [key, item] of Object.entries(kept)) out[key] = overlay(fresh[key], item);
  return out;
}

const kindOf = (value) => {
  if (value === null) return "null";
  if (value instanceof Map) return "map";
  if (value instanceof Set) return "set";
  if (Buffer.isBuffer(value)) return "bytes";
  if (Array.isArray(value)) return "list";
  return typeof value;
};

/**
 * Where `kept` does not have the types of the `fresh` state, as a path ("community.chat"), or null when it fits.
 * Records of the fresh state must keep their types; the members of maps, sets and lists are held against a fresh
 * member where there is one, and may be null there, as optional fields are.
 */
export function misfit(fresh, kept, path = "", loose = false) {
  const want = kindOf(fresh);
  const have = kindOf(kept);
  if (want === "null" || (loose && have === "null")) return null;
  if (want !== have) return `${path || "the state"} (${have}, not ${want})`;
  const at = (key) => (path ? `${path}.${key}` : String(key));
  if (want === "object") {
    for (const [key, item] of Object.entries(kept)) {
      if (!Object.hasOwn(fresh, key)) continue;
      const wrong = misfit(fresh[key], item, at(key), loose);
      if (wrong) return wrong;
    }
  }
  if (want === "map") {
    const [template] = fresh.entries();
    if (template === undefined) return null;
    for (const [index, [key, item]] of [...kept.entries()].entries()) {
      const wrong = misfit(template[0], key, at(`key ${index}`), true) ?? misfit(template[1], item, at(`[${index}]`), true);
      if (wrong) return wrong;
    }
  }
  if (want === "set" || want === "list") {
    const [template] = fresh.values();
    if (template === undefined) return null;
    for (const [index, member] of [...kept.values()].entries()) {
      const wrong = misfit(template, member, at(`[${index}]`), true);
      if (wrong) return wrong;
    }
  }
  return null;
}

/** A digest of the modules that write the seed and the state's shape; a file from other modules keeps sign-ins only. */
export function sourcesDigest(folder) {
  const hash = createHash("sha256");
  for (const name of readdirSync(folder).filter((entry) => entry.endsWith(".mjs")).sort()) {
    hash.update(`${name}\0`).update(readFileSync(join(folder, name))).update("\0");
  }
  return hash.digest("hex");
}

export function encodeState(state, sources) {
  const kept = Object.fromEntries(Object.entries(state).filter(([key]) => !TRANSIENT.has(key)));
  return `${JSON.stringify({ format: FORMAT, sources, state: encodeValue(kept) })}\n`;
}

function signInsOf(kept) {
  const tokens = kept.tokens;
  const valid = tokens instanceof Map && [...tokens].every(([token, player]) => typeof token === "string" && typeof player === "string");
  return valid ? { tokens } : {};
}

/**
 * The kept state of `file` for these sources, checked against the `fresh` state, as `{ kept, note, refused }`:
 * `kept` is null for none (the seed), `note` a line that says why the file was not taken whole, `refused` true when
 * the file could not be taken at all (it is kept aside at the first write). A missing file is the seed, no note.
 */
export function loadState(file, sources, fresh = null) {
  const refuse = (why) => ({ kept: null, note: `${file} ${why}; starting from the seed data`, refused: true });
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch (error) {
    if (error.code === "ENOENT") return { kept: null, note: null, refused: false };
    return refuse(`cannot be read (${error.code ?? error.message})`);
  }
  let kept;
  try {
    const document = JSON.parse(text);
    if (!isPlain(document) || document.format !== FORMAT || typeof document.sources !== "string" || !isPlain(document.state)) {
      throw new Error("not a kept state");
    }
    kept = decodeValue(document.state);
    if (document.sources !== sources) {
      return { kept: signInsOf(kept), note: `${file} was kept by other seed data; only its sign-ins are kept`, refused: false };
    }
  } catch (error) {
    return refuse(`is unreadable (${error.message})`);
  }
  const wrong = fresh ? misfit(fresh, kept) : null;
  if (wrong) return refuse(`does not fit this version: ${wrong}`);
  return { kept, note: null, refused: false };
}

const escaped = (text) => text.replace(/[.*+?^$|()[\]{}\\]/g, "\\$&");
/** The name of a temporary that replaceFile writes beside `file`, with its process id as the first group. */
const temporaryPattern = (file) => new RegExp(`^\\.${escaped(basename(file))}\\.([0-9]+)\\.tmp$`);

const processGone = (pid) => {
  try {
    process.kill(pid, 0);
    return false;
  } catch (error) {
    return error.code === "ESRCH";
  }
};

/** Removes what writes of `file` killed half-way left beside it: temporaries of processes that have ended. */
export function removeLeftTemporaries(file) {
  const pattern = temporaryPattern(file);
  let names;
  try {
    names = readdirSync(dirname(file));
  } catch {
    return;
  }
  for (const name of names) {
    const pid = Number(pattern.exec(name)?.[1]);
    if (pid && pid !== process.pid && processGone(pid)) rmSync(join(dirname(file), name), { force: true });
  }
}

function replaceFile(file, text) {
  const temporary = join(dirname(file), `.${basename(file)}.${process.pid}.tmp`);
  try {
    const descriptor = openSync(temporary, "w", 0o600);
    try {
      writeSync(descriptor, text);
      fsyncSync(descriptor);
    } finally {
      closeSync(descriptor);
    }
    renameSync(temporary, file);
  } catch (error) {
    rmSync(temporary, { force: true });
    throw error;
  }
  const folder = openSync(dirname(file), "r");
  try {
    fsyncSync(folder);
  } finally {
    closeSync(folder);
  }
}

/**
 * Keeps `snapshot()` in `file`: `changed()` writes within a short window, but at most once a second, `flush()` at
 * once. Only a state that differs from the one at the start or the last one written is written; a failed write is
 * told on stderr and tried again at the next change. With `keepAside`, a regular file found at `file` is moved to
 * `file.bad` before the first write replaces it.
 */
export function stateKeeper(file, sources, snapshot, { report = (line) => console.error(line), keepAside = false } = {}) {
  let timer = null;
  let lastWrite = -Infinity;
  let aside = keepAside;
  let written = encodeState(snapshot(), sources);
  const moveAside = () => {
    aside = false;
    try {
      if (lstatSync(file).isFile()) renameSync(file, `${file}.bad`);
    } catch (error) {
      if (error.code !== "ENOENT") report(`fake Core API: cannot keep ${file} aside as ${file}.bad: ${error.message}`);
    }
  };
  const flush = () => {
    clearTimeout(timer);
    timer = null;
    try {
      const text = encodeState(snapshot(), sources);
      lastWrite = Date.now();
      if (text === written) return;
      if (aside) moveAside();
      replaceFile(file, text);
      written = text;
    } catch (error) {
      report(`fake Core API: cannot keep the state in ${file}: ${error.message}`);
    }
  };
  return {
    changed() {
      if (!timer) timer = setTimeout(flush, Math.max(COALESCE_MS, lastWrite + WRITE_INTERVAL_MS - Date.now()));
    },
    flush,
  };
}
