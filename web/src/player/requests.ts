// Requests of the player record, the preferences, the Minecraft account link and the avatars.
import { bearer, errorField, JSON_TYPE, send, statusFirst, type Json } from "../api/client";
import { isSupportedLanguage, type LanguageCode } from "../i18n/languages";

export function minecraftAccountRequest(token: string, action?: string): Promise<Json> {
  const init: RequestInit =
    action === undefined
      ? { method: "GET", headers: bearer(token), cache: "no-store" }
      : { method: "POST", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify({ action }), cache: "no-store" };
  return send({ path: "/player/minecraft", init, timeoutMs: 65_000 }, async (response) => {
    const data = (await response.json()) as Json;
    if (!response.ok) throw new Error(errorField(data) || `HTTP ${response.status}`);
    return data;
  });
}

export function playerRecordRequest(token: string): Promise<Json> {
  return send({ path: "/player/me", init: { headers: bearer(token) }, timeoutMs: 7_000 }, (response) =>
    statusFirst(response, `HTTP ${response.status}`),
  );
}

export interface Preferences extends Json {
  language: LanguageCode;
}

/** Never fails: a non-2xx answer, an unsupported language or any failure answers null. */
export async function readPreferences(token: string, signal?: AbortSignal): Promise<Preferences | null> {
  try {
    const data = await send(
      { path: "/player/preferences", init: { headers: bearer(token) }, timeoutMs: 7_000, signals: [signal] },
      (response) => statusFirst(response, `HTTP ${response.status}`),
    );
    return isSupportedLanguage(data.language) ? (data as Preferences) : null;
  } catch {
    return null;
  }
}

export function writePreferences(token: string, body: { language: string } | { avatar: unknown }): Promise<Preferences> {
  return send(
    {
      path: "/player/preferences",
      init: { method: "PUT", headers: { ...bearer(token), ...JSON_TYPE }, body: JSON.stringify(body) },
      timeoutMs: 7_500,
    },
    async (response) => {
      const data = await statusFirst(response, "Saving preferences failed");
      if (!isSupportedLanguage(data.language)) throw new Error("Invalid language");
      return data as Preferences;
    },
  );
}

/** An object URL of the avatar picture, or null for anything but a 2xx "image/jpeg" answer. */
export async function fetchAvatar(token: string, avatarId: string, signal?: AbortSignal): Promise<string | null> {
  try {
    return await send(
      {
        path: `/communication/avatar/${encodeURIComponent(avatarId)}`,
        init: { headers: bearer(token) },
        timeoutMs: 7_000,
        signals: [signal],
      },
      async (response) => {
        if (!response.ok || response.headers.get("Content-Type") !== "image/jpeg") return null;
        return URL.createObjectURL(await response.blob());
      },
    );
  } catch {
    return null;
  }
}
