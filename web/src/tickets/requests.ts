// Requests of the support tickets module.
import { moduleInit, send, statusFirst, type Json } from "../api/client";

/** `query` is appended as given, for example "?status=open". */
export function ticketsRequest(token: string, body?: Json, query = ""): Promise<Json> {
  return send({ path: `/cases/tickets${query}`, init: moduleInit(token, body), timeoutMs: 10_000 }, (response) =>
    statusFirst(response, `API HTTP ${response.status}`),
  );
}
