// One small request helper per page area: one HTTP request per call, its own time-out, no retries.
import { restBase } from "../config";
import { isSupportedLanguage, type LanguageCode } from "../i18n/languages";
import { deadline, timeoutError } from "../signals";

type Json = Record<string, unknown>;

/** The server no longer accepts the hub token. */
export class UnauthorizedError extends Error {
  constructor() {
    super("");
    this.name = "UnauthorizedError";
  }
}

/** A catalog failure keeps the HTTP status and the parsed body for its callers. */
export interface CatalogFailure extends Error {
  status: number;
  data: unknown;
}

interface Send {
  path: string;
  init?: RequestInit;
  timeoutMs?: number;
  signals?: (AbortSignal | undefined)[];
}

/** Sends one request and reads it with `read` while the time-out still runs (it covers the body too). */
async function send<T>({ path, init, timeoutMs, signals = [] }: Send, read: (response: Response) => Promise<T>): Promise<T> {
  const limit = deadline(timeoutMs, ...signals);
  try {
    const response = await fetch(`${restBase}${path}`, { ...init, signal: limit.signal });
    return await read(response);
  } catch (error) {
    // Some engines reject with a plain AbortError whatever the reason; report the time-out itself.
    if (limit.timedOut()) throw timeoutError();
    throw error;
  } finally {
    limit.dispose();
  }
}

function bearer(token: string): Record<string, string> {
  return { Authorization: `Bearer ${token}` };
}

const JSON_TYPE = { "Content-Type": "application/json" };

function errorField(data: unknown): string {
  const value = data && typeof data === "object" ? (data as Json).error : undefined;
  return typeof value === "string" ? value : "";
}

