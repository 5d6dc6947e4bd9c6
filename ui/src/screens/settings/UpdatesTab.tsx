// Settings → Updates: the running version and up to five manual checks a day.
import { Loader2 } from "lucide-react";
import { useRef, useState } from "react";
import { useCheckForUpdate, useInstallUpdate, type AvailableUpdate } from "../../api/updates";
import { errorMessage } from "../../lib/command-client";
import { runGuarded } from "../../lib/guard";
import { logFrontend } from "../../api/log";
import {
  announceRestartNeeded,
  canCheckManually,
  countManualCheck,
  lastCheckedText,
  manualChecksRemaining,
} from "../../lib/updates";
import { APP_VERSION } from "../../version";
import { Button } from "../../components/ui/button";
import { Panel } from "../../components/Panel";

type Result =
  | { kind: "none" }
  | { kind: "current" }
  | { kind: "available"; update: AvailableUpdate }
  | { kind: "error"; message: string };

export function UpdatesTab() {
  const checkM = useCheckForUpdate();
  const installM = useInstallUpdate();
  const checkingRef = useRef(false);
  const checking = checkM.isPending;
  const installing = installM.isPending;
  const [result, setResult] = useState<Result>({ kind: "none" });
  const [, setTick] = useState(0);
  const allowed = canCheckManually();
  const remaining = manualChecksRemaining();

  const check = () => {
    if (!canCheckManually() || checking) return;
    return runGuarded(checkingRef, async () => {
      countManualCheck();
      await checkM.mutateAsync().then(
        (u) => setResult(u.available ? { kind: "available", update: u } : { kind: "current" }),
        (e) => setResult({ kind: "error", message: errorMessage(e) }),
      );
      setTick((t) => t + 1);
    });
  };

  const install = (u: AvailableUpdate) =>
    installM.mutateAsync(u).then(
      () => {
        announceRestartNeeded(u.version);
        setResult({ kind: "none" });
      },
      (e) => {
        const text = errorMessage(e);
        logFrontend("error", `Update install failed: ${text}`);
        setResult({ kind: "error", message: `Install failed: ${text}` });
      },
    );

  return (
    <Panel title="Updates" testId="settings-updates">
      <p className="text-[13px]">
        <span className="text-[var(--qv-text-secondary)]">Current version:</span> v{APP_VERSION}
      </p>
      <div className="mt-3 flex items-center gap-3">
        <Button variant="primary" disabled={checking || !allowed} onClick={() => void check()}>
          {checking ? <Loader2 size={13} className="animate-spin" aria-hidden /> : null}
          {checking ? "Checking..." : "Check for Updates"}
        </Button>
        {!allowed ? (
          <span className="text-[12px] text-[var(--qv-text-secondary)]">Check limit reached for today</span>
        ) : !checking ? (
          <span className="text-[12px] text-[var(--qv-text-secondary)]">
            {remaining} {remaining === 1 ? "check" : "checks"} remaining today
          </span>
        ) : null}
      </div>
      <div className="mt-3" data-testid="update-result">
        {result.kind === "current" ? <p className="text-[13px] text-green-700">You're up to date (v{APP_VERSION})</p> : null}
        {result.kind === "available" ? (
          <div className="flex items-center gap-3 text-[13px]">
            <span>Quillora v{result.update.version} is available.</span>
            <Button variant="primary" disabled={installing} onClick={() => void install(result.update)}>
              {installing ? "Installing..." : "Download and Install"}
            </Button>
          </div>
        ) : null}
        {result.kind === "error" ? (
          <div role="alert" className="rounded-[6px] border border-red-300 bg-red-50 px-3 py-2 text-[13px] text-red-800">
            Update check failed: {result.message}
          </div>
        ) : null}
      </div>
      <p className="mt-3 text-[12px] text-[var(--qv-text-secondary)]">Last checked: {lastCheckedText()}</p>
    </Panel>
  );
}
