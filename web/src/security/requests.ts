// Requests of the account security module.
import { bearer, jsonRecords, send, type Json } from "../api/client";

export type SessionId = string | number;

export interface AccountSession {
  id: SessionId;
  device_name: string;
  created_at: string | number;
}

export interface SecurityEvent {
  id: string | number;
  created_at: string | number;
  action: string;
}

export interface SecurityLists {
  sessions: AccountSession[];
  currentSession: SessionId | "";
  events: SecurityEvent[];
}

/** One request; a failure status fails with "HTTP {status}", and 204 reads as no answer. */
export function securityRequest(token: string, path: string, method: "GET" | "DELETE" = "GET", signal?: AbortSignal): Promise<Json | null> {
  return send({ path: `/auth${path}`, init: { method, headers: bearer(token) }, timeoutMs: 10_000, signals: [signal] }, async (response) => {
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.status === 204 ? null : ((await response.json()) as Json);
  });
}

const isId = (value: unknown) => typeof value === "string" || typeof value === "number";

/** The entries of a list field that the page can show: objects with an id and a time. */
function list<T>(answer: Json | null, field: string): T[] {
  return jsonRecords(answer?.[field]).filter((item) => isId(item.id) && isId(item.created_at)) as unknown as T[];
}

/** The sessions and the security history, both or neither. */
export async function loadSecurity(token: string, signal?: AbortSignal): Promise<SecurityLists> {
  const [sessions, audit] = await Promise.all([securityRequest(token, "/sessions", "GET", signal), securityRequest(token, "/audit", "GET", signal)]);
  const current = sessions?.currentSession;
  return {
    sessions: list<AccountSession>(sessions, "sessions"),
    currentSession: typeof current === "string" || typeof current === "number" ? current : "",
    events: list<SecurityEvent>(audit, "events"),
  };
}

/** Ends one session of the account, or with "others" every one but the current. */
export async function revokeSession(token: string, which: SessionId | "others"): Promise<void> {
  await securityRequest(token, `/sessions/${encodeURIComponent(String(which))}`, "DELETE");
}
