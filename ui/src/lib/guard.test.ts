import { describe, expect, it } from "vitest";
import { runGuarded } from "./guard";

describe("runGuarded", () => {
  it("ignores a second start while the first runs, and allows one after it settles", async () => {
    const guard = { current: false };
    let release!: () => void;
    let runs = 0;
    const work = () => {
      runs += 1;
      return new Promise<void>((r) => (release = r));
    };
    const first = runGuarded(guard, work);
    void runGuarded(guard, work);
    expect(runs).toBe(1);
    release();
    await first;
    expect(guard.current).toBe(false);
    const third = runGuarded(guard, work);
    expect(runs).toBe(2);
    release();
    await third;
  });

  it("releases the guard when the work fails", async () => {
    const guard = { current: false };
    await expect(runGuarded(guard, () => Promise.reject(new Error("no")))).rejects.toThrow("no");
    expect(guard.current).toBe(false);
  });
});
