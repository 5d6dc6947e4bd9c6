// Background work that must not land while the first screen draws.
import type { QueryClient } from "@tanstack/react-query";

// It waits for the screen's own calls to settle and the page to go idle; the caps keep it from
// waiting forever on a query that keeps fetching or a page that is never idle.
const SETTLE_DELAY_MS = 400;
const SETTLE_CAP_MS = 3000;
const IDLE_CAP_MS = 1000;

/** Runs `work` once the screen's calls have settled and the page is idle; returns the cancel. */
export function whenSettled(qc: QueryClient, work: () => void): () => void {
  const idle = window.requestIdleCallback ?? ((f: () => void) => window.setTimeout(f, 0));
  const cancelIdle = window.cancelIdleCallback ?? window.clearTimeout;
  let idleId: number | undefined;
  let unsubscribe = () => {};
  let cap: ReturnType<typeof setTimeout> | undefined;
  const whenIdle = () => {
    if (idleId !== undefined) return;
    unsubscribe();
    clearTimeout(cap);
    idleId = idle(work, { timeout: IDLE_CAP_MS });
  };
  const t = setTimeout(() => {
    if (qc.isFetching() === 0) return whenIdle();
    unsubscribe = qc.getQueryCache().subscribe(() => {
      if (qc.isFetching() === 0) whenIdle();
    });
    cap = setTimeout(whenIdle, SETTLE_CAP_MS);
  }, SETTLE_DELAY_MS);
  return () => {
    clearTimeout(t);
    clearTimeout(cap);
    unsubscribe();
    if (idleId !== undefined) cancelIdle(idleId);
  };
}
