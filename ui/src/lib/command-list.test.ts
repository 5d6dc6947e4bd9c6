// The client's command names and argument keys must match the backend's command table,
// which is checked against the same list on the C++ side.
import { describe, expect, it } from "vitest";
import list from "../types/command-list.json";
import { API_TABLE } from "./command-client";

// Commands the page calls directly, outside `api`.
const DIRECT: Record<string, string[]> = {
  read_file_bytes: ["path"],
  write_export_file: ["path", "content"],
};

describe("command list", () => {
  const backend = new Map(list.commands.map((c) => [c.name, c.args.map((a) => a.key)]));
  const client = new Map<string, string[]>(Object.entries(DIRECT));
  for (const spec of Object.values(API_TABLE)) client.set(spec.cmd, [...spec.keys]);

  it("has the same commands on both sides", () => {
    expect([...client.keys()].sort()).toEqual([...backend.keys()].sort());
  });

  it("sends exactly the keys each command decodes, in order", () => {
    const mismatched = [...client].filter(([name, keys]) => JSON.stringify(backend.get(name)) !== JSON.stringify(keys));
    expect(mismatched).toEqual([]);
  });
});
