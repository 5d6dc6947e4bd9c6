import { describe, expect, it, vi } from "vitest";
import { captureToken, dispatchEventBlock, invoke, invokeJsonPieces, invokeResultBlob, ipcToken, listen, replyErrorText, replyResultText } from "./core";

describe("bridge", () => {
  it("moves the token from the fragment into session storage and sends it", async () => {
    history.replaceState(null, "", "/index.html#token=abc%2F1");
    captureToken();
    expect(ipcToken()).toBe("abc/1");
    expect(sessionStorage.getItem("quillora.ipcToken")).toBe("abc/1");
    expect(location.hash).toBe("");
  });

  it.each([
    ['"Validation error: x"', "Validation error: x"],
    ['{"err":"Command nope not found"}', "Command nope not found"],
    ["plain text", "plain text"],
    ["", "Request failed with status 500"],
  ])("error reply %j", (body, text) => {
    expect(replyErrorText(body, 500)).toBe(text);
  });

  it.each([
    ['{"ok":[65,66]}', "[65,66]"],
    ['{"ok":{"a":{"b":"}"}}}', '{"a":{"b":"}"}}'],
    ['{"ok":null}', "null"],
  ])("result text of %j", (body, text) => {
    expect(replyResultText(body, "/p")).toBe(text);
  });

  it.each([
    ['{"err":"File is larger than 64 MiB"}', "File is larger than 64 MiB"],
    ['{"ok":[1]', "Malformed reply from /p"],
    ["[1]", "Malformed reply from /p"],
  ])("a reply %j gives no result text", (body, thrown) => {
    expect(() => replyResultText(body, "/p")).toThrow(thrown);
  });

  it("reads a long reply piece by piece, characters cut between pieces included", async () => {
    const payees = Array.from({ length: 40000 }, (_, i) => `Caf\u00e9 \u2194 ${i} \ud83d\ude00`);
    const reply = (body: string, status: number) => {
      const bytes = new TextEncoder().encode(body);
      // Pieces of 1,000 bytes cut most of the multi-byte characters in two.
      const stream = new ReadableStream<Uint8Array>({
        start(c) {
          for (let at = 0; at < bytes.length; at += 1000) c.enqueue(bytes.slice(at, at + 1000));
          c.close();
        },
      });
      return new Response(stream, { status, headers: { "Content-Length": String(bytes.length) } });
    };
    const err = `Validation error: ${"\u00e9".repeat(200000)}`;
    vi.stubGlobal(
      "fetch",
      vi.fn(async (path: string) => (path.endsWith("/ok") ? reply(JSON.stringify({ ok: payees }), 200) : reply(JSON.stringify(err), 500))),
    );
    await expect(invoke("ok")).resolves.toEqual(payees);
    await expect(invoke("bad")).rejects.toBe(err);
    vi.unstubAllGlobals();
  });

  it("sends arguments given in pieces as the one JSON text they join to, over HTTP as a Blob", async () => {
    const content = 'Date,Payee\r\n2024-01-02,"Caf\u00e9, ""Le"""\r\n\u2194\ud800';
    // A piece can be a Blob of its bytes, as a worker makes it.
    const literal = JSON.stringify(content);
    const pieces = ['{"path":', JSON.stringify("/tmp/a.csv"), ',"content":', literal.slice(0, 20), new Blob([literal.slice(20)]), "}"];
    const sent: { path: string; body: unknown; type: string | null }[] = [];
    const fetchMock = vi.fn(async (path: string, init: RequestInit) => {
      sent.push({ path, body: init.body, type: new Headers(init.headers).get("Content-Type") });
      return new Response(sent.length === 1 ? '{"ok":null}' : '{"err":"Validation error: Choose this file again with the file picker."}');
    });
    vi.stubGlobal("fetch", fetchMock);
    await expect(invokeJsonPieces("write_export_file", pieces)).resolves.toBeNull();
    await expect(invokeJsonPieces("write_export_file", pieces)).rejects.toBe("Validation error: Choose this file again with the file picker.");
    expect(sent[0].path).toBe("/__ipc/invoke/write_export_file");
    expect(sent[0].type).toBe("application/json");
    expect(sent[0].body).toBeInstanceOf(Blob);
    const bytes = new Uint8Array(await (sent[0].body as Blob).arrayBuffer());
    expect(Array.from(bytes)).toEqual(Array.from(new TextEncoder().encode(JSON.stringify({ path: "/tmp/a.csv", content }))));
    // The window's own scheme gets the joined text.
    vi.stubGlobal("location", { ...location, protocol: "quillora:" });
    await expect(invokeJsonPieces("write_export_file", pieces)).rejects.toBeTruthy();
    expect(sent[2].body).toBe(JSON.stringify({ path: "/tmp/a.csv", content }));
    vi.unstubAllGlobals();
  });

  it("answers a result as a Blob of the host's own bytes, and failures as their text", async () => {
    const bytes = Array.from({ length: 3000 }, (_, i) => (i * 7) % 256);
    const cases: [body: string, status: number, want: { result: string } | { thrown: string }][] = [
      [`{"ok":${JSON.stringify(bytes)}}`, 200, { result: JSON.stringify(bytes) }],
      ['{"ok":"Caf\u00e9 ↔"}', 200, { result: '"Caf\u00e9 ↔"' }],
      ['{"err":"This file is larger than 64 MiB."}', 200, { thrown: "This file is larger than 64 MiB." }],
      ['{"ok":[1]', 200, { thrown: "Malformed reply from /__ipc/invoke/read_file_bytes" }],
      ["Request too large", 413, { thrown: "Request too large" }],
    ];
    for (const [body, status, want] of cases) {
      vi.stubGlobal("fetch", vi.fn(async () => new Response(body, { status })));
      const answer = invokeResultBlob("read_file_bytes", '{"path":"/a"}');
      if ("thrown" in want) {
        await expect(answer).rejects.toBe(want.thrown);
      } else {
        const got = new Uint8Array(await (await answer).arrayBuffer());
        expect(Array.from(got)).toEqual(Array.from(new TextEncoder().encode(want.result)));
      }
      vi.unstubAllGlobals();
    }
  });

  it("delivers named and enveloped events to listeners", async () => {
    vi.stubGlobal("fetch", vi.fn(() => new Promise(() => {})));
    const got: unknown[] = [];
    const stop = await listen("zoom-factor-changed", (p) => got.push(p));
    dispatchEventBlock("event: zoom-factor-changed\ndata: 1.25");
    dispatchEventBlock("event:zoom-factor-changed\ndata: 1.5");
    // The host's own form: one envelope per block, comments between.
    dispatchEventBlock(': keep-alive');
    dispatchEventBlock('data: {"event":"zoom-factor-changed","payload":0.9}');
    dispatchEventBlock("event: other\ndata: 3");
    dispatchEventBlock("event: zoom-factor-changed\ndata: not json");
    // "event." is no field name: the block stays an unnamed message and is not delivered.
    dispatchEventBlock("event. zoom-factor-changed\ndata: 4");
    stop();
    dispatchEventBlock("event: zoom-factor-changed\ndata: 2");
    expect(got).toEqual([1.25, 1.5, 0.9]);
    vi.unstubAllGlobals();
  });
});

