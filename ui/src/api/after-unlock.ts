// The work the backend saved for the page or runs once after an unlock: the bills it entered
// on its own, a clock warning, and the automatic sync, backup and quote refresh.
import { invoke } from "../lib/command-client";

export const afterUnlockCalls = {
  takeAutoEnterResult: () => invoke("take_auto_enter_result"),
  takeForwardSkewWarning: () => invoke("take_forward_skew_warning"),
  autoSyncOnUnlock: () => invoke("auto_sync_on_unlock"),
  autoBackupOnUnlock: () => invoke("auto_backup_on_unlock"),
  autoRefreshQuotesOnUnlock: () => invoke("auto_refresh_quotes_on_unlock"),
};
