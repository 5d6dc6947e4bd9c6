// The reads the first screen needs, sent while the page's entry script runs, before the
// application module has arrived and rendered: their answers travel while that module loads.
import type { QueryClient } from "@tanstack/react-query";
import { accountsQueryOptions } from "../api/accounts";
import { fetchAppStatus, type AppStatus } from "../api/app-status";

let firstStatus: Promise<AppStatus> | null = null;

/**
 * Asks for the status at once and, when the ledger is already unlocked (a reload), for the
 * account list the sidebar shows first; that answer goes into `client`'s cache.
 */
export function startFirstReads(client: QueryClient): void {
  const status = fetchAppStatus();
  firstStatus = status;
  status
    .then((s) => {
      if (s.isUnlocked && !s.migrationActive) void client.prefetchQuery(accountsQueryOptions);
    })
    .catch(() => undefined); // the root reports a failed status read when it takes it
}

/** The status read started with the page, handed out once; later reads ask the backend afresh. */
export function takeFirstStatus(): Promise<AppStatus> | null {
  const s = firstStatus;
  firstStatus = null;
  return s;
}
