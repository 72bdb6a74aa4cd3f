// One timer loop for every poller of the page: it stops with its component (or when its inputs change) and, unless
// a poller's rule allows it, never starts a run while the last one is still in flight.
import { useEffect, useRef } from "react";

/** Read by a run after each await: a run that finds its poll stopped sets nothing. */
export interface PollLife {
  readonly stopped: boolean;
}

export interface PollOptions {
  /** Runs once at once, before the first interval has passed. */
  immediate?: boolean;
  /** "skip": a tick while a run is in flight does nothing; "overlap": it starts another run. */
  whileRunning?: "skip" | "overlap";
  /** Holds the in-flight flag across restarts of the poll, so a run of the old inputs still holds back the new. */
  inFlight?: { current: boolean };
  /** A tick when this answers true does nothing, e.g. while a load that the poll did not start still runs. */
  tickSkippedWhile?: () => boolean;
  /** False: no poll runs, e.g. outside the desktop window or before a sign-in. */
  enabled?: boolean;
}

/**
 * Runs `task` every `intervalMs` while the component shows. `task` must keep its identity as long as the poll is to
 * run unchanged (a module-level function or a useCallback); a new one restarts the poll.
 */
export function usePoll(
  task: (life: PollLife) => Promise<void> | void,
  intervalMs: number,
  { immediate = true, whileRunning = "skip", inFlight, tickSkippedWhile, enabled = true }: PollOptions = {},
) {
  // Read at each tick, so that a new function of the same rule does not restart the poll.
  const skipTick = useRef(tickSkippedWhile);
  skipTick.current = tickSkippedWhile;
  useEffect(() => {
    if (!enabled) return;
    const life = { stopped: false };
    const running = inFlight ?? { current: false };
    const run = async () => {
      if (whileRunning === "skip" && running.current) return;
      running.current = true;
      try {
        await task(life);
      } finally {
        running.current = false;
      }
    };
    if (immediate) void run();
    const timer = setInterval(() => {
      if (!skipTick.current?.()) void run();
    }, intervalMs);
    return () => {
      life.stopped = true;
      clearInterval(timer);
    };
  }, [task, intervalMs, immediate, whileRunning, inFlight, enabled]);
}
