// Lets a picked payee fill a field without overwriting what the person typed.

/**
 * The suggested value when the field is empty or still holds exactly what the previous
 * auto-fill put there; otherwise the person's own value.
 */
export function autoFillValue<T>(current: T, emptyValue: T, lastFilled: T | undefined, suggested: T): T {
  if (current === emptyValue) return suggested;
  if (lastFilled !== undefined && current === lastFilled) return suggested;
  return current;
}
