// The Core API client that every area's request helpers share: one HTTP request per call, its own time-out,
// no retries.
import { restBase } from "../config";
import { deadline, timeoutError } from "../signals";

export type Json = Record<string, unknown>;

interface Send {
  path: string;
  init?: RequestInit;
  timeoutMs?: number;
  signals?: (AbortSignal | undefined)[];
}

/** Sends one request and reads it with `read` while the time-out still runs (it covers the body too). */
export async function send<T>({ path, init, timeoutMs, signals = [] }: Send, read: (response: Response) => Promise<T>): Promise<T> {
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

export function bearer(token: string): Record<string, string> {
  return { Authorization: `Bearer ${token}` };
}

export const JSON_TYPE = { "Content-Type": "application/json" };

/** The objects of a list from an answer; anything else in it, or a value that is no list, gives none. */
export function jsonRecords(value: unknown): Json[] {
  return Array.isArray(value) ? value.filter((item): item is Json => item !== null && typeof item === "object") : [];
}

export function errorField(data: unknown): string {
  const value = data && typeof data === "object" ? (data as Json).error : undefined;
  return typeof value === "string" ? value : "";
}

export async function jsonOrEmpty(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

export async function statusFirst(response: Response, failure: string): Promise<Json> {
  if (!response.ok) throw new Error(failure);
  return (await response.json()) as Json;
}

/** GET without a body, or POST of a JSON body, with the bearer token. */
export function moduleInit(token: string, body?: Json): RequestInit {
  return body === undefined
    ? { method: "GET", headers: bearer(token) }
    : { method: "POST", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify(body) };
}
