// Each stretch of the register's export read by a worker of its own, so its rows never pass
// through the page's thread and the stretches are received and decoded side by side. Where no
// worker starts (none in this page, or its script does not load) the page reads the stretch.
import { ipcToken } from "../../framework/core";
import { type ExportStretch, fetchRegisterPage, stretchCsv } from "./exportCsv";
import type { TransactionFilter } from "./types";

export interface StretchRequest {
  token: string | null;
  filter: TransactionFilter;
  skipDate: string | null;
}

export type StretchReply = { text: string } | { error: string };

const inPage: ExportStretch = (filter, skipDate) => stretchCsv(filter, skipDate, fetchRegisterPage);

// Over the loopback host a worker's requests go where the page's do; the window's own scheme
// is served to the page's requests, so there the page reads the stretches itself.
function startWorker(): Worker {
  if (!/^https?:$/.test(location.protocol)) throw new Error("no worker transport");
  return new Worker(new URL("./exportWorker.ts", import.meta.url), { type: "module" });
}

function tryStart(start: () => Worker): Worker | null {
  try {
    return start();
  } catch {
    return null;
  }
}

function readInWorker(worker: Worker, fallback: ExportStretch, filter: TransactionFilter, skipDate: string | null): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    let settled = false;
    const settle = (then: () => void) => {
      if (settled) return;
      settled = true;
      worker.terminate();
      then();
    };
    worker.onmessage = (ev: MessageEvent<StretchReply>) =>
      settle(() => ("text" in ev.data ? resolve(ev.data.text) : reject(ev.data.error)));
    // The worker did not run (its script failed to load) or broke: reading again is harmless.
    const readHere = () => settle(() => void fallback(filter, skipDate).then(resolve, reject));
    worker.onerror = (ev) => {
      ev.preventDefault();
      readHere();
    };
    worker.onmessageerror = readHere;
    const request: StretchRequest = { token: ipcToken(), filter, skipDate };
    worker.postMessage(request);
  });
}

/**
 * Reads an export's stretches in workers. `count` workers start at once, so their scripts load
 * while the export still works out its stretches; `close` ends the ones no stretch took.
 */
export function exportStretchReader(
  count: number,
  start: () => Worker = startWorker,
  fallback: ExportStretch = inPage,
): { read: ExportStretch; close: () => void } {
  const ready = Array.from({ length: count }, () => tryStart(start));
  return {
    read: (filter, skipDate) => {
      const worker = ready.length > 0 ? ready.pop()! : tryStart(start);
      return worker ? readInWorker(worker, fallback, filter, skipDate) : fallback(filter, skipDate);
    },
    close: () => {
      for (const w of ready.splice(0)) w?.terminate();
    },
  };
}
