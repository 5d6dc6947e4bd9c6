// The synchronous guard that keeps a save from starting twice.
//
// A mutation's pending flag reaches the component only after the query cache notifies it and
// React renders, so a second Enter or click in between would find it false and save again. A
// ref set before the first await is seen by that second event.

export interface Guard {
  current: boolean;
}

/** Runs `work` unless `guard` is held, holding it until `work` settles; a second start while it runs does nothing. */
export async function runGuarded(guard: Guard, work: () => Promise<unknown>): Promise<void> {
  if (guard.current) return;
  guard.current = true;
  try {
    await work();
  } finally {
    guard.current = false;
  }
}