describe("one event stream for the tabs of a browser", () => {
  // Two pages of one browser: two copies of the module over one fake lock manager and one
  // fake channel bus; the host's stream sends one event and then stays open.
  it("lets the lock holder read the stream and relay it; the next page takes over when it goes", async () => {
    const channels = new Set<{ name: string; onmessage: ((e: MessageEvent) => void) | null; page: number }>();
    let page = 0;
    class FakeChannel {
      onmessage: ((e: MessageEvent) => void) | null = null;
      page = page;
      constructor(public name: string) {
        channels.add(this);
      }
      postMessage(data: unknown) {
        for (const c of channels) if (c !== this && c.name === this.name) c.onmessage?.({ data } as MessageEvent);
      }
    }
    const waiting: { page: number; run: () => Promise<unknown> }[] = [];
    let holder: number | null = null;
    const locks = {
      request: (_name: string, run: () => Promise<unknown>) => {
        if (holder === null) {
          holder = page;
          void run();
        } else {
          waiting.push({ page, run });
        }
        return new Promise(() => {});
      },
    };
    const streams: number[] = [];
    let open: () => void = () => {};
    const bothListening = new Promise<void>((r) => (open = r));
    const fetchStub = vi.fn(() => {
      streams.push(holder ?? -1);
      const n = streams.length;
      const body = new ReadableStream({
        async start(c) {
          await bothListening;
          c.enqueue(new TextEncoder().encode(`data: {"event":"e","payload":${n}}\n\n`));
        },
      });
      return Promise.resolve(new Response(body, { status: 200 }));
    });
    vi.stubGlobal("fetch", fetchStub);
    vi.stubGlobal("BroadcastChannel", FakeChannel);
    vi.stubGlobal("navigator", { ...navigator, locks });

    const got: string[] = [];
    for (page = 0; page < 2; page++) {
      vi.resetModules();
      const core = await import("./core");
      const me = page;
      await core.listen("e", (p) => got.push(`${me}:${String(p)}`));
    }
    open();
    await vi.waitFor(() => expect(got.sort()).toEqual(["0:1", "1:1"]));
    expect(streams).toEqual([0]);

    // The holder's page closes: the browser frees its lock and the waiting page reads the stream.
    for (const c of channels) if (c.page === 0) channels.delete(c);
    holder = waiting[0].page;
    void waiting.shift()!.run();
    await vi.waitFor(() => expect(got).toContain("1:2"));
    expect(streams).toEqual([0, 1]);
    vi.unstubAllGlobals();
  });
});
