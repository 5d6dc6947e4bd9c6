// First run with a newer version available: it installs before the user sets anything up.
import { useEffect, useRef } from "react";
import { showToast } from "../../lib/toast";
import { Dialog } from "../../components/ui/dialog";
import { errorMessage } from "../../lib/command-client";
import { writeStorage } from "../../lib/storage";
import { logFrontend } from "../../api/log";
import { announceRestartNeeded, FIRST_RUN_ATTEMPTED_KEY } from "../../lib/updates";

export interface PendingFirstRunUpdate {
  version: string;
  install: () => Promise<void>;
}

/** Closes through onClose when the install fails, or returns without restarting the program. */
export function FirstRunUpdateDialog({ update, onClose }: { update: PendingFirstRunUpdate; onClose: () => void }) {
  const started = useRef(false);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    writeStorage(FIRST_RUN_ATTEMPTED_KEY, update.version);
    update
      .install()
      .then(() => {
        announceRestartNeeded(update.version);
        onCloseRef.current();
      })
      .catch((e) => {
        const text = errorMessage(e);
        logFrontend("error", `First-run forced update to v${update.version} failed`, text);
        showToast("Update couldn't be installed", text, "error", 10000);
        onCloseRef.current();
      });
  }, [update]);

  return (
    <Dialog title="Updating Quillora" lightTheme>
      <p className="text-[13px] text-[var(--qv-text-secondary)]">
        A newer version (v{update.version}) is available. Quillora is installing it now and will restart automatically before
        you get started.
      </p>
      <p className="mt-2 text-[12px] text-[var(--qv-text-tertiary)]">This usually takes under a minute.</p>
    </Dialog>
  );
}
