// Calendar dates as the page sends them: "YYYY-MM-DD" texts from 1900 to 2100, the span every
// date field of the page offers (so a year has four digits at most).

const DATE_MIN = "1900-01-01";
const DATE_MAX = "2100-12-31";
export const DATE_RANGE_TEXT = "Enter a date from 1900 to 2100";

const ISO = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Whether a text is a calendar date a date input can show. */
export function isValidIsoDate(text: string): boolean {
  const m = ISO.exec(text);
  if (!m) return false;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
  return day <= days;
}

/** A calendar date inside the span the page takes. */
export const isDateInRange = (text: string): boolean => isValidIsoDate(text) && text >= DATE_MIN && text <= DATE_MAX;

/** The attributes that keep a date input inside the span. */
export const dateBounds = { min: DATE_MIN, max: DATE_MAX } as const;

/** A "YYYY-MM-DD" text as a local date, or null when it names no real day. */
export function parseIso(iso: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getMonth() === Number(m[2]) - 1 ? d : null;
}
