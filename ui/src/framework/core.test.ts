import { describe, expect, it, vi } from "vitest";
import { captureToken, dispatchEventBlock, ipcToken, listen, replyErrorText } from "./core";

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
