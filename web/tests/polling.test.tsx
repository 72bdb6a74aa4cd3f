import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePoll, type PollLife, type PollOptions } from "../src/polling";

/** A task whose runs stay in flight until the test settles them; it records each run's life. */
function controlledTask() {
  const runs: { life: PollLife; settle(): void }[] = [];
  const task = (life: PollLife) =>
    new Promise<void>((resolve) => {
      runs.push({ life, settle: resolve });
    });
  return { runs, task };
}

function Poller({ task, interval, options }: { task: (life: PollLife) => Promise<void>; interval: number; options?: PollOptions }) {
  usePoll(task, interval, options);
  return null;
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("usePoll", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, PollOptions, number[]]>([
    ["runs at once and then every interval", {}, [1, 1, 2, 3]],
    ["waits one interval first when not immediate", { immediate: false }, [0, 0, 1, 2]],
  ])("%s", async (_, options, expected) => {
    const { runs, task } = controlledTask();
    render(<Poller task={task} interval={1_000} options={options} />);
    const seen: number[] = [];
    await advance(0);
    seen.push(runs.length);
    for (const step of [999, 1, 1_000]) {
      runs.forEach((run) => run.settle());
      await advance(step);
      seen.push(runs.length);
    }
    expect(seen).toEqual(expected);
  });

  it("starts no run while one is in flight, and runs again at the next tick after it ends", async () => {
    const { runs, task } = controlledTask();
    render(<Poller task={task} interval={1_000} />);
    await advance(5_000);
    expect(runs).toHaveLength(1);
    await act(async () => runs[0].settle());
    await advance(999);
    expect(runs).toHaveLength(1);
    await advance(1);
    expect(runs).toHaveLength(2);
  });

  it("starts a run at each tick when the poller's rule allows overlap", async () => {
    const { runs, task } = controlledTask();
    render(<Poller task={task} interval={1_000} options={{ whileRunning: "overlap" }} />);
    await advance(3_000);
    expect(runs).toHaveLength(4);
  });

  it("skips the ticks while the poller says it is busy, but not the first run", async () => {
    const { runs, task } = controlledTask();
    let busy = true;
    render(<Poller task={task} interval={1_000} options={{ whileRunning: "overlap", tickSkippedWhile: () => busy }} />);
    await advance(2_000);
    expect(runs).toHaveLength(1);
    busy = false;
    await advance(1_000);
    expect(runs).toHaveLength(2);
  });

  it("keeps a shared in-flight flag across a restart", async () => {
    const { runs, task } = controlledTask();
    const inFlight = { current: false };
    const view = render(<Poller task={task} interval={1_000} options={{ inFlight }} />);
    await advance(0);
    const other = (life: PollLife) => task(life);
    view.rerender(<Poller task={other} interval={1_000} options={{ inFlight }} />);
    await advance(0);
    expect(runs).toHaveLength(1);
    await act(async () => runs[0].settle());
    await advance(1_000);
    expect(runs).toHaveLength(2);
  });

  it("stops with its component: no tick after unmount, and the run in flight sees its poll stopped", async () => {
    const { runs, task } = controlledTask();
    const view = render(<Poller task={task} interval={1_000} />);
    await advance(0);
    expect(runs[0].life.stopped).toBe(false);
    view.unmount();
    expect(runs[0].life.stopped).toBe(true);
    runs[0].settle();
    await advance(10_000);
    expect(runs).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("restarts with a new task and stops the old one's runs", async () => {
    const { runs, task } = controlledTask();
    const view = render(<Poller task={task} interval={1_000} />);
    await advance(0);
    view.rerender(<Poller task={(life) => task(life)} interval={1_000} />);
    await advance(0);
    expect(runs.map((run) => run.life.stopped)).toEqual([true, false]);
  });

  it("runs nothing while disabled", async () => {
    const { runs, task } = controlledTask();
    render(<Poller task={task} interval={1_000} options={{ enabled: false }} />);
    await advance(5_000);
    expect(runs).toHaveLength(0);
  });
});
