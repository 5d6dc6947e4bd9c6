// The first date field a page lays out costs the browser tens of milliseconds (it builds the
// locale's date format and the field's parts then); every later one costs about a millisecond.
// One hidden field laid out while the page is idle takes that cost out of the first screen that
// shows a date field, such as the register with its entry row.
let warmed = false;

function layOutOneDateField(): void {
  if (warmed || typeof document === "undefined" || !document.body) return;
  warmed = true;
  const field = document.createElement("input");
  field.type = "date";
  field.tabIndex = -1;
  field.setAttribute("aria-hidden", "true");
  field.style.cssText = "position:fixed;top:0;left:0;visibility:hidden;pointer-events:none";
  document.body.append(field);
  void field.offsetWidth; // the layout is the work being done ahead
  field.remove();
}

/** Lays out one hidden date field at the page's next idle moment, once per page. */
export function warmDateFieldWhenIdle(): void {
  if (warmed || typeof window === "undefined") return;
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(layOutOneDateField, { timeout: 1000 });
  else window.setTimeout(layOutOneDateField, 0);
}
