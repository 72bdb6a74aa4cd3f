// The game release record and the game server status (both without the hub token).
import { send, statusFirst, type Json } from "../api/client";

export function releaseRecordRequest(): Promise<Json> {
  return send({ path: "/game/release", init: { cache: "no-store" }, timeoutMs: 7_000 }, (response) =>
    statusFirst(response, `HTTP ${response.status}`),
  );
}

export function gameServerRequest(): Promise<Json> {
  return send({ path: "/game/server", init: { cache: "no-store" }, timeoutMs: 5_000 }, (response) =>
    statusFirst(response, `HTTP ${response.status}`),
  );
}
