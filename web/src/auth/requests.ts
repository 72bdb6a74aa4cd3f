// Requests of the sign-in and the session gate.
import { bearer, errorField, JSON_TYPE, send, type Json } from "../api/client";

/** The server no longer accepts the hub token. */
export class UnauthorizedError extends Error {
  constructor() {
    super("");
    this.name = "UnauthorizedError";
  }
}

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
