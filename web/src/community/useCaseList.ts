// The list of a case page (tickets, reports): reloaded on a timer while the page shows, and changed one request at
// a time.
import { useCallback, useRef, useState } from "react";
import { failureText, usePoll, usePolledState, type PollLife } from "../mainExports";
import { withFirst } from "./boardRules";

const RELOAD_EVERY_MS = 5_000;

/**
 * `load` must keep its identity for a token (a module-level function). A reload that ends while a change runs is
 * dropped, so it cannot bring back what the change replaced.
 */
export function useCaseList<T extends { id: unknown }>(token: string, load: (token: string) => Promise<T[]>) {
  const [items, setItems] = usePolledState<T[]>([]);
  const [error, setError] = usePolledState("");
  const [changing, setChanging] = useState(false);
  const changeRunning = useRef(false);

  const reload = useCallback(
    async (life: PollLife) => {
      try {
        const next = await load(token);
        if (life.stopped || changeRunning.current) return;
        setItems(next);
      } catch (failure) {
        if (!life.stopped) setError(failureText(failure));
      }
    },
    [token, load],
  );
  usePoll(reload, RELOAD_EVERY_MS, { whileRunning: "overlap" });

  /**
   * Sends one change; a second one while it runs is ignored. The case it answers goes first in the list and
   * `done` sees it; a failure shows in the alert line.
   */
  const change = async (send: () => Promise<T>, done: (changed: T) => void) => {
    if (changeRunning.current) return;
    changeRunning.current = true;
    setChanging(true);
    try {
      const changed = await send();
      setItems((held) => withFirst(held, changed));
      setError("");
      done(changed);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      changeRunning.current = false;
      setChanging(false);
    }
  };

  return { items, error, setError, changing, change };
}