async function jsonOrEmpty(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

// ---- sign-in and session gate ----

export type MicrosoftAction = "start" | "poll" | "cancel";
export const MICROSOFT_FAILURE = "Microsoft sign-in could not be completed.";

export function microsoftAuthRequest(action: MicrosoftAction, ticket?: string, signal?: AbortSignal): Promise<Json> {
  const body = action === "start" ? { action } : { action, ticket };
  return send(
    {
      path: "/auth/microsoft",
      init: { method: "POST", headers: JSON_TYPE, body: JSON.stringify(body), cache: "no-store" },
      timeoutMs: action === "poll" ? 65_000 : 25_000,
      signals: [signal],
    },
    async (response) => {
      const data = (await response.json()) as Json;
      if (!response.ok) throw new Error(errorField(data) || MICROSOFT_FAILURE);
      return data;
    },
  );
}

export function authRequest(token: string, path: string, method = "GET"): Promise<Response> {
  return send(
    { path: `/auth${path}`, init: { method, headers: bearer(token), cache: "no-store" }, timeoutMs: 10_000 },
    async (response) => {
      if (response.status === 401) throw new UnauthorizedError();
      if (!response.ok) throw new Error(`API: HTTP ${response.status}`);
      return response;
    },
  );
}

// ---- catalog, partner portal, administration ----

export interface CatalogOptions {
  method?: string;
  body?: string;
  signal?: AbortSignal;
  headers?: Record<string, string>;
}

function catalogTimeout(path: string): number {
  return path.includes("/modrinth") || path.startsWith("/admin/releases/") ? 120_000 : 15_000;
}

export function catalogRequest<T = Json>(token: string, path: string, options: CatalogOptions = {}): Promise<T> {
  const { signal, headers, ...rest } = options;
  const merged: Record<string, string> = {
    ...(token ? bearer(token) : {}),
    ...(rest.body !== undefined ? JSON_TYPE : {}),
    ...headers,
  };
  return send(
    {
      path: `/brivel${path}`,
      init: { ...rest, cache: "no-store", headers: merged },
      timeoutMs: signal ? undefined : catalogTimeout(path),
      signals: [signal],
    },
    async (response) => {
      const data: unknown = await response.json();
      if (!response.ok) {
        throw Object.assign(new Error(errorField(data) || "Request failed"), { status: response.status, data }) as CatalogFailure;
      }
      return data as T;
    },
  );
}

// ---- player ----

export function minecraftAccountRequest(token: string, action?: string): Promise<Json> {
  const init: RequestInit =
    action === undefined
      ? { method: "GET", headers: bearer(token), cache: "no-store" }
      : { method: "POST", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify({ action }), cache: "no-store" };
  return send({ path: "/player/minecraft", init, timeoutMs: 65_000 }, async (response) => {
    const data = (await response.json()) as Json;
    if (!response.ok) throw new Error(errorField(data) || `HTTP ${response.status}`);
    return data;
  });
}

async function statusFirst(response: Response, failure: string): Promise<Json> {
  if (!response.ok) throw new Error(failure);
  return (await response.json()) as Json;
}

export function playerRecordRequest(token: string): Promise<Json> {
  return send({ path: "/player/me", init: { headers: bearer(token) }, timeoutMs: 7_000 }, (response) =>
    statusFirst(response, `HTTP ${response.status}`),
  );
}

export interface Preferences extends Json {
  language: LanguageCode;
}

/** Never fails: a non-2xx answer, an unsupported language or any failure answers null. */
export async function readPreferences(token: string, signal?: AbortSignal): Promise<Preferences | null> {
  try {
    const data = await send(
      { path: "/player/preferences", init: { headers: bearer(token) }, timeoutMs: 7_000, signals: [signal] },
      (response) => statusFirst(response, `HTTP ${response.status}`),
    );
    return isSupportedLanguage(data.language) ? (data as Preferences) : null;
  } catch {
    return null;
  }
}

export function writePreferences(token: string, body: { language: string } | { avatar: unknown }): Promise<Preferences> {
  return send(
    {
      path: "/player/preferences",
      init: { method: "PUT", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify(body) },
      timeoutMs: 7_500,
    },
    async (response) => {
      const data = await statusFirst(response, "Saving preferences failed");
      if (!isSupportedLanguage(data.language)) throw new Error("Invalid language");
      return data as Preferences;
    },
  );
}

/** An object URL of the avatar picture, or null for anything but a 2xx "image/jpeg" answer. */
export async function fetchAvatar(token: string, avatarId: string, signal?: AbortSignal): Promise<string | null> {
  try {
    return await send(
      {
        path: `/communication/avatar/${encodeURIComponent(avatarId)}`,
        init: { headers: bearer(token) },
        timeoutMs: 7_000,
        signals: [signal],
      },
      async (response) => {
        if (!response.ok || response.headers.get("Content-Type") !== "image/jpeg") return null;
        return URL.createObjectURL(await response.blob());
      },
    );
  } catch {
    return null;
  }
}

// ---- game release and game server (no bearer) ----

export function releaseRecordRequest(): Promise<Json> {
  return send({ path: "/game/release", init: { cache: "no-store" }, timeoutMs: 7_000 }, (response) =>
    statusFirst(response, `HTTP ${response.status}`),
  );
}

export function gameServerRequest(): Promise<Json> {
  return send({ path: "/game/server", init: { cache: "no-store" }, timeoutMs: 5_000 }, (response) =>
    statusFirst(response, `HTTP ${response.status}`),
  );
}

// ---- communication ----

/** Marks the chat read, then reads the unread count; any failure answers null. */
export async function chatUnreadRequest(token: string, chatOpen: boolean): Promise<number | null> {
  try {
    if (chatOpen) {
      await send(
        {
          path: "/communication",
          init: { method: "POST", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify({ action: "chat-read" }) },
          timeoutMs: 5_000,
        },
        (response) => statusFirst(response, `HTTP ${response.status}`),
      );
    }
    const data = await send(
      { path: "/communication?summary=1", init: { headers: bearer(token) }, timeoutMs: 5_000 },
      (response) => statusFirst(response, `HTTP ${response.status}`),
    );
    return typeof data.unread === "number" ? data.unread : null;
  } catch {
    return null;
  }
}

export async function chatListRequest(token: string, ...signals: (AbortSignal | undefined)[]): Promise<Json> {
  try {
    return await send(
      { path: "/communication?channel=public", init: { headers: bearer(token) }, timeoutMs: 7_000, signals },
      (response) => statusFirst(response, "Chat refresh failed"),
    );
  } catch (error) {
    if (signals.some((signal) => signal?.aborted)) throw error;
    throw new Error("Chat refresh failed");
  }
}

export function chatActionRequest(token: string, body: Json): Promise<Response> {
  return send(
    {
      path: "/communication",
      init: { method: "POST", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify(body) },
      timeoutMs: 8_000,
    },
    async (response) => response,
  );
}

// ---- page modules ----

export function securityRequest(token: string, path: string, method: "GET" | "DELETE" = "GET"): Promise<Json | null> {
  return send({ path: `/auth${path}`, init: { method, headers: bearer(token) }, timeoutMs: 10_000 }, async (response) => {
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.status === 204 ? null : ((await response.json()) as Json);
  });
}

function moduleInit(token: string, body?: Json): RequestInit {
  return body === undefined
    ? { method: "GET", headers: bearer(token) }
    : { method: "POST", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify(body) };
}

export function newsRequest(token: string, path = "", body?: Json): Promise<Json> {
  return send({ path: `/news${path}`, init: moduleInit(token, body), timeoutMs: 10_000 }, async (response) => {
    if (!response.ok) throw new Error(errorField(await jsonOrEmpty(response)) || `API ${response.status}`);
    return (await response.json()) as Json;
  });
}

/** `query` is appended as given, for example "?status=open". */
export function ticketsRequest(token: string, body?: Json, query = ""): Promise<Json> {
  return send({ path: `/cases/tickets${query}`, init: moduleInit(token, body), timeoutMs: 10_000 }, (response) =>
    statusFirst(response, `API HTTP ${response.status}`),
  );
}

export function reportsRequest(token: string, body?: Json, query = ""): Promise<Json> {
  return send({ path: `/cases/reports${query}`, init: moduleInit(token, body), timeoutMs: 10_000 }, (response) =>
    statusFirst(response, `API HTTP ${response.status}`),
  );
}

/** No time-out: a request that never ends leaves the page's data as it was. */
export function recruitmentRequest(token: string, body?: Json, query = ""): Promise<Json> {
  return send({ path: `/workflow/recruitment${query}`, init: moduleInit(token, body) }, (response) =>
    statusFirst(response, `API ${response.status}`),
  );
}
