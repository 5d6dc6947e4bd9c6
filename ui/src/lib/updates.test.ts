import { describe, expect, it } from "vitest";
import {
  canCheckManually,
  checkForUpdate,
  countManualCheck,
  isUpdateCheckDue,
  LAST_CHECK_KEY,
  LAST_VERSION_KEY,
  manualChecksRemaining,
  takeUpdateOutcome,
  UPDATE_PENDING_KEY,
} from "./updates";

const H = 3_600_000;

describe("update check due", () => {
  it("is due without a readable record, at 72 hours, and when the record lies in the future", () => {
    const now = Date.parse("2026-03-10T12:00:00Z");
    expect(isUpdateCheckDue(now)).toBe(true);
    localStorage.setItem(LAST_CHECK_KEY, "garbage");
    expect(isUpdateCheckDue(now)).toBe(true);
    localStorage.setItem(LAST_CHECK_KEY, new Date(now - 72 * H).toISOString());
    expect(isUpdateCheckDue(now)).toBe(true);
    localStorage.setItem(LAST_CHECK_KEY, new Date(now - 71 * H).toISOString());
    expect(isUpdateCheckDue(now)).toBe(false);
    localStorage.setItem(LAST_CHECK_KEY, new Date(now + H).toISOString());
    expect(isUpdateCheckDue(now)).toBe(true);
  });

  it("stores the time of a completed check, not of a failed one", async () => {
    await expect(
      checkForUpdate(async () => ({ check: async () => Promise.reject("down") }) as never),
    ).rejects.toBe("down");
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBeNull();
    const calls: string[] = [];
    const r = await checkForUpdate(
      async () =>
        ({
          check: async () => ({ version: "1.22.0", currentVersion: "1.21.2", date: null, body: null, rid: 7 }),
          download: async (rid: number) => (calls.push(`download ${rid}`), 9),
          install: async (rid: number, bytes: number) => {
            calls.push(`install ${rid} ${bytes} pending=${localStorage.getItem(UPDATE_PENDING_KEY)}`);
          },
        }) as never,
    );
    expect(localStorage.getItem(LAST_CHECK_KEY)).not.toBeNull();
    expect(r.available).toBe(true);
    if (r.available) await r.downloadAndInstall();
    expect(calls).toEqual(["download 7", "install 7 9 pending=1"]);
  });
});

describe("manual checks", () => {
  it("allows five a UTC day", () => {
    const day = new Date("2026-03-10T23:30:00Z");
    for (let i = 0; i < 5; i++) {
      expect(canCheckManually(day)).toBe(true);
      countManualCheck(day);
    }
    expect(canCheckManually(day)).toBe(false);
    expect(manualChecksRemaining(day)).toBe(0);
    expect(canCheckManually(new Date("2026-03-11T00:00:01Z"))).toBe(true);
  });
});

describe("update outcome", () => {
  it("reports a changed version, and an unchanged one as unfinished (clearing the last check)", () => {
    expect(takeUpdateOutcome("1.21.2")).toEqual({ kind: "none" });
    localStorage.setItem(UPDATE_PENDING_KEY, "1");
    localStorage.setItem(LAST_VERSION_KEY, "1.21.1");
    expect(takeUpdateOutcome("1.21.2")).toEqual({ kind: "updated", previous: "1.21.1", current: "1.21.2" });
    expect(localStorage.getItem(UPDATE_PENDING_KEY)).toBeNull();
    localStorage.setItem(UPDATE_PENDING_KEY, "1");
    localStorage.setItem(LAST_CHECK_KEY, "2026-01-01T00:00:00Z");
    expect(takeUpdateOutcome("1.21.2")).toEqual({ kind: "unfinished", version: "1.21.2" });
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBeNull();
  });
});
