// The date-format preference ("qr-dateformat"; absent = from the locale).
import { readStorage, writeStorage } from "./storage";
import { createStore } from "./store";

export type DateFormat = "MDY" | "DMY" | "DMY_DOT" | "YMD";
export const DATE_FORMATS: readonly DateFormat[] = ["MDY", "DMY", "DMY_DOT", "YMD"];
export const DATE_FORMAT_LABELS: Record<DateFormat, string> = {
  MDY: "Month/Day/Year",
  DMY: "Day/Month/Year",
  DMY_DOT: "Day.Month.Year",
  YMD: "Year-Month-Day (ISO)",
};

const KEY = "qr-dateformat";
const SAMPLE = "2026-08-15";

function regions(format: DateFormat, list: string): [string, DateFormat][] {
  return list.split(" ").map((r) => [r, format]);
}

export const REGION_DATE_FORMATS: Record<string, DateFormat> = Object.fromEntries([
  ...regions("MDY", "us ca ph"),
  ...regions(
    "DMY",
    "gb ie au nz in za fr es it pt gr mx br ar cl co pe ve ec bo py uy cr pa gt hn sv ni do nl be lu id th vn my sg hk pk ng ke il ae sa eg 419",
  ),
  ...regions("DMY_DOT", "at de ch cz dk fi no pl ro ru sk si tr bg ee lv hr rs ua is"),
  ...regions("YMD", "se cn jp kr hu lt tw"),
]);

const LANGUAGE_DEFAULT_REGIONS: Record<string, string> = {
  en: "us",
  de: "de",
  fr: "fr",
  es: "es",
  it: "it",
  pt: "pt",
  ru: "ru",
  ja: "jp",
  zh: "cn",
  ko: "kr",
};

/** The format a locale tag yields, or null. */
export function formatForLocale(tag: string): DateFormat | null {
  const t = tag.trim().toLowerCase().replace(/_/g, "-");
  if (t === "") return null;
  const parts = t.split("-").filter((p) => p !== "");
  const language = parts[0];
  let region: string | undefined;
  for (const p of parts.slice(1)) {
    if (p === "u" || p === "x" || p === "t") break;
    if (/^[a-z]{2}$/.test(p) || /^[0-9]{3}$/.test(p)) {
      region = p;
      break;
    }
  }
  if (region === undefined) region = LANGUAGE_DEFAULT_REGIONS[language];
  if (language === "fr" && region === "ca") return "DMY";
  if (region === undefined) return null;
  return REGION_DATE_FORMATS[region] ?? null;
}

export function localeDateFormat(): DateFormat {
  try {
    const resolved = new Intl.DateTimeFormat().resolvedOptions().locale;
    const a = formatForLocale(resolved);
    if (a) return a;
    const nav = window.navigator;
    const first = (nav.languages && nav.languages[0]) || nav.language;
    const b = first ? formatForLocale(first) : null;
    return b ?? "MDY";
  } catch {
    return "MDY";
  }
}

const store = createStore<DateFormat>("MDY");

export function getStoredDateFormat(): DateFormat | null {
  const v = readStorage(KEY);
  return v !== null && (DATE_FORMATS as readonly string[]).includes(v) ? (v as DateFormat) : null;
}

export function initDateFormat(): void {
  store.set(getStoredDateFormat() ?? localeDateFormat());
}

export function getDateFormat(): DateFormat {
  return store.get();
}

export function useDateFormat(): DateFormat {
  return store.use();
}

/** Stores a choice (null = automatic) and notifies every subscriber, changed or not. */
export function setDateFormat(choice: DateFormat | null): void {
  writeStorage(KEY, choice);
  const effective = choice ?? localeDateFormat();
  if (effective !== store.get()) store.set(effective);
  store.notify();
}

export function formatDateAs(text: string, format: DateFormat): string {
  const [y, m, d] = text.split("-");
  if (!y || !m || !d) return text;
  const mm = /^\d+/.exec(m);
  const dd = /^\d+/.exec(d);
  if (!mm || !dd) return text;
  const month = parseInt(mm[0], 10);
  const day = parseInt(dd[0], 10);
  const two = (n: number) => String(n).padStart(2, "0");
  switch (format) {
    case "MDY":
      return `${month}/${day}/${y}`;
    case "DMY":
      return `${day}/${month}/${y}`;
    case "DMY_DOT":
      return `${two(day)}.${two(month)}.${y}`;
    case "YMD":
      return `${y}-${two(month)}-${two(day)}`;
  }
}

export function dateFormatSample(format: DateFormat): string {
  return formatDateAs(SAMPLE, format);
}

export function subscribeDateFormat(cb: () => void): () => void {
  return store.subscribe(cb);
}
