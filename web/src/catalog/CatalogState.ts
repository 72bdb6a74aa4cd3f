import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { catalogRequest, type CatalogFailure } from "./requests";
import { failureText } from "../native/bridge";
import {
  catalogServers,
  readStoredList,
  selectedServer,
  withFavoriteToggled,
  withPlayed,
  formatCountdown,
  voteWaitSeconds,
  type CatalogServer,
} from "./catalogRules";
import { readStored, writeStored } from "./storage";
import { usePolledState } from "../sameData";
import { usePoll } from "../polling";

export const SELECTED_KEY = "brivel:selected";
export const FAVORITES_KEY = "brivel:favorites";
export const RECENT_KEY = "brivel:recent";
export const CATALOG_POLL_MS = 15_000;
export const CLOCK_TICK_MS = 1_000;

interface CatalogAnswer {
  servers: CatalogServer[];
  admin: boolean;
  serverTime: string;
}

export interface CatalogState {
  servers: CatalogServer[];
  selected: CatalogServer | null;
  favorites: string[];
  recent: string[];
  admin: boolean;
  loading: boolean;
  error: string;
  /** The server's time as the page estimates it; only what shows time subscribes to it. */
  clock: CatalogClock;
  pending: string[];
  voteError: string;
  select(slug: string): void;
  favorite(slug: string): void;
  played(slug: string): void;
  vote(server: CatalogServer): void;
  refresh(): void;
}

function offsetFrom(serverTime: unknown): number | null {
  const at = typeof serverTime === "string" ? Date.parse(serverTime) : NaN;
  return Number.isFinite(at) ? at - Date.now() : null;
}

function nextVoteOf(failure: unknown): Record<string, unknown> | null {
  const { status, data } = failure as Partial<CatalogFailure>;
  if (status !== 409 || !data || typeof data !== "object") return null;
  return "nextVoteAt" in data && (data as Record<string, unknown>).nextVoteAt ? (data as Record<string, unknown>) : null;
}

/**
 * The local time, read every 1,000 ms while it runs, corrected by the offset to the server's time. A tick notifies
 * only its subscribers (the vote countdowns), never the holder of the catalog state.
 */
export class CatalogClock {
  private now = Date.now();
  private offset = 0;
  private readonly listeners = new Set<() => void>();

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The server's time as estimated, in milliseconds. */
  read = (): number => this.now + this.offset;

  /** Starts the 1,000 ms tick; the answer stops it. */
  run(): () => void {
    const timer = setInterval(() => {
      this.now = Date.now();
      this.notify();
    }, CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }

  setOffset(offset: number): void {
    if (offset === this.offset) return;
    this.offset = offset;
    this.notify();
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}

/** The countdown text of the server's next vote ("" when it may vote now); re-renders only when the text changes. */
export function useVoteCountdown(clock: CatalogClock, server: CatalogServer): string {
  return useSyncExternalStore(clock.subscribe, () => {
    const wait = voteWaitSeconds(server, clock.read());
    return wait > 0 ? formatCountdown(wait) : "";
  });
}

/** The one catalog state of the main view: polled list, selection, stored lists, clock and votes. */
export function useCatalogState(token: string): CatalogState {
  const [servers, setServers] = usePolledState<CatalogServer[]>([]);
  const [loading, setLoading] = usePolledState(true);
  const [error, setError] = usePolledState("");
  const [selectedSlug, setSelectedSlug] = useState(() => readStored(SELECTED_KEY) ?? "");
  const [favorites, setFavorites] = useState(() => readStoredList(readStored(FAVORITES_KEY)));
  const [recent, setRecent] = useState(() => readStoredList(readStored(RECENT_KEY)));
  const [admin, setAdmin] = usePolledState(false);
  const [clock] = useState(() => new CatalogClock());
  const [pending, setPending] = useState<string[]>([]);
  const [voteError, setVoteError] = useState("");

  const loadCounter = useRef(0);
  const loadsRunning = useRef(0);
  const votesRunning = useRef(new Set<string>());
  const tokenRef = useRef(token);
  tokenRef.current = token;

  const load = useCallback(async () => {
    const number = ++loadCounter.current;
    loadsRunning.current += 1;
    try {
      const answer = await catalogRequest<CatalogAnswer>(tokenRef.current, "/servers");
      if (loadCounter.current !== number) return;
      const next = catalogServers(answer.servers);
      setServers(next);
      setAdmin(answer.admin === true);
      const measured = offsetFrom(answer.serverTime);
      if (measured !== null) clock.setOffset(measured);
      setError("");
    } catch (failure) {
      if (loadCounter.current !== number) return;
      setError(failureText(failure));
    } finally {
      loadsRunning.current -= 1;
      if (loadCounter.current === number) setLoading(false);
    }
  }, [clock]);

  useEffect(() => {
    return () => {
      loadCounter.current += 1;
    };
  }, [token, load]);
  // A new token starts the poll again. A tick while a load still runs waits for the next one; refresh and votes
  // always start a fresh load.
  const loadForToken = useCallback(() => load(), [load, token]);
  usePoll(loadForToken, CATALOG_POLL_MS, { whileRunning: "overlap", tickSkippedWhile: () => loadsRunning.current > 0 });

  useEffect(() => clock.run(), [clock]);

  const select = useCallback((slug: string) => {
    setSelectedSlug(slug);
    writeStored(SELECTED_KEY, slug);
  }, []);

  const favorite = useCallback((slug: string) => {
    setFavorites((current) => {
      const next = withFavoriteToggled(current, slug);
      writeStored(FAVORITES_KEY, JSON.stringify(next));
      return next;
    });
  }, []);

  const played = useCallback((slug: string) => {
    setRecent((current) => {
      const next = withPlayed(current, slug);
      writeStored(RECENT_KEY, JSON.stringify(next));
      return next;
    });
  }, []);

  const merge = useCallback(
    (slug: string, fields: Record<string, unknown>) => {
      setServers((current) => current.map((server) => (server.slug === slug ? { ...server, ...fields } : server)));
      const measured = offsetFrom(fields.serverTime);
      if (measured !== null) clock.setOffset(measured);
      void load();
    },
    [load, clock],
  );

  const vote = useCallback(
    async (server: CatalogServer) => {
      const { slug } = server;
      if (!server.canVote || votesRunning.current.has(slug) || voteWaitSeconds(server, clock.read()) > 0) return;
      votesRunning.current.add(slug);
      setPending([...votesRunning.current]);
      setVoteError("");
      try {
        const answer = await catalogRequest(tokenRef.current, `/servers/${encodeURIComponent(slug)}/vote`, { method: "POST" });
        merge(slug, answer);
      } catch (failure) {
        const refused = nextVoteOf(failure);
        if (refused) merge(slug, refused);
        else setVoteError(failureText(failure));
      } finally {
        votesRunning.current.delete(slug);
        setPending([...votesRunning.current]);
      }
    },
    [merge, clock],
  );

  const refresh = useCallback(() => void load(), [load]);
  const selected = useMemo(() => selectedServer(servers, selectedSlug), [servers, selectedSlug]);

  return {
    servers,
    selected,
    favorites,
    recent,
    admin,
    loading,
    error,
    clock,
    pending,
    voteError,
    select,
    favorite,
    played,
    vote: (server) => void vote(server),
    refresh,
  };
}
