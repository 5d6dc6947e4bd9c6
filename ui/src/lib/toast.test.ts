import { beforeEach, describe, expect, it, vi } from "vitest";
import { showToast } from "./toast";

beforeEach(() => {
  document.getElementById("toast-container")?.remove();
});

describe("toasts", () => {
  it("shows titles as literal text, newest last, and dismisses once", () => {
    vi.useFakeTimers();
    showToast("a < b", "x & <y>", "error");
    showToast("second");
    const box = document.getElementById("toast-container")!;
    expect(box.children).toHaveLength(2);
    expect(box.querySelector(".qr-toast-title")!.textContent).toBe("a < b");
    expect(box.querySelector(".qr-toast-detail")!.textContent).toBe("x & <y>");
    expect(box.lastElementChild!.textContent).toContain("second");
    expect(document.getElementById("toast-style")).not.toBeNull();
    const close = box.firstElementChild!.querySelector("button")!;
    close.click();
    close.click();
    vi.advanceTimersByTime(200);
    expect(box.children).toHaveLength(1);
    vi.advanceTimersByTime(6000);
    expect(box.children).toHaveLength(0);
    vi.useRealTimers();
  });

  it("recreates the stack when it was removed", () => {
    showToast("one");
    document.getElementById("toast-container")!.remove();
    showToast("two");
    expect(document.getElementById("toast-container")!.textContent).toContain("two");
  });
});
