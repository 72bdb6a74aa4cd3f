// Requests of the news module.
import { errorField, jsonOrEmpty, moduleInit, send, type Json } from "../api/client";

export function newsRequest(token: string, path = "", body?: Json): Promise<Json> {
  return send({ path: `/news${path}`, init: moduleInit(token, body), timeoutMs: 10_000 }, async (response) => {
    if (!response.ok) throw new Error(errorField(await jsonOrEmpty(response)) || `API ${response.status}`);
    return (await response.json()) as Json;
  });
}
