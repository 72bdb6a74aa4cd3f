import { useCallback } from "react";
import { usePoll, type PollLife } from "../polling";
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

  const poll = useCallback(
    async (life: PollLife) => {
      try {
        const data = playerRecordOf(await playerRecordRequest(token));
        if (!life.stopped) setState({ data, error: "" });
      } catch (failure) {
        if (!life.stopped) setState({ data: null, error: failureText(failure) });
      }
    },
    [token],
  );
  usePoll(poll, PLAYER_POLL_MS);

  return state;
}
