// Requests of the recruitment module.
import { moduleInit, send, statusFirst, type Json } from "../api/client";

/** No time-out: a request that never ends leaves the page's data as it was. */
export function recruitmentRequest(token: string, body?: Json): Promise<Json> {
  return send({ path: "/workflow/recruitment", init: moduleInit(token, body) }, (response) => statusFirst(response, `API ${response.status}`));
}
