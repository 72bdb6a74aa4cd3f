// Requests of the support tickets module.
import { moduleInit, send, statusFirst, type Json } from "../api/client";

function ticketsRequest(token: string, body?: Json): Promise<Json> {
  return send({ path: "/cases/tickets", init: moduleInit(token, body), timeoutMs: 10_000 }, (response) =>
    statusFirst(response, `API HTTP ${response.status}`),
  );
}

export async function ticketListRequest(token: string): Promise<Json[]> {
  const data = await ticketsRequest(token);
  if (!Array.isArray(data.items)) throw new Error("The ticket list holds no items");
  return data.items.filter((item): item is Json => item !== null && typeof item === "object");
}

/** Create or reply; answers the ticket as it now stands. */
export function ticketChangeRequest(token: string, body: Json): Promise<Json> {
  return ticketsRequest(token, body);
}
