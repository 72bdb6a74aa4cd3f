// Requests of the news module.
import { errorField, jsonOrEmpty, jsonRecords, moduleInit, send, type Json } from "../api/client";

function newsRequest(token: string, path: string): Promise<Json> {
  return send({ path: `/news${path}`, init: moduleInit(token), timeoutMs: 10_000 }, async (response) => {
    if (!response.ok) throw new Error(errorField(await jsonOrEmpty(response)) || `API ${response.status}`);
    return (await response.json()) as Json;
  });
}

export async function newsListRequest(token: string): Promise<Json[]> {
  const data = await newsRequest(token, "");
  if (!Array.isArray(data.articles)) throw new Error("The news answer holds no articles");
  return jsonRecords(data.articles);
}

export async function newsImageRequest(token: string, id: unknown): Promise<string> {
  const data = await newsRequest(token, `/${encodeURIComponent(String(id))}/image`);
  return typeof data.image === "string" ? data.image : "";
}
