import { useCallback, useEffect, useRef, useState } from "react";
import { readPreferences, writePreferences, type Preferences } from "./requests";
import { useLanguage } from "../i18n/LanguageState";
import { isSupportedLanguage, type LanguageCode } from "../i18n/languages";
import type { AvatarStore } from "./avatarStore";
import { encodeAvatar } from "./encodeAvatar";

export const PREFERENCES_BUSY = "Preferences busy";

export interface PlayerPreferences {
  /** The avatar picture's local address, or empty. */
  avatar: string;
  preferences: Preferences | null;
  ready: boolean;
  saving: boolean;
  saveLanguage(code: string): Promise<void>;
  saveAvatar(file: Blob): Promise<void>;
}

/**
 * The player's saved language and avatar at the Core API; one save at a time, overtaken loads cancelled.
 * The avatar picture is held in the main view's store, so the chat shows the same copy.
 */
export function usePlayerPreferences(token: string, avatars: AvatarStore): PlayerPreferences {
  const { setLanguage } = useLanguage();
  const [preferences, setPreferences] = useState<Preferences | null>(null);
  const [ready, setReady] = useState(false);
  const [saving, setSaving] = useState(false);
  const [avatar, setAvatar] = useState("");
  const busy = useRef(false);
  const readyRef = useRef(false);

  const adopt = useCallback(
    (answer: Preferences) => {
      setPreferences(answer);
      setLanguage(answer.language);
    },
    [setLanguage],
  );

  useEffect(() => {
    const controller = new AbortController();
    readyRef.current = false;
    setReady(false);
    setPreferences(null);
    void readPreferences(token, controller.signal).then((answer) => {
      if (controller.signal.aborted) return;
      if (answer) adopt(answer);
      readyRef.current = true;
      setReady(true);
    });
    return () => controller.abort();
  }, [token, adopt]);

  const avatarId = typeof preferences?.avatarId === "string" && preferences.avatarId !== "" ? preferences.avatarId : "";
  useEffect(() => {
    setAvatar("");
    if (!avatarId) return;
    const hold = avatars.hold(token, avatarId);
    void hold.picture.then((address) => {
      if (address) setAvatar(address);
    });
    return hold.release;
  }, [avatars, token, avatarId]);

  const save = useCallback(
    async (body: () => Promise<{ language: string } | { avatar: string }>) => {
      if (!readyRef.current || busy.current) throw new Error(PREFERENCES_BUSY);
      busy.current = true;
      setSaving(true);
      try {
        adopt(await writePreferences(token, await body()));
      } finally {
        busy.current = false;
        setSaving(false);
      }
    },
    [token, adopt],
  );

  const saveLanguage = useCallback(
    (code: string) =>
      save(async () => {
        if (!isSupportedLanguage(code)) throw new Error("Invalid language");
        return { language: code as LanguageCode };
      }),
    [save],
  );
  const saveAvatar = useCallback((file: Blob) => save(async () => ({ avatar: await encodeAvatar(file) })), [save]);

  return { avatar, preferences, ready, saving, saveLanguage, saveAvatar };
}
