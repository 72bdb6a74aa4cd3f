// The development Core API's memory across restarts: its state in one JSON file, replaced atomically.
// Maps, sets and bytes are written as one-key tags ({"$map": entries}, {"$set": items}, {"$bytes": base64}); a
// plain object's own keys that begin with "$" gain one more "$", so no record of the state reads as a tag.
import { createHash } from "node:crypto";
import { closeSync, fsyncSync, openSync, readdirSync, readFileSync, renameSync, rmSync, writeSync } from "node:fs";
import { basename, dirname, join } from "node:path";

const FORMAT = 1;
/** Changes within this window are written together. */
const COALESCE_MS = 100;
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
 * The kept state of `file` for these sources, as `{ kept, note }`: `kept` is null for none (the seed), `note` a
 * line that says why the file was not taken whole. A missing file is the seed without a note.
 */
export function loadState(file, sources) {
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch (error) {
    if (error.code === "ENOENT") return { kept: null, note: null };
    return { kept: null, note: `cannot read ${file} (${error.code ?? error.message}); starting from the seed data` };
  }
  try {
    const document = JSON.parse(text);
    if (!isPlain(document) || document.format !== FORMAT || typeof document.sources !== "string" || !isPlain(document.state)) {
      throw new Error("not a kept state");
    }
    const kept = decodeValue(document.state);
    if (document.sources === sources) return { kept, note: null };
    return { kept: signInsOf(kept), note: `${file} was kept by other seed data; only its sign-ins are kept` };
  } catch (error) {
    return { kept: null, note: `${file} is unreadable (${error.message}); starting from the seed data` };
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
 * Keeps `snapshot()` in `file`: `changed()` writes within a short window, `flush()` at once. Only a state that
 * differs from the one at the start or the last one written is written; a failed write is told on stderr and tried
 * again at the next change.
 */
export function stateKeeper(file, sources, snapshot, report = (line) => console.error(line)) {
  let timer = null;
  let written = encodeState(snapshot(), sources);
  const flush = () => {
    clearTimeout(timer);
    timer = null;
    try {
      const text = encodeState(snapshot(), sources);
      if (text === written) return;
      replaceFile(file, text);
      written = text;
    } catch (error) {
      report(`fake Core API: cannot keep the state in ${file}: ${error.message}`);
    }
  };
  return {
    changed() {
      if (!timer) timer = setTimeout(flush, COALESCE_MS);
    },
    flush,
  };
}
