// Requests of the partner portal and the administration, all below /brivel through the catalog helper.
import { catalogRequest } from "../catalog/requests";
import type { ImageKind } from "./imageGeometry";

/** One portal request with the hub token; a body goes as JSON text. */
export function portalRequest<T = unknown>(token: string, path: string, method = "GET", body?: unknown): Promise<T> {
  return catalogRequest<T>(token, path, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
}

/** The partner path of one server, its slug encoded as one segment. */
export function serverPath(slug: string, rest = ""): string {
  return `/partner/servers/${encodeURIComponent(slug)}${rest}`;
}

export function segment(id: string | number): string {
  return encodeURIComponent(String(id));
}

/** The upload carries the image field's own signal, so the field's operation limit applies instead of the helper's. */
export async function uploadImage(token: string, kind: ImageKind, image: string, signal: AbortSignal): Promise<string> {
  const answer = await catalogRequest<{ url?: unknown }>(token, "/partner/assets", {
    method: "POST",
    body: JSON.stringify({ kind, image }),
    signal,
  });
  if (typeof answer.url !== "string") throw new Error("Request failed");
  return answer.url;
}
