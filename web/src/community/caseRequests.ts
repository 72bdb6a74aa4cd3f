// The requests of a case page (tickets, reports): a GET of its path lists the player's cases, a POST of a change
// answers the case as it now stands.
import { jsonRecords, moduleInit, send, statusFirst, type Json } from "../api/client";

export interface CaseRequests {
  list(token: string): Promise<Json[]>;
  change(token: string, body: Json): Promise<Json>;
}

/** `noun` names one case in the failure text of a list answer without items. */
export function caseRequests(path: string, noun: string): CaseRequests {
  const request = (token: string, body?: Json): Promise<Json> =>
    send({ path, init: moduleInit(token, body), timeoutMs: 10_000 }, (response) => statusFirst(response, `API HTTP ${response.status}`));
  return {
    async list(token) {
      const data = await request(token);
      if (!Array.isArray(data.items)) throw new Error(`The ${noun} list holds no items`);
      return jsonRecords(data.items);
    },
    change: (token, body) => request(token, body),
  };
}
