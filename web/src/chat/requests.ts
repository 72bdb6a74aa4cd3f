// Requests of the server chat and its unread badge.
import { bearer, JSON_TYPE, send, statusFirst, type Json } from "../api/client";

/** Marks the chat read, then reads the unread count; any failure answers null. */
export async function chatUnreadRequest(token: string, chatOpen: boolean): Promise<number | null> {
  try {
    if (chatOpen) {
      await send(
        {
          path: "/communication",
          init: { method: "POST", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify({ action: "chat-read" }) },
          timeoutMs: 5_000,
        },
        (response) => statusFirst(response, `HTTP ${response.status}`),
      );
    }
    const data = await send(
      { path: "/communication?summary=1", init: { headers: bearer(token) }, timeoutMs: 5_000 },
      (response) => statusFirst(response, `HTTP ${response.status}`),
    );
    return typeof data.unread === "number" ? data.unread : null;
  } catch {
    return null;
  }
}

export async function chatListRequest(token: string, ...signals: (AbortSignal | undefined)[]): Promise<Json> {
  try {
    return await send(
      { path: "/communication?channel=public", init: { headers: bearer(token) }, timeoutMs: 7_000, signals },
      (response) => statusFirst(response, "Chat refresh failed"),
    );
  } catch (error) {
    if (signals.some((signal) => signal?.aborted)) throw error;
    throw new Error("Chat refresh failed");
  }
}

export function chatActionRequest(token: string, body: Json): Promise<Response> {
  return send(
    {
      path: "/communication",
      init: { method: "POST", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify(body) },
      timeoutMs: 8_000,
    },
    async (response) => response,
  );
}
