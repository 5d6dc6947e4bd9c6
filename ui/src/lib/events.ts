/** Dispatched on the window: while the main layout is shown, switches to Settings → General. */
export const OPEN_SETTINGS_EVENT = "quillora:open-settings";
/** Dispatched on the window after another ledger file was opened: the root starts afresh. */
export const DB_SWITCHED_EVENT = "quillora:db-switched";
