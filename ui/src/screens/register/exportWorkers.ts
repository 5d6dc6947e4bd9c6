// Each stretch of the register's export read by a worker of its own, so its rows never pass
// through the page's thread and the stretches are received and decoded side by side. Where no
// worker starts (none in this page, or its script does not load) the page reads the stretch.
import { ipcToken } from "../../framework/core";
import { type ExportStretchJson, stretchCsvJson } from "./exportCsv";
import type { TransactionFilter } from "./types";

export interface StretchRequest {
  token: string | null;
  filter: TransactionFilter;
  skipDate: string | null;
}

// The stretch's lines as a Blob of the UTF-8 bytes of their JSON string literal's part: made in
// the worker, the text is neither copied to the page nor encoded there.
export type StretchReply = { json: Blob } | { error: string };

// Over the loopback host a worker's requests go where the page's do; the window's own scheme
// is served to the page's requests, so there the page reads the stretches itself.
function startWorker(): Worker {
  if (!/^https?:$/.test(location.protocol)) throw new Error("no worker transport");
  return new Worker(new URL("./exportWorker.ts", import.meta.url), { type: "module" });
}

// A started worker, listened to from the start: a script that fails to load says so before any
// stretch is sent, and a request sent after that would never be answered.
interface Started {
  worker: Worker;
  failed: boolean;
  onFail: (() => void) | null;
}

function begin(start: () => Worker): Started | null {
  let worker: Worker;
  try {
    worker = start();
  } catch {
    return null;
  }
  const s: Started = { worker, failed: false, onFail: null };
  const fail = () => {
    if (s.failed) return;
    s.failed = true;
    worker.terminate();
    s.onFail?.();
  };
  worker.onerror = (ev) => {
    ev.preventDefault();
    fail();
  };
  worker.onmessageerror = fail;
  return s;
}

function readInWorker(s: Started, fallback: ExportStretchJson, filter: TransactionFilter, skipDate: string | null): Promise<string | Blob> {
  if (s.failed) return fallback(filter, skipDate);
  return new Promise<string | Blob>((resolve, reject) => {
    s.worker.onmessage = (ev: MessageEvent<StretchReply>) => {
      s.onFail = null;
      s.worker.terminate();
      if ("json" in ev.data) resolve(ev.data.json);
      else reject(ev.data.error);
    };
    // The worker did not run (its script failed to load) or broke: reading again is harmless.
    s.onFail = () => void fallback(filter, skipDate).then(resolve, reject);
    const request: StretchRequest = { token: ipcToken(), filter, skipDate };
    s.worker.postMessage(request);
  });
}

/**
 * Reads an export's stretches in workers. `count` workers start at once, so their scripts load
 * while the export still works out its stretches; `close` ends them all, so a failed export
 * stops the other stretches' reads too.
 */
export function exportStretchReader(
  count: number,
  start: () => Worker = startWorker,
  fallback: ExportStretchJson = stretchCsvJson,
): { read: ExportStretchJson; close: () => void } {
  const started: Started[] = [];
  const startOne = () => {
    const s = begin(start);
    if (s) started.push(s);
    return s;
  };
  const ready = Array.from({ length: count }, startOne);
  return {
    read: (filter, skipDate) => {
      const s = ready.length > 0 ? ready.pop() : startOne();
      return s ? readInWorker(s, fallback, filter, skipDate) : fallback(filter, skipDate);
    },
    close: () => {
      ready.length = 0;
      for (const s of started.splice(0)) {
        s.onFail = null;
        s.worker.terminate();
      }
    },
  };
}
