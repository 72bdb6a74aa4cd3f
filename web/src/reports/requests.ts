// Requests of the player reports module.
import { moduleInit, send, statusFirst, type Json } from "../api/client";

function reportsRequest(token: string, body?: Json): Promise<Json> {
  return send({ path: "/cases/reports", init: moduleInit(token, body), timeoutMs: 10_000 }, (response) =>
    statusFirst(response, `API HTTP ${response.status}`),
  );
}

export async function reportListRequest(token: string): Promise<Json[]> {
  const data = await reportsRequest(token);
  if (!Array.isArray(data.items)) throw new Error("The report list holds no items");
  return data.items.filter((item): item is Json => item !== null && typeof item === "object");
}

export function reportCreateRequest(token: string, body: Json): Promise<Json> {
  return reportsRequest(token, body);
}
