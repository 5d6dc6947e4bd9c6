// lib/ sits below every component: the shell, the screens and the components build on it, so
// an import upward would tie the shared modules to one screen's markup.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>(["./*.ts", "./*.tsx", "!./*.test.ts", "!./*.test.tsx"], {
  query: "?raw",
  import: "default",
  eager: true,
});

const UPWARD = /from\s+["']\.\.\/(components|screens|shell)\//;

describe("lib layering", () => {
  it("finds the modules it checks", () => {
    expect(Object.keys(sources)).toContain("./toast.ts");
  });

  it.each(Object.entries(sources))("%s imports no component, screen or shell module", (_file, text) => {
    const upward = text.split("\n").filter((line) => UPWARD.test(line));
    expect(upward).toEqual([]);
  });
});
