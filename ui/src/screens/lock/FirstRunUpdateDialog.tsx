// First run with a newer version available: it installs before the user sets anything up.
import { useEffect, useRef } from "react";
import { showToast } from "../../lib/toast";
import { useFocusTrap } from "../../components/useFocusTrap";
import { errorMessage } from "../../lib/command-client";
import { writeStorage } from "../../lib/storage";
import { logFrontend } from "../../lib/log";
import { announceRestartNeeded, FIRST_RUN_ATTEMPTED_KEY } from "../../lib/updates";

export interface PendingFirstRunUpdate {
  version: string;
  install: () => Promise<void>;
}

/** Closes through onClose when the install fails, or returns without restarting the program. */
export function FirstRunUpdateDialog({ update, onClose }: { update: PendingFirstRunUpdate; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const started = useRef(false);
  useFocusTrap(box);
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
    <div className="theme-light-scope fixed inset-0 z-[1000] flex items-center justify-center bg-[var(--qv-overlay)] p-4">
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="first-run-update-title"
        className="w-full max-w-md rounded-[8px] bg-[var(--qv-bg-surface)] p-5 shadow-lg"
      >
        <h2 id="first-run-update-title" className="text-[16px] font-semibold text-[var(--qv-text-primary)]">
          Updating Quillora
        </h2>
        <p className="mt-2 text-[13px] text-[var(--qv-text-secondary)]">
          A newer version (v{update.version}) is available. Quillora is installing it now and will restart automatically
          before you get started.
        </p>
        <p className="mt-2 text-[12px] text-[var(--qv-text-tertiary)]">This usually takes under a minute.</p>
      </div>
    </div>
  );
}
