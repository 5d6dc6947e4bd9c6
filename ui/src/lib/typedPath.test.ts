import { describe, expect, it, vi } from "vitest";
import { throughDialog } from "./typedPath";

describe("a typed path", () => {
  it("goes through the dialog opened at it, and only its answer is sent", async () => {
    const ask = vi.fn(async (at: string) => `${at}-chosen`);
    await expect(throughDialog("/home/me/typed.db", [null, "/home/me/picked.db"], ask)).resolves.toBe("/home/me/typed.db-chosen");
    expect(ask).toHaveBeenCalledWith("/home/me/typed.db");
  });

  it("sends a path a dialog already answered, or the offered default, without asking", async () => {
    const ask = vi.fn(async () => "/never");
    await expect(throughDialog("/home/me/picked.db", ["/home/me/picked.db"], ask)).resolves.toBe("/home/me/picked.db");
    expect(ask).not.toHaveBeenCalled();
  });

  it("sends nothing when the dialog is cancelled, and the first of a list", async () => {
    await expect(throughDialog("/x", [], async () => null)).resolves.toBeNull();
    await expect(throughDialog("/x", [], async () => ["/a", "/b"])).resolves.toBe("/a");
    await expect(throughDialog("/x", [], async () => [])).resolves.toBeNull();
  });
});
