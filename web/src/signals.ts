// Abort signal helpers of our own: older WebKit has neither AbortSignal.timeout nor AbortSignal.any.

export function timeoutError(): DOMException {
  return new DOMException("The operation timed out.", "TimeoutError");
}

export interface Deadline {
  signal: AbortSignal;
  /** True once the time-out, not one of the joined signals, ended the wait. */
  timedOut(): boolean;
  /** Stops the timer and the listeners on the joined signals. */
  dispose(): void;
}

/** A signal that aborts after `ms` (none when undefined) or when any of `joined` aborts, whichever comes first. */
export function deadline(ms: number | undefined, ...joined: (AbortSignal | undefined)[]): Deadline {
  const controller = new AbortController();
  let expired = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cleanups: (() => void)[] = [];
  const abort = (reason: unknown) => {
    if (!controller.signal.aborted) controller.abort(reason);
  };
  for (const signal of joined) {
    if (!signal) continue;
    if (signal.aborted) {
      abort(signal.reason);
      break;
    }
    const onAbort = () => abort(signal.reason);
    signal.addEventListener("abort", onAbort, { once: true });
    cleanups.push(() => signal.removeEventListener("abort", onAbort));
  }
  if (ms !== undefined && !controller.signal.aborted) {
    timer = setTimeout(() => {
      expired = true;
      abort(timeoutError());
    }, ms);
  }
  return {
    signal: controller.signal,
    timedOut: () => expired,
    dispose() {
      if (timer !== undefined) clearTimeout(timer);
      for (const cleanup of cleanups) cleanup();
    },
  };
}
