// Requests of the server chat and its unread badge.
import { bearer, JSON_TYPE, jsonRecords, send, statusFirst, type Json } from "../api/client";

function post(token: string, body: Json, timeoutMs: number): RequestInit & { timeoutMs: number } {
  return { method: "POST", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify(body), timeoutMs };
}

/** The read mark; its answer's status is not looked at, only a request that could not be made fails. */
export async function chatReadRequest(token: string): Promise<void> {
  const { timeoutMs, ...init } = post(token, { action: "chat-read" }, 5_000);
  await send({ path: "/communication", init, timeoutMs }, async () => undefined);
}

/** The unread count of an OK answer; null for anything else. */
export async function chatUnreadRequest(token: string): Promise<number | null> {
  try {
    const data = await send({ path: "/communication?summary=1", init: { headers: bearer(token) }, timeoutMs: 5_000 }, (response) =>
      statusFirst(response, `HTTP ${response.status}`),
    );
    return typeof data.unread === "number" && Number.isFinite(data.unread) ? data.unread : null;
  } catch {
    return null;
  }
}

export interface ChannelAnswer {
  messages: Json[];
  interactions: boolean;
}

/** The public channel; a non-OK answer or one without a message list fails. */
export function chatListRequest(token: string, ...signals: AbortSignal[]): Promise<ChannelAnswer> {
  return send(
    { path: "/communication?channel=public", init: { headers: bearer(token) }, timeoutMs: 7_000, signals },
    async (response) => {
      const data = await statusFirst(response, `HTTP ${response.status}`);
      if (!Array.isArray(data.public)) throw new Error("The channel answer holds no messages");
      return { messages: jsonRecords(data.public), interactions: data.interactions === true };
    },
  );
}

/** Send or heart; the caller reads the status only. */
export function chatActionRequest(token: string, body: Json): Promise<number> {
  const { timeoutMs, ...init } = post(token, body, 8_000);
  return send({ path: "/communication", init, timeoutMs }, async (response) => response.status);
}
