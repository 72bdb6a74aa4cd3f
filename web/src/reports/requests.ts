// Requests of the player reports module.
import { moduleInit, send, statusFirst, type Json } from "../api/client";

export function reportsRequest(token: string, body?: Json, query = ""): Promise<Json> {
  return send({ path: `/cases/reports${query}`, init: moduleInit(token, body), timeoutMs: 10_000 }, (response) =>
    statusFirst(response, `API HTTP ${response.status}`),
  );
}
