import { useEffect } from "react";
import { playerRecordRequest } from "./requests";
import { failureText } from "../native/bridge";
import { playerRecordOf, type PlayerRecord } from "./playerRecord";
import { usePolledState } from "../sameData";

export const PLAYER_POLL_MS = 5_000;

export interface PlayerData {
  data: PlayerRecord | null;
  error: string;
}

/** `/player/me` at once and every 5 s; a tick while the request of the same token runs does nothing. */
export function usePlayerData(token: string): PlayerData {
  const [state, setState] = usePolledState<PlayerData>({ data: null, error: "" });

  useEffect(() => {
    let current = true;
    let running = false;
    const poll = async () => {
      if (running) return;
      running = true;
      try {
        const data = playerRecordOf(await playerRecordRequest(token));
        if (current) setState({ data, error: "" });
      } catch (failure) {
        if (current) setState({ data: null, error: failureText(failure) });
      } finally {
        running = false;
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), PLAYER_POLL_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [token]);

  return state;
}
