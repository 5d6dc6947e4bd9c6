// Settings → General: the ledger file, the recovery key, appearance and the date format.
import { AlertTriangle } from "lucide-react";
import { useRef, useState } from "react";
import { InfoTip } from "../../components/InfoTip";
import { showToast } from "../../lib/toast";
import { Tooltip } from "../../components/Tooltip";
import { useOpenLedgerFile } from "../../api/ledger";
import { useRecentFiles, useRemoveRecentFile } from "../../api/recent-files";
import { errorMessage, openFileDialog } from "../../lib/command-client";
import { runGuarded } from "../../lib/guard";
import { throughDialog } from "../../lib/typedPath";
import {
  DATE_FORMAT_LABELS,
  DATE_FORMATS,
  dateFormatSample,
  getStoredDateFormat,
  localeDateFormat,
  setDateFormat,
  useDateFormat,
  type DateFormat,
} from "../../lib/dateFormat";
import { setTheme, useTheme } from "../../lib/theme";
import { setZoomLevel, useZoom, ZOOM_LABELS, ZOOM_LEVELS, zoomLabel, zoomPreset } from "../../lib/zoom";
import { useAppStatus } from "../../api/app-status";
import { DB_SWITCHED_EVENT } from "../../lib/events";
import { RecoveryKeyPanel } from "../../components/RecoveryKey";
import { Button } from "../../components/ui/button";
import { inputClass } from "../../components/ui/field";
import { Panel } from "../../components/Panel";

const OPEN_PATH_PLACEHOLDER = "/home/you/Documents/Quillora.db";
const DB_FILTERS = [{ name: "Quillora Database", extensions: ["db"] }];

function DatabasePanel({ onLock }: { onLock: () => void }) {
  const status = useAppStatus();
  const recent = useRecentFiles();
  const [path, setPath] = useState("");
  const openFile = useOpenLedgerFile();
  const removeFile = useRemoveRecentFile();
  const openingRef = useRef(false);
  // The path a dialog last answered for the field: sent as it is; anything else typed goes
  // through the open dialog first.
  const picked = useRef<string | null>(null);
  const opening = openFile.isPending;
  const s = status.data;
  const busy = opening || removeFile.isPending;

  const open = (target: string) => {
    if (busy) return;
    return runGuarded(openingRef, async () => {
      try {
        await openFile.mutateAsync(target);
      } catch (e) {
        showToast("Failed to open file", errorMessage(e), "error");
        return;
      }
      showToast("File switched", "Enter the password for the selected file", "info");
      setPath("");
      window.dispatchEvent(new Event(DB_SWITCHED_EVENT));
    });
  };

  const remove = (target: string) =>
    removeFile.mutateAsync(target).catch((e) => {
      showToast("Failed to remove recent file", errorMessage(e), "error");
    });

  const browse = async () => {
    try {
      const chosen = await openFileDialog({ multiple: false, filters: DB_FILTERS });
      const first = Array.isArray(chosen) ? chosen[0] : chosen;
      if (first) {
        picked.current = first;
        setPath(first);
      }
    } catch (e) {
      showToast("Failed to open file", errorMessage(e), "error");
    }
  };

  const openTyped = async (typed: string) => {
    if (busy) return;
    let chosen: string | null;
    try {
      chosen = await throughDialog(typed, [picked.current], (at) =>
        openFileDialog({ multiple: false, filters: DB_FILTERS, defaultPath: at }),
      );
    } catch (e) {
      showToast("Failed to open file", errorMessage(e), "error");
      return;
    }
    if (chosen !== null) void open(chosen);
  };

  const entries = recent.data ?? [];
  return (
    <Panel title="Database" testId="settings-database">
      <div className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-[13px]">
        <span className="text-[var(--qv-text-secondary)]">Current file:</span>
        <span className="break-all font-mono text-[12px]" data-testid="current-file">
          {s ? s.dbPath : "…"}
        </span>
        <span className="text-[var(--qv-text-secondary)]">Status:</span>
        {s?.isUnlocked ? <span className="text-green-700">Unlocked</span> : <span className="text-amber-700">Locked</span>}
      </div>

      <h3 className="mt-4 text-[13px] font-medium">Open a different file</h3>
      <p className="mt-1 flex items-center gap-1 text-[12px] text-[var(--qv-text-secondary)]">
        Switch to another Quillora .db file. To open a backup from a .zip, extract it first and pick the .db file from inside it.
        <InfoTip
          label="About opening a different file"
          content="The current file will be locked, and you'll be prompted for the new file's password."
        />
      </p>
      <form
        className="mt-2 flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (path.trim() !== "") void openTyped(path.trim());
        }}
      >
        <input
          aria-label="Path of the file to open"
          className={`${inputClass} min-w-0 flex-1 font-mono`}
          placeholder={OPEN_PATH_PLACEHOLDER}
          value={path}
          spellCheck={false}
          onChange={(e) => setPath(e.target.value)}
        />
        <Button variant="secondary" onClick={() => void browse()}>
          Browse...
        </Button>
        <Button type="submit" variant="secondary" disabled={path.trim() === "" || opening}>
          Open
        </Button>
      </form>

      <h3 className="mt-4 text-[13px] font-medium">Recent files</h3>
      {entries.length === 0 ? (
        <p className="mt-1 text-[12px] text-[var(--qv-text-tertiary)]">No recent files yet. Files appear here after you unlock them.</p>
      ) : (
        <ul className="mt-1 flex flex-col" data-testid="settings-recent-files">
          {entries.map((f) => {
            const current = f.isActive === true;
            const canOpen = !!s?.dbPath && !current && f.exists;
            const removeTip = !s ? "Checking which file is active..." : current ? "Can't remove the active file" : "Remove from list";
            return (
              <li key={f.path} title={f.path} className="group flex items-center gap-2 rounded-[6px] px-2 py-1.5 hover:bg-[var(--qv-bg-sunken)]">
                {!f.exists ? <AlertTriangle size={13} aria-label="File not found" className="shrink-0 text-amber-600" /> : null}
                <div className="min-w-0 flex-1">
                  <div className="truncate font-mono text-[12px]">{f.path}</div>
                  <div className="text-[11px] text-[var(--qv-text-tertiary)]">
                    {current ? "Currently selected" : f.exists ? `Last opened ${f.lastOpened.slice(0, 10)}` : "File not found"}
                  </div>
                </div>
                <div className="flex gap-1 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
                  {canOpen ? (
                    <Button variant="secondary" disabled={busy} onClick={() => void open(f.path)}>
                      Open
                    </Button>
                  ) : null}
                  <Tooltip content={removeTip}>
                    <Button
                      variant="secondary"
                      disabled={busy || !s || current}
                      onClick={() => void remove(f.path)}
                    >
                      Remove
                    </Button>
                  </Tooltip>
                </div>
              </li>
            );
          })}
        </ul>
      )}

      <Button variant="secondary" className="mt-4" disabled={!s?.isUnlocked} onClick={onLock}>
        Lock Database Now
      </Button>
    </Panel>
  );
}

