// The main area's bars: a program update found, and a bank sync that failed or warned.
import { X } from "lucide-react";
import { useInstallUpdate } from "../api/updates";
import { Tooltip } from "../components/Tooltip";
import { showToast } from "../lib/toast";
import { errorMessage } from "../lib/command-client";
import type { SyncBanner } from "./afterUnlock";
import { logFrontend } from "../api/log";
import { announceRestartNeeded, type UpdateCheck } from "../lib/updates";
import { plural } from "../lib/format";

function Dismiss({ onClick, className }: { onClick: () => void; className: string }) {
  return (
    <Tooltip content="Dismiss">
      <button type="button" aria-label="Dismiss" onClick={onClick} className={`flex h-6 w-6 shrink-0 items-center justify-center rounded-[4px] ${className}`}>
        <X size={14} aria-hidden />
      </button>
    </Tooltip>
  );
}

export function UpdateBanner({
  update,
  onDismiss,
}: {
  update: Extract<UpdateCheck, { available: true }>;
  onDismiss: () => void;
}) {
  const installM = useInstallUpdate();
  const installing = installM.isPending;
  const install = () =>
    installM.mutateAsync(update).then(
      () => {
        announceRestartNeeded(update.version);
        onDismiss();
      },
      (e) => {
        const text = errorMessage(e);
        logFrontend("error", `Update install failed: ${text}`);
        showToast("Update failed", text, "error");
      },
    );
  return (
    <div data-testid="update-banner" className="flex shrink-0 items-center gap-3 border-b border-blue-200 bg-blue-50 px-4 py-2 text-[13px] text-blue-900">
      <span className="flex-1">Quillora v{update.version} is available.</span>
      <button
        type="button"
        disabled={installing}
        onClick={() => void install()}
        className="rounded-[5px] bg-blue-700 px-2.5 py-1 text-[12px] font-medium text-white hover:bg-blue-800 disabled:opacity-60"
      >
        {installing ? "Installing..." : "Update now"}
      </button>
      <Dismiss onClick={onDismiss} className="text-blue-800 hover:bg-blue-100" />
    </div>
  );
}


/** Title, colour and names of the bank-sync bar for a summary. */
function syncBannerText(banner: Extract<SyncBanner, { kind: "summary" }>): { title: string; red: boolean; names: string } {
  const attention = banner.warnings.filter((w) => w.warningCount >= 3);
  const red = banner.failed.length > 0 || attention.length > 0;
  let title: string;
  if (banner.failed.length > 0) {
    const n = banner.failed.length;
    title = `Bank sync: ${n} ${plural(n, "connection", "connections")} failed`;
  } else if (attention.length > 0) {
    const n = banner.warnings.length;
    title = `Bank sync: ${n} ${plural(n, "connection need", "connections need")} attention`;
  } else {
    const n = banner.warnings.length;
    title = `Bank sync: ${n} ${plural(n, "connection", "connections")} reported an upstream warning`;
  }
  const names = (banner.failed.length > 0 ? banner.failed : banner.warnings).map((c) => c.accountName).join(", ");
  return { title, red, names };
}

export function BankSyncBanner({
  banner,
  onDismiss,
  onViewConnections,
}: {
  banner: SyncBanner;
  onDismiss: () => void;
  onViewConnections: () => void;
}) {
  if (banner.kind === "not-run") {
    return (
      <div data-testid="sync-banner" className="flex shrink-0 items-start gap-3 border-b border-red-200 bg-red-50 px-4 py-2 text-[13px] text-red-900">
        <div className="min-w-0 flex-1">
          <div className="font-semibold">Bank sync didn't run</div>
          <div className="break-words text-[12px]">
            {banner.error} · check the log file at <span className="font-mono">app_data/logs/</span>
          </div>
        </div>
        <Dismiss onClick={onDismiss} className="text-red-800 hover:bg-red-100" />
      </div>
    );
  }
  const { title, red, names } = syncBannerText(banner);
  const tone = red ? "border-red-200 bg-red-50 text-red-900" : "border-amber-200 bg-amber-50 text-amber-900";
  return (
    <div data-testid="sync-banner" className={`flex shrink-0 items-start gap-3 border-b px-4 py-2 text-[13px] ${tone}`}>
      <div className="min-w-0 flex-1">
        <div className="font-semibold">{title}</div>
        <div className="text-[12px]">
          {names} ·{" "}
          <button type="button" className="underline" onClick={onViewConnections}>
            View connections
          </button>
        </div>
      </div>
      <Dismiss onClick={onDismiss} className={red ? "text-red-800 hover:bg-red-100" : "text-amber-800 hover:bg-amber-100"} />
    </div>
  );
}
