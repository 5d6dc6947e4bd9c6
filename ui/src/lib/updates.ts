// Program updates: the check through the framework's updater, the records kept in local
// storage (last check, manual checks per UTC day, pending install, last version) and the
// outcome of the previous install.
import { showToast } from "./toast";
import { readStorage, writeStorage } from "./storage";
import { APP_VERSION } from "../version";

export const LAST_CHECK_KEY = "last_update_check";
const MANUAL_CHECKS_KEY = "manual_update_checks_today";
export const LAST_VERSION_KEY = "quillora_last_version";
export const UPDATE_PENDING_KEY = "quillora_update_pending";
export const FIRST_RUN_ATTEMPTED_KEY = "quillora.firstRunUpdateAttemptedVersion";

const CHECK_INTERVAL_MS = 259_200_000; // 72 hours
const MANUAL_CHECKS_PER_DAY = 5;

export type UpdateCheck =
  | { available: false }
  | { available: true; version: string; downloadAndInstall: () => Promise<void> };

function markUpdatePending(): void {
  writeStorage(UPDATE_PENDING_KEY, "1");
}

/**
 * Due when there is no readable last check, when it is at least 72 h old, or when it lies in
 * the future (a clock set back must not silence the check).
 */
export function isUpdateCheckDue(now: number = Date.now()): boolean {
  const text = readStorage(LAST_CHECK_KEY);
  if (text === null) return true;
  const t = Date.parse(text);
  if (Number.isNaN(t)) return true;
  if (t > now) return true;
  return now - t >= CHECK_INTERVAL_MS;
}

type UpdaterModule = typeof import("../framework/updater");

async function loadUpdater(): Promise<UpdaterModule> {
  return import("../framework/updater");
}

/** Asks the update endpoint; stores the time of a completed check. */
export async function checkForUpdate(load: () => Promise<UpdaterModule> = loadUpdater): Promise<UpdateCheck> {
  const updater = await load();
  const info = await updater.check();
  writeStorage(LAST_CHECK_KEY, new Date().toISOString());
  if (!info || typeof info.version !== "string" || info.version === "") return { available: false };
  const rid = info.rid;
  return {
    available: true,
    version: info.version,
    downloadAndInstall: async () => {
      const downloaded = await updater.download(rid);
      markUpdatePending();
      await updater.install(rid, bytesRidOf(downloaded));
    },
  };
}

function bytesRidOf(downloaded: unknown): number {
  if (typeof downloaded === "number") return downloaded;
  if (downloaded && typeof downloaded === "object") {
    const o = downloaded as Record<string, unknown>;
    for (const k of ["bytesRid", "rid"]) if (typeof o[k] === "number") return o[k] as number;
  }
  return 0;
}

/**
 * The install returned, so the program was not restarted for us (the browser host cannot
 * restart without changing the page's token): the user restarts it.
 */
export function announceRestartNeeded(version: string): void {
  showToast("Update installed", `Restart Quillora to start using v${version}.`, "info", 12000);
}

// ---- manual checks (Settings → Updates) ----

function utcDate(now: Date): string {
  return now.toISOString().slice(0, 10);
}

function readManualCount(now: Date): number {
  const text = readStorage(MANUAL_CHECKS_KEY);
  if (text === null) return 0;
  try {
    const v = JSON.parse(text) as { date?: unknown; count?: unknown };
    if (!v || v.date !== utcDate(now) || typeof v.count !== "number" || !Number.isFinite(v.count)) return 0;
    return Math.max(0, Math.floor(v.count));
  } catch {
    return 0;
  }
}

export function manualChecksRemaining(now: Date = new Date()): number {
  return Math.max(0, MANUAL_CHECKS_PER_DAY - readManualCount(now));
}

export function canCheckManually(now: Date = new Date()): boolean {
  return manualChecksRemaining(now) > 0;
}

export function countManualCheck(now: Date = new Date()): void {
  const count = readManualCount(now) + 1;
  writeStorage(MANUAL_CHECKS_KEY, JSON.stringify({ date: utcDate(now), count }));
}

/** The last completed check as "March 5, 2026", or "Never". */
export function lastCheckedText(): string {
  const text = readStorage(LAST_CHECK_KEY);
  if (text === null) return "Never";
  const t = Date.parse(text);
  if (Number.isNaN(t)) return "Never";
  return new Date(t).toLocaleDateString("en-US", { year: "numeric", month: "long", day: "numeric" });
}

// ---- outcome of the previous install ----

export type UpdateOutcome =
  | { kind: "none" }
  | { kind: "updated"; previous: string; current: string }
  | { kind: "unfinished"; version: string };

/** Reads and resets the records the previous start left; call once per main-layout mount. */
export function takeUpdateOutcome(current: string = APP_VERSION): UpdateOutcome {
  const previous = readStorage(LAST_VERSION_KEY);
  writeStorage(LAST_VERSION_KEY, current);
  const pending = readStorage(UPDATE_PENDING_KEY);
  writeStorage(UPDATE_PENDING_KEY, null);
  if (pending !== "1" || previous === null) return { kind: "none" };
  if (previous !== current) return { kind: "updated", previous, current };
  writeStorage(LAST_CHECK_KEY, null);
  return { kind: "unfinished", version: current };
}
