// A category's stable colour: every subcategory shares its top-level category's hue.

export interface CategoryColor {
  bar: string;
  dot: string;
}

export const CATEGORY_PALETTE = [
  "blue",
  "emerald",
  "amber",
  "violet",
  "rose",
  "cyan",
  "orange",
  "teal",
  "indigo",
  "lime",
  "fuchsia",
  "sky",
] as const;

const NEUTRAL: CategoryColor = { bar: "--qv-cat-neutral-bar", dot: "--qv-cat-neutral-dot" };

/** The pair of theme token names (bar, dot) for a category name or full path. */
export function categoryColor(name: string | null | undefined): CategoryColor {
  if (!name) return NEUTRAL;
  const top = name.split(":")[0].trim();
  if (top === "" || top.toLowerCase() === "uncategorized") return NEUTRAL;
  let h = 0;
  const lower = top.toLowerCase();
  for (let i = 0; i < lower.length; i++) h = (Math.imul(h, 31) + lower.charCodeAt(i)) >>> 0;
  const hue = CATEGORY_PALETTE[h % CATEGORY_PALETTE.length];
  return { bar: `--qv-cat-${hue}-bar`, dot: `--qv-cat-${hue}-dot` };
}
