import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { holdClose } from "../lib/closeGuard";
import { mockCommands } from "../test-support/commands";
import { TitleBar } from "./TitleBar";

// The window's buttons exist only in the program's own window.
vi.mock("../framework/host", () => ({ inWindowHost: () => true }));

const { calls } = mockCommands(() => ({
  "window.close": () => ({ ok: null }),
  "window.isMaximized": () => ({ ok: true }),
  "window.onResized": () => ({ ok: null }),
}));
const closed = () => calls.filter((c) => c.cmd === "window.close").length;

describe("TitleBar close", { timeout: 20000 }, () => {
  let release: (() => void) | null = null;
  afterEach(() => {
    release?.();
    release = null;
  });

  it("asks before closing while an import holds the window, and closes on Close anyway", async () => {
    release = holdClose();
    render(<TitleBar />);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    const ask = await screen.findByRole("dialog", { name: "Close while importing?" });
    expect(ask.textContent).toContain("Closing Quillora now stops the import.");
    expect(closed()).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "Close anyway" }));
    await vi.waitFor(() => expect(closed()).toBe(1), { timeout: 5000 });
  });

  it("closes at once when nothing holds the window", async () => {
    const r = holdClose();
    r();
    r();
    render(<TitleBar />);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await vi.waitFor(() => expect(closed()).toBe(1), { timeout: 5000 });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
