import { act, fireEvent, render, screen } from "@testing-library/react";
import { Trash2 } from "lucide-react";
import { useRef, useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyStoredTheme, forceLightTheme, getTheme, resetThemeForTests, setTheme, DARK_CHART_PALETTE, LIGHT_CHART_PALETTE } from "../lib/theme";
import { ConfirmDialog } from "./ConfirmDialog";
import { EmptyState } from "./EmptyState";
import { IconButton } from "./IconButton";
import { resetTooltipsForTests, Tooltip } from "./Tooltip";
import { useClickOutside } from "./useClickOutside";
import { backdropPress, useEscapeToClose } from "./useDismiss";
import { ViewHeader } from "./ViewHeader";

beforeEach(() => {
  resetThemeForTests();
  resetTooltipsForTests();
});

describe("theme", () => {
  it("stores dark, forces light without touching the choice, and reapplies it", () => {
    setTheme("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("qr-theme")).toBe("dark");
    forceLightTheme();
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    expect(localStorage.getItem("qr-theme")).toBe("dark");
    applyStoredTheme();
    expect(getTheme()).toBe("dark");
    setTheme("light");
    expect(localStorage.getItem("qr-theme")).toBeNull();
    localStorage.setItem("qr-theme", "DARK");
    applyStoredTheme();
    expect(getTheme()).toBe("light");
    expect(Object.keys(DARK_CHART_PALETTE)).toEqual(Object.keys(LIGHT_CHART_PALETTE));
  });
});

describe("ConfirmDialog", () => {
  function Harness({ onConfirm, onCancel }: { onConfirm: () => void; onCancel: () => void }) {
    return <ConfirmDialog open title="Delete?" message={"Line one\nLine two"} tone="danger" confirmLabel="Delete" onConfirm={onConfirm} onCancel={onCancel} />;
  }

  it("renders nothing while closed", () => {
    const { container } = render(<ConfirmDialog open={false} title="t" message="m" onConfirm={() => {}} onCancel={() => {}} />);
    expect(container.innerHTML).toBe("");
  });

  it("orders cancel before confirm and answers Enter, Escape and overlay presses", () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<Harness onConfirm={onConfirm} onCancel={onCancel} />);
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    const buttons = screen.getAllByRole("button").map((b) => b.textContent);
    expect(buttons).toEqual(["Cancel", "Delete"]);
    fireEvent.keyDown(window, { key: "Enter" });
    expect(onConfirm).toHaveBeenCalledOnce();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledOnce();
    fireEvent.mouseDown(dialog);
    expect(onCancel).toHaveBeenCalledOnce();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onCancel).toHaveBeenCalledTimes(2);
  });
});

describe("Tooltip", () => {
  it("shows after the delay, warms up the next one, and describes the child", async () => {
    vi.useFakeTimers();
    render(
      <div>
        <Tooltip content="First tip">
          <button>one</button>
        </Tooltip>
        <Tooltip content="Second tip">
          <button>two</button>
        </Tooltip>
      </div>,
    );
    const [one, two] = screen.getAllByRole("button");
    fireEvent.pointerEnter(one, { pointerType: "mouse" });
    expect(screen.queryByRole("tooltip")).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(150);
    });
    expect(screen.getByRole("tooltip").textContent).toContain("First tip");
    expect(one.getAttribute("aria-describedby")).toBe(screen.getByRole("tooltip").id);
    fireEvent.pointerLeave(one);
    fireEvent.pointerEnter(two, { pointerType: "mouse" });
    expect(screen.getByRole("tooltip").textContent).toContain("Second tip");
    fireEvent.pointerLeave(two);
    await act(async () => {
      vi.advanceTimersByTime(400);
    });
    fireEvent.pointerEnter(one, { pointerType: "mouse" });
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.pointerEnter(one, { pointerType: "touch" });
    vi.useRealTimers();
  });

  it("adds no description when the content equals the accessible name", async () => {
    render(<IconButton icon={Trash2} label="Delete" />);
    const b = screen.getByRole("button", { name: "Delete" });
    fireEvent.pointerEnter(b, { pointerType: "mouse" });
    await screen.findByRole("tooltip");
    expect(b.getAttribute("aria-describedby")).toBeNull();
  });

  it("returns a disabled child with empty content as it is", () => {
    const { container } = render(
      <Tooltip content="">
        <button disabled>x</button>
      </Tooltip>,
    );
    expect(container.firstElementChild!.tagName).toBe("BUTTON");
  });
});

describe("dialog dismissal", () => {
  function Dialog({ name, onClose, enabled = true, children }: { name: string; onClose: () => void; enabled?: boolean; children?: React.ReactNode }) {
    const box = useRef<HTMLDivElement>(null);
    useEscapeToClose(box, onClose, enabled);
    return (
      <div data-testid={`${name}-backdrop`} onMouseDown={backdropPress(onClose, enabled)}>
        <div ref={box} role="dialog" aria-modal="true" aria-label={name}>
          {children}
        </div>
      </div>
    );
  }

  it("gives Escape to the topmost dialog only, nested or stacked, and not while disabled", () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const stacked = vi.fn();
    const { rerender } = render(
      <>
        <Dialog name="outer" onClose={outer}>
          <Dialog name="inner" onClose={inner} />
        </Dialog>
      </>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([0, 1]);

    rerender(
      <>
        <Dialog name="outer" onClose={outer} />
        <Dialog name="stacked" onClose={stacked} enabled={false} />
      </>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Enter" });
    expect([outer.mock.calls.length, stacked.mock.calls.length]).toEqual([0, 0]);
  });

  it("closes on a press on the backdrop, not inside the dialog", () => {
    const onClose = vi.fn();
    render(
      <Dialog name="one" onClose={onClose}>
        <button type="button">inside</button>
      </Dialog>,
    );
    fireEvent.mouseDown(screen.getByText("inside"));
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId("one-backdrop"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("small widgets", () => {
  it("ViewHeader shows the subtitle only when given; EmptyState's action clicks", () => {
    const onClick = vi.fn();
    render(
      <>
        <ViewHeader title="Budgets" />
        <EmptyState icon={Trash2} title="Nothing here" action={{ label: "Add", onClick }} />
      </>,
    );
    expect(screen.getByRole("heading", { name: "Budgets" }).parentElement!.querySelector("p")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(onClick).toHaveBeenCalledOnce();
  });

  it("useClickOutside fires for presses outside only", () => {
    const handler = vi.fn();
    function H() {
      const ref = useRef<HTMLDivElement>(null);
      const [on] = useState(true);
      useClickOutside([ref], on, handler);
      return (
        <div>
          <div ref={ref}>
            <button>inside</button>
          </div>
          <button>outside</button>
        </div>
      );
    }
    render(<H />);
    fireEvent.mouseDown(screen.getByText("inside"));
    expect(handler).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(handler).toHaveBeenCalledOnce();
  });
});
