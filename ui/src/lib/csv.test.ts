import { beforeEach, describe, expect, it, vi } from "vitest";

const calls = vi.hoisted(() => ({
  dialog: [] as unknown[],
  written: [] as Array<[string, string]>,
  answer: "/tmp/out/Quillora_x.csv" as string | null,
  writeError: null as string | null,
}));

vi.mock("./command-client", async (orig) => {
  const real = await orig<typeof import("./command-client")>();
  return {
    ...real,
    saveFileDialog: vi.fn(async (opts: unknown) => {
      calls.dialog.push(opts);
      return calls.answer;
    }),
    writeExportFile: vi.fn(async (path: string, content: string) => {
      if (calls.writeError) throw new Error(calls.writeError);
      calls.written.push([path, content]);
    }),
  };
});

import { csvMoney, csvPercent, csvRow, csvText, exportFileName, resetCsvExportGuard, saveCsvExport } from "./csv";

function toasts(): Array<{ kind: string; title: string; detail: string }> {
  return [...document.querySelectorAll<HTMLElement>(".qr-toast")].map((t) => ({
    kind: t.dataset.kind ?? "",
    title: t.querySelector(".qr-toast-title")?.textContent ?? "",
    detail: t.querySelector(".qr-toast-detail")?.textContent ?? "",
  }));
}

describe("csv fields", () => {
  it("quotes only fields that need it and doubles inner quotes", () => {
    expect(csvRow("a", 'say "hi"', "x,y", "line\nbreak", "cr\r", null, undefined, 3)).toBe(
      'a,"say ""hi""","x,y","line\nbreak","cr\r",,,3\r\n',
    );
    expect(csvRow()).toBe("\r\n");
  });

  it.each([
    ["=SUM(A1)", "'=SUM(A1)"],
    ["+1 555", "'+1 555"],
    ["-rent", "'-rent"],
    ["@home", "'@home"],
    ["\tTab", "'\tTab"],
    ["\rCR", "'\rCR"],
    ["Plain = fine", "Plain = fine"],
    ["", ""],
  ])("csvText(%j) = %j", (a, b) => {
    expect(csvText(a)).toBe(b);
  });

  it("keeps money as plain numbers and text cells guarded in one row", () => {
    expect(csvRow(csvText("=HYPERLINK(1)"), csvMoney(-12.5), csvText(null))).toBe("'=HYPERLINK(1),-12.50,\r\n");
  });

  it("formats money and percentages", () => {
    expect(csvMoney(1234.5)).toBe("1234.50");
    expect(csvMoney(-0.1)).toBe("-0.10");
    expect(csvMoney(0)).toBe("0.00");
    expect(csvPercent(1, 0)).toBe("0.0%");
    expect(csvPercent(1, 3)).toBe("33.3%");
  });

  it("builds safe file names", () => {
    expect(exportFileName("Ledger_My/Bank: <Main>  Acct", "2026-01-01", "2026-01-31")).toBe(
      "Quillora_Ledger_MyBank-Main-Acct_2026-01-01_to_2026-01-31.csv",
    );
    expect(exportFileName("a|b?c*d", "2026-01-01")).toBe("Quillora_abcd_2026-01-01.csv");
    expect(exportFileName("x")).toMatch(/^Quillora_x_\d{4}-\d{2}-\d{2}\.csv$/);
  });
});

describe("saveCsvExport", () => {
  beforeEach(() => {
    resetCsvExportGuard();
    calls.dialog = [];
    calls.written = [];
    calls.answer = "/tmp/out/Quillora_x.csv";
    calls.writeError = null;
    document.getElementById("toast-container")?.remove();
  });

  it("asks for a CSV path, writes, and names the file in the toast", async () => {
    expect(await saveCsvExport("Quillora_x.csv", "a,b\r\n")).toBe(true);
    expect(calls.dialog).toEqual([{ defaultPath: "Quillora_x.csv", filters: [{ name: "CSV Files", extensions: ["csv"] }] }]);
    expect(calls.written).toEqual([["/tmp/out/Quillora_x.csv", "a,b\r\n"]]);
    expect(toasts()).toEqual([{ kind: "success", title: "Exported", detail: "Quillora_x.csv" }]);
  });

  it("ignores a second call within two seconds, even a cancelled first one", async () => {
    calls.answer = null;
    expect(await saveCsvExport("a.csv", "")).toBe(false);
    expect(await saveCsvExport("a.csv", "")).toBe(false);
    expect(calls.dialog).toHaveLength(1);
    expect(toasts()).toEqual([]);
  });

  it("shows the write failure", async () => {
    calls.writeError = "Choose this file again with the file picker.";
    expect(await saveCsvExport("a.csv", "")).toBe(false);
    expect(toasts()).toEqual([{ kind: "error", title: "Export failed", detail: "Choose this file again with the file picker." }]);
  });
});
