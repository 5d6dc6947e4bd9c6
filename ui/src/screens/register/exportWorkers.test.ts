import { describe, expect, it } from "vitest";
import { setIpcToken } from "../../framework/core";
import { exportStretchReader, type StretchReply, type StretchRequest } from "./exportWorkers";
import type { TransactionFilter } from "./types";

const filter: TransactionFilter = { accountId: 1, search: null, sortBy: "date", sortDir: "desc" };

// A stand-in worker: answers each request with `answer` on the next turn, or fails to load.
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((ev: MessageEvent<StretchReply>) => void) | null = null;
  onerror: ((ev: ErrorEvent) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  requests: StretchRequest[] = [];
  terminated = false;
  constructor(private answer: (r: StretchRequest) => StretchReply | "broken") {
    FakeWorker.made.push(this);
  }
  postMessage(r: StretchRequest) {
    this.requests.push(r);
    setTimeout(() => {
      const a = this.answer(r);
      if (a === "broken") this.onerror?.({ preventDefault() {} } as ErrorEvent);
      else this.onmessage?.({ data: a } as MessageEvent<StretchReply>);
    });
  }
  terminate() {
    this.terminated = true;
  }
}

const asText = async (part: string | Blob) => (typeof part === "string" ? part : part.text());

const readHere = async (f: TransactionFilter, skip: string | null) => `here ${f.dateTo ?? "-"} ${skip ?? "-"}\r\n`;

describe("export stretches in workers", () => {
  it("starts its workers at once, sends each its stretch with the token, and ends every one", async () => {
    FakeWorker.made = [];
    setIpcToken("secret-token");
    const reader = exportStretchReader(3, () => new FakeWorker((r) => ({ json: new Blob([`worker ${r.filter.dateTo} ${r.skipDate}\r\n`]) })) as unknown as Worker, readHere);
    expect(FakeWorker.made).toHaveLength(3);
    const parts = await Promise.all([reader.read({ ...filter, dateTo: "2024-03-01" }, "2024-03-01"), reader.read({ ...filter, dateTo: "2024-01-01" }, null)]);
    const texts = await Promise.all(parts.map(asText));
    reader.close();
    setIpcToken(null);
    expect(texts).toEqual(["worker 2024-03-01 2024-03-01\r\n", "worker 2024-01-01 null\r\n"]);
    const used = FakeWorker.made.filter((w) => w.requests.length > 0);
    expect(used).toHaveLength(2);
    expect(used.every((w) => w.requests.length === 1 && w.requests[0].token === "secret-token")).toBe(true);
    expect(FakeWorker.made.every((w) => w.terminated)).toBe(true);
  });

  it("fails with the backend's text, and reads in the page where a worker does not start or breaks", async () => {
    FakeWorker.made = [];
    const refusing = exportStretchReader(1, () => new FakeWorker(() => ({ error: "Not found: Transaction 7 not found" })) as unknown as Worker, readHere);
    await expect(refusing.read(filter, null)).rejects.toBe("Not found: Transaction 7 not found");

    const broken = exportStretchReader(1, () => new FakeWorker(() => "broken") as unknown as Worker, readHere);
    expect(await broken.read({ ...filter, dateTo: "2024-02-01" }, "2024-02-01")).toBe("here 2024-02-01 2024-02-01\r\n");

    // Its script fails to load while the export still works out its stretches.
    const unloaded = exportStretchReader(1, () => {
      const w = new FakeWorker(() => ({ json: new Blob(["never"]) }));
      setTimeout(() => w.onerror?.({ preventDefault() {} } as ErrorEvent));
      return w as unknown as Worker;
    }, readHere);
    await new Promise((r) => setTimeout(r, 5));
    expect(await unloaded.read({ ...filter, dateTo: "2024-04-01" }, null)).toBe("here 2024-04-01 -\r\n");

    const none = exportStretchReader(2, () => {
      throw new ReferenceError("Worker is not defined");
    }, readHere);
    expect(await none.read(filter, null)).toBe("here - -\r\n");
    expect(FakeWorker.made.every((w) => w.terminated)).toBe(true);
  });
});
