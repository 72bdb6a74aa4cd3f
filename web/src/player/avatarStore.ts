// One object URL per avatar picture for the whole main view, shared by everyone who shows it.
import { createContext, useContext } from "react";
import { fetchAvatar } from "./requests";

export interface AvatarHold {
  /** The picture's object URL; null when it could not be loaded or this hold was released first. */
  picture: Promise<string | null>;
  /** Lets go of the picture; the last holder's release aborts its fetch or revokes its URL. Safe to call twice. */
  release(): void;
}

export interface AvatarStore {
  hold(token: string, avatarId: string): AvatarHold;
}

type FetchPicture = (token: string, avatarId: string, signal: AbortSignal) => Promise<string | null>;

interface Entry {
  holders: number;
  controller: AbortController;
  picture: Promise<string | null>;
  url: string | null;
}

export function createAvatarStore(fetchPicture: FetchPicture = fetchAvatar): AvatarStore {
  const entries = new Map<string, Entry>();

  const open = (key: string, token: string, avatarId: string): Entry => {
    const entry: Entry = { holders: 0, controller: new AbortController(), picture: Promise.resolve(null), url: null };
    const arrived = (url: string | null) => {
      if (url && entry.holders === 0) {
        // Everyone let go while it loaded.
        URL.revokeObjectURL(url);
        return null;
      }
      entry.url = url;
      // A failed load is not kept, so the next hold asks again.
      if (!url && entries.get(key) === entry) entries.delete(key);
      return url;
    };
    entry.picture = fetchPicture(token, avatarId, entry.controller.signal)
      .catch(() => null)
      .then(arrived);
    entries.set(key, entry);
    return entry;
  };

  const close = (key: string, entry: Entry) => {
    if (entries.get(key) === entry) entries.delete(key);
    entry.controller.abort();
    if (entry.url) URL.revokeObjectURL(entry.url);
    entry.url = null;
  };

  return {
    hold(token, avatarId) {
      const key = JSON.stringify([token, avatarId]);
      const entry = entries.get(key) ?? open(key, token, avatarId);
      entry.holders++;
      let held = true;
      return {
        picture: entry.picture.then((url) => (held ? url : null)),
        release() {
          if (!held) return;
          held = false;
          if (--entry.holders === 0) close(key, entry);
        },
      };
    },
  };
}

/** The main view's avatar store, for the page modules that show avatars. */
export const AvatarStoreContext = createContext<AvatarStore | null>(null);

export function useAvatarStore(): AvatarStore {
  const store = useContext(AvatarStoreContext);
  if (!store) throw new Error("No avatar store");
  return store;
}
