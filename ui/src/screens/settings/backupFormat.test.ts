import { describe, expect, it } from "vitest";
import { formatBackupSize, retentionToSend } from "./backupFormat";

describe("backup settings", () => {
  it("sends the typed whole number, 14 when there is none; a typed 0 goes as typed", () => {
    const cases: Array<[string, number]> = [
      ["", 14],
      ["abc", 14],
      ["7", 7],
      ["0", 0],
      ["-3", -3],
      [" 21 ", 21],
    ];
    for (const [text, sent] of cases) expect(retentionToSend(text), text).toBe(sent);
  });

  it("writes sizes in B, KB and MB", () => {
    expect(formatBackupSize(1023)).toBe("1023 B");
    expect(formatBackupSize(1536)).toBe("1.5 KB");
    expect(formatBackupSize(3_145_728)).toBe("3.00 MB");
  });
});
