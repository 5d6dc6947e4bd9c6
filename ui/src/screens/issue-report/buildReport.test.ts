import { describe, expect, it } from "vitest";
import { buildIssueReport } from "./buildReport";

const diag = (logTail: string) => ({ appVersion: "1.21.2", osInfo: "Linux x86_64", logTail });

describe("issue report", () => {
  it("cuts the description to 3500 characters and lists the diagnostics", () => {
    const r = buildIssueReport("x".repeat(5000), diag("(no log files found)"), true);
    expect(r).toBe(`${"x".repeat(3500)}\n\n--- Diagnostics ---\nApp Version: 1.21.2\nOS: Linux x86_64`);
  });

  it("takes the newest log lines that fit the budget and labels the cut", () => {
    const lines = Array.from({ length: 200 }, (_, i) => `line ${String(i).padStart(3, "0")} ${"y".repeat(31)}`);
    expect(lines[0].length).toBe(40);
    const r = buildIssueReport("  It broke  ", diag(lines.join("\n") + "\n"), true);
    const head = "It broke\n\n--- Diagnostics ---\nApp Version: 1.21.2\nOS: Linux x86_64";
    const taken = Math.floor((4000 - head.length - 90) / 41);
    expect(r).toBe(
      `${head}\n\n--- Recent Logs (most recent ${taken} of 200 lines, older trimmed to fit) ---\n${lines.slice(200 - taken).join("\n")}`,
    );
    expect(r.length).toBeLessThanOrEqual(4000);
  });

  it("labels a whole short log, treats the directory notice as a line, and leaves logs out when unticked or missing", () => {
    expect(buildIssueReport("d", diag("a\n\nb"), true)).toMatch(/--- Recent Logs \(last 2 lines\) ---\na\nb$/);
    expect(buildIssueReport("d", diag("(could not determine log directory)"), true)).toMatch(
      /\(last 1 lines\) ---\n\(could not determine log directory\)$/,
    );
    expect(buildIssueReport("d", diag("a"), false)).toBe("d\n\n--- Diagnostics ---\nApp Version: 1.21.2\nOS: Linux x86_64");
    expect(buildIssueReport("d", null, true)).toBe("d\n\n--- Diagnostics ---");
  });
});
