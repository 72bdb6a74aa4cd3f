// A scripted Core API behind a fake fetch, and a scripted native side behind the bridge globals.
import { vi } from "vitest";

export interface SeenRequest {
  url: string;
  path: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  cache: RequestCache | undefined;
  signal: AbortSignal | undefined;
}

export interface Answer {
  status?: number;
  json?: unknown;
  text?: string;
  headers?: Record<string, string>;
}

/** A handler answers at once, or returns a promise to hold the request open; null never answers. */
export type Handler = (request: SeenRequest) => Answer | Promise<Answer> | null;

export interface FakeCoreApi {
  requests: SeenRequest[];
  route(method: string, path: string, handler: Handler): void;
  /** Answers even after the request was aborted, the way a late network answer would arrive. */
  ignoreAbort: boolean;
}

function toResponse(answer: Answer): Response {
  const status = answer.status ?? 200;
  const headers = { "Content-Type": "application/json", ...answer.headers };
  const body = status === 204 ? null : answer.text ?? (answer.json === undefined ? "" : JSON.stringify(answer.json));
  return new Response(body, { status, headers });
}

export function fakeCoreApi(base = "http://127.0.0.1:47800/api/v1"): FakeCoreApi {
  const routes = new Map<string, Handler>();
  const api: FakeCoreApi = {
    requests: [],
    ignoreAbort: false,
    route(method, path, handler) {
      routes.set(`${method} ${path}`, handler);
    },
  };
  vi.stubGlobal("fetch", (input: string, init: RequestInit = {}) => {
    const url = String(input);
    const path = url.startsWith(base) ? url.slice(base.length) : url;
    const headers = Object.fromEntries(Object.entries((init.headers as Record<string, string>) ?? {}));
    const request: SeenRequest = {
      url,
      path,
      method: init.method ?? "GET",
      headers,
      body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
      cache: init.cache,
      signal: init.signal ?? undefined,
    };
    api.requests.push(request);
    const handler = routes.get(`${request.method} ${path.split("?")[0]}`);
    return new Promise<Response>((resolve, reject) => {
      const signal = request.signal;
      if (signal && !api.ignoreAbort) {
        if (signal.aborted) return reject(signal.reason);
        signal.addEventListener("abort", () => reject(signal.reason), { once: true });
      }
      if (!handler) return resolve(toResponse({ status: 404, json: { error: `no route ${request.method} ${path}` } }));
      const answer = handler(request);
      if (answer === null) return;
      Promise.resolve(answer).then((value) => resolve(toResponse(value)), reject);
    });
  });
  return api;
}

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export type NativeHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeNative {
  calls: Call[];
  handle(command: string, handler: NativeHandler): void;
  callsOf(command: string): Call[];
}

/** Installs the desktop globals; an unhandled command rejects with its name, like a refused command. */
export function fakeNative(): FakeNative {
  const handlers = new Map<string, NativeHandler>();
  const native: FakeNative = {
    calls: [],
    handle(command, handler) {
      handlers.set(command, handler);
    },
    callsOf(command) {
      return native.calls.filter((call) => call.command === command);
    },
  };
  window.__BRIVEL_DESKTOP__ = true;
  window.__BRIVEL_INTERNALS__ = {
    invoke(command, args) {
      native.calls.push({ command, args });
      const handler = handlers.get(command);
      if (!handler) return Promise.reject(`${command} is not scripted`);
      return Promise.resolve().then(() => handler(args));
    },
  };
  return native;
}

/** A promise with its resolve and reject exposed. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const TOKEN_A = "a".repeat(64);
export const TOKEN_B = "b".repeat(64);
export const TICKET = "0123456789abcdef".repeat(4);
