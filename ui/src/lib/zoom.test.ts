import { beforeEach, describe, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({ window: true }));
vi.mock("../framework/host", () => ({ inWindowHost: () => host.window }));

import { getZoom, onZoomFactorChanged, readStoredZoom, resetZoomForTests, setZoomLevel, zoomLabel, zoomPreset } from "./zoom";

const fetchMock = vi.fn(async () => new Response('{"ok":null}'));
beforeEach(() => {
  host.window = true;
  document.documentElement.style.zoom = "";
  resetZoomForTests();
  fetchMock.mockClear();
  vi.stubGlobal("fetch", fetchMock);
});

describe("stored factor", () => {
  it.each([
    ["abc", 1],
    ["0.1", 1],
    ["7", 1],
    ["Infinity", 1],
    ["", 1],
    ["5", 5],
    ["0.25", 0.25],
    ["1.25", 1.25],
  ])("qr-zoom %j reads as %d", (text, f) => {
    localStorage.setItem("qr-zoom", text);
    expect(readStoredZoom()).toBe(f);
  });
});

describe("labels", () => {
  it("names presets within 0.001 and labels others as custom", () => {
    expect(zoomPreset(1.1004)).toBe(1.1);
    expect(zoomPreset(1.102)).toBeNull();
    expect(zoomLabel(1.25)).toBe("Larger (125%)");
    expect(zoomLabel(1.75)).toBe("Custom (175%)");
  });
});

describe("changes", () => {
  it("in the window, a Settings choice zooms the web view, stores and removes the key at 1", async () => {
    setZoomLevel(1.25);
    expect(getZoom()).toBe(1.25);
    expect(localStorage.getItem("qr-zoom")).toBe("1.25");
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled(), { timeout: 5000 });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/__ipc/plugin/webview.set_zoom");
    expect(JSON.parse(String(init.body))).toEqual({ label: "main", factor: 1.25 });
    setZoomLevel(1);
    expect(localStorage.getItem("qr-zoom")).toBeNull();
    expect(document.documentElement.style.zoom).toBe("");
  });

  it("in a browser tab, with no web view, a choice zooms the page itself", async () => {
    host.window = false;
    setZoomLevel(1.25);
    expect(document.documentElement.style.zoom).toBe("1.25");
    expect(localStorage.getItem("qr-zoom")).toBe("1.25");
    setZoomLevel(1);
    expect(document.documentElement.style.zoom).toBe("");
    await new Promise((r) => setTimeout(r, 20));
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("a reported factor is adopted unless equal or out of range", () => {
    setZoomLevel(1.1);
    localStorage.clear();
    onZoomFactorChanged(1.1004);
    expect(localStorage.getItem("qr-zoom")).toBeNull();
    onZoomFactorChanged(1.102);
    expect(localStorage.getItem("qr-zoom")).toBe("1.102");
    for (const bad of [6, 0.2, NaN, "1.5", null]) onZoomFactorChanged(bad);
    expect(getZoom()).toBe(1.102);
  });
});
