// Stepping keys of the date and check-number inputs.

function daysIn(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function parseIso(text: string): { y: number; m: number; d: number } | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const y = Number(m[1]);
  const mo = Number(m[2]);
  const d = Number(m[3]);
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo)) return null;
  return { y, m: mo, d };
}

const pad = (n: number, w: number) => String(n).padStart(w, "0");

/** The date one day forward or back, or null when the text is not a valid date (or the step leaves the range). */
export function stepDate(text: string, delta: 1 | -1): string | null {
  const p = parseIso(text);
  if (!p) return null;
  let { y, m, d } = p;
  d += delta;
  if (d < 1) {
    m -= 1;
    if (m < 1) {
      m = 12;
      y -= 1;
    }
    d = y >= 1 ? daysIn(y, m) : 1;
  } else if (d > daysIn(y, m)) {
    d = 1;
    m += 1;
    if (m > 12) {
      m = 1;
      y += 1;
    }
  }
  const out = `${pad(y, 4)}-${pad(m, 2)}-${pad(d, 2)}`;
  return parseIso(out) ? out : null;
}

/** "+" or "-" with no Ctrl, Meta or Alt: the date step of a key, else null. */
export function dateKeyDelta(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">): 1 | -1 | null {
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  if (e.key === "+") return 1;
  if (e.key === "-") return -1;
  return null;
}

/** The check-number step of a key: "+"/"-" without Ctrl/Meta/Alt, arrows with no modifier. */
export function checkKeyDelta(
  e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">,
): 1 | -1 | null {
  if (!e.ctrlKey && !e.metaKey && !e.altKey) {
    if (e.key === "+") return 1;
    if (e.key === "-") return -1;
  }
  if (!e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey) {
    if (e.key === "ArrowUp") return 1;
    if (e.key === "ArrowDown") return -1;
  }
  return null;
}

export type CheckStep = { kind: "set"; text: string } | { kind: "next" } | { kind: "none" };

/** 1–15 digits step with their width kept (never below 1); empty asks for the next number. */
export function stepCheck(text: string, delta: 1 | -1): CheckStep {
  const t = text.trim();
  if (t === "") return { kind: "next" };
  if (!/^\d{1,15}$/.test(t)) return { kind: "none" };
  const next = Math.max(1, Number(t) + delta);
  return { kind: "set", text: String(next).padStart(t.length, "0") };
}