function AppearancePanel() {
  const theme = useTheme();
  const zoom = useZoom();
  const preset = zoomPreset(zoom);
  return (
    <Panel title="Appearance">
      <label className="flex items-start gap-2 text-[13px]">
        <input
          type="checkbox"
          className="mt-0.5"
          checked={theme === "dark"}
          onChange={(e) => setTheme(e.target.checked ? "dark" : "light")}
        />
        <span>
          <span className="font-medium">Dark mode</span>
          <span className="block text-[12px] text-[var(--qv-text-secondary)]">
            Use the dark color theme. Quillora stays light unless you turn this on, and remembers your choice on this computer.
          </span>
        </span>
      </label>
      <div className="mt-4 flex flex-wrap items-center justify-between gap-3">
        <div>
          <div className="flex items-center gap-1 text-[13px] font-medium">
            Text size
            <InfoTip
              label="About text size"
              content="Sizes other than Standard can wrap text and tighten columns. Your data is not affected and you can switch back at any time. Ctrl and Plus or Ctrl and Minus also change the size. To be sure of Standard, choose it here."
            />
          </div>
          <div className="text-[12px] text-[var(--qv-text-secondary)]">Makes everything in Quillora larger or smaller</div>
        </div>
        <select
          aria-label="Text size"
          className={inputClass}
          value={preset === null ? "custom" : String(preset)}
          onChange={(e) => {
            if (e.target.value !== "custom") setZoomLevel(Number(e.target.value));
          }}
        >
          {preset === null ? <option value="custom">{zoomLabel(zoom)}</option> : null}
          {ZOOM_LEVELS.map((z) => (
            <option key={z} value={String(z)}>
              {ZOOM_LABELS[z]}
            </option>
          ))}
        </select>
      </div>
    </Panel>
  );
}

function DateFormatPanel() {
  useDateFormat();
  const stored = getStoredDateFormat();
  return (
    <Panel title="Date format">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex items-center gap-1 text-[13px]">
          How dates are displayed
          <InfoTip
            label="About date format"
            content="Automatic follows your system's regional format setting. If it does not match the format you expect, pick one below and Quillora will use it everywhere."
          />
        </div>
        <select
          aria-label="Date format"
          className={inputClass}
          value={stored ?? "auto"}
          onChange={(e) => setDateFormat(e.target.value === "auto" ? null : (e.target.value as DateFormat))}
        >
          <option value="auto">Automatic ({dateFormatSample(localeDateFormat())})</option>
          {DATE_FORMATS.map((f) => (
            <option key={f} value={f}>
              {DATE_FORMAT_LABELS[f]} ({dateFormatSample(f)})
            </option>
          ))}
        </select>
      </div>
      <p className="mt-2 text-[12px] text-[var(--qv-text-secondary)]">
        This only changes how dates are shown, never how they are stored. If you pick a format that disagrees with your
        computer's own settings, the calendar picker will still show dates in your computer's format while the rest of Quillora
        shows them in the format chosen here.
      </p>
    </Panel>
  );
}

export function GeneralTab({ onLock }: { onLock: () => void }) {
  const status = useAppStatus();
  const state = status.data?.recoveryKeyState;
  return (
    <>
      <DatabasePanel onLock={onLock} />
      {state ? (
        <Panel title="Recovery key" testId="settings-recovery-key">
          <RecoveryKeyPanel state={state} />
        </Panel>
      ) : null}
      <AppearancePanel />
      <DateFormatPanel />
    </>
  );
}
