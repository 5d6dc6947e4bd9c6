import { describe, expect, it, vi } from "vitest";
import {
  dateFormatSample,
  formatDateAs,
  formatForLocale,
  getDateFormat,
  getStoredDateFormat,
  localeDateFormat,
  REGION_DATE_FORMATS,
  setDateFormat,
  subscribeDateFormat,
} from "./dateFormat";

describe("locale formats", () => {
  it.each([
    ["en-US", "MDY"],
    ["en-GB", "DMY"],
    ["de-DE", "DMY_DOT"],
    ["sv-SE", "YMD"],
    ["fr-CA", "DMY"],
    ["en-CA", "MDY"],
    ["es-419", "DMY"],
    ["zh-Hant-TW", "YMD"],
    ["de", "DMY_DOT"],
    ["en_us", "MDY"],
    ["ja-u-ca-japanese", "YMD"],
    ["en-u-gb", "MDY"],
    ["xx-YY", null],
    ["", null],
    ["xx", null],
  ])("%s → %s", (tag, fmt) => {
    expect(formatForLocale(tag)).toBe(fmt);
  });

  it("has the 76 region rows", () => {
    expect(Object.keys(REGION_DATE_FORMATS)).toHaveLength(76);
  });

  it("falls back to the preferred languages, then to MDY", () => {
    const spy = vi.spyOn(Intl, "DateTimeFormat").mockImplementation(function () {
      return { resolvedOptions: () => ({ locale: "xx-YY" }) } as unknown as Intl.DateTimeFormat;
    });
    const langs = vi.spyOn(navigator, "languages", "get").mockReturnValue(["de-AT"]);
    expect(localeDateFormat()).toBe("DMY_DOT");
    langs.mockReturnValue(["zz"]);
    vi.spyOn(navigator, "language", "get").mockReturnValue("zz");
    expect(localeDateFormat()).toBe("MDY");
    spy.mockImplementation(function () {
      throw new Error("no Intl");
    });
    expect(localeDateFormat()).toBe("MDY");
    vi.restoreAllMocks();
  });
});

describe("formatDateAs", () => {
  it.each([
    ["MDY", "8/15/2026"],
    ["DMY", "15/8/2026"],
    ["DMY_DOT", "15.08.2026"],
    ["YMD", "2026-08-15"],
  ] as const)("%s", (fmt, text) => {
    expect(formatDateAs("2026-08-15", fmt)).toBe(text);
    expect(dateFormatSample(fmt)).toBe(text);
  });

  it("returns incomplete texts unchanged", () => {
    for (const f of ["MDY", "DMY", "DMY_DOT", "YMD"] as const) {
      expect(formatDateAs("2026-08", f)).toBe("2026-08");
      expect(formatDateAs("", f)).toBe("");
      expect(formatDateAs("2026-xx-01", f)).toBe("2026-xx-01");
    }
    expect(formatDateAs("2026-8-5-extra", "DMY_DOT")).toBe("05.08.2026");
  });
});

describe("stored preference", () => {
  it("accepts only the four exact values", () => {
    localStorage.setItem("qr-dateformat", "dmy");
    expect(getStoredDateFormat()).toBeNull();
    localStorage.setItem("qr-dateformat", "DMY");
    expect(getStoredDateFormat()).toBe("DMY");
  });

  it("setDateFormat stores, removes and always notifies", () => {
    setDateFormat("YMD");
    expect(localStorage.getItem("qr-dateformat")).toBe("YMD");
    expect(getDateFormat()).toBe("YMD");
    setDateFormat(null);
    expect(localStorage.getItem("qr-dateformat")).toBeNull();
    expect(getDateFormat()).toBe(localeDateFormat());
    const cb = vi.fn();
    const un = subscribeDateFormat(cb);
    setDateFormat(null);
    expect(cb).toHaveBeenCalledOnce();
    un();
  });
});
