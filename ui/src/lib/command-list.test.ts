// The page's command types must be those of the backend's command table (the list the C++
// side checks), and every command the page calls must be one the table has.
import { describe, expect, it } from "vitest";
import list from "../types/command-list.json";
import generated from "../types/commands.ts?raw";

const sources = import.meta.glob<string>(["../**/*.{ts,tsx}", "!../**/*.test.{ts,tsx}", "!../types/**"], {
  query: "?raw",
  import: "default",
  eager: true,
});

/** `CommandArgs` of commands.ts as command → argument keys in order. */
function generatedArgs(): Map<string, string[]> {
  const body = /export interface CommandArgs \{\n([\s\S]*?)\n\}/.exec(generated)?.[1] ?? "";
  const out = new Map<string, string[]>();
  for (const line of body.split("\n")) {
    const m = /^ {2}(\w+): (.*);$/.exec(line);
    if (!m) continue;
    const keys = m[2] === "Record<string, never>" ? [] : [...m[2].matchAll(/(?:\{ |; )(\w+)\??: /g)].map((k) => k[1]);
    out.set(m[1], keys);
  }
  return out;
}

describe("command list", () => {
  const backend = new Map(list.commands.map((c) => [c.name, c.args.map((a) => a.key)]));

  it("has the generated argument types of every command, with the keys in order", () => {
    const args = generatedArgs();
    expect([...args.keys()].sort()).toEqual([...backend.keys()].sort());
    const mismatched = [...args].filter(([name, keys]) => JSON.stringify(backend.get(name)) !== JSON.stringify(keys));
    expect(mismatched).toEqual([]);
  });

  it("names only known commands in the page's calls", () => {
    const called = new Set<string>();
    for (const text of Object.values(sources)) {
      for (const m of text.matchAll(/\b(?:invoke|send)\(\s*"(\w+)"/g)) called.add(m[1]);
    }
    expect(called.size).toBeGreaterThan(20);
    expect([...called].filter((name) => !backend.has(name))).toEqual([]);
  });
});
