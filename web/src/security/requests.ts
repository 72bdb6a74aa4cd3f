// Requests of the account security module.
import { bearer, send, type Json } from "../api/client";

export function securityRequest(token: string, path: string, method: "GET" | "DELETE" = "GET"): Promise<Json | null> {
  return send({ path: `/auth${path}`, init: { method, headers: bearer(token) }, timeoutMs: 10_000 }, async (response) => {
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.status === 204 ? null : ((await response.json()) as Json);
  });
}
