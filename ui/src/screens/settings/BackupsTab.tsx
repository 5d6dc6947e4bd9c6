// Settings → Backups: automatic backups and their retention, the backup folder, and the list.
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { InfoTip } from "../../components/InfoTip";
import { focusSoon } from "../../components/useFocusReturn";
import { showToast } from "../../lib/toast";
import { errorMessage, openFileDialog } from "../../lib/command-client";
import { useAppStatus } from "../../api/app-status";
import { throughDialog } from "../../lib/typedPath";
import { useBackups, useCreateBackup, useSetBackupDir, useUpdateAutoBackupSettings } from "./api/backups";
import { formatBackupSize, retentionToSend } from "./backupFormat";
import { Button } from "../../components/ui/button";
import { inputClass } from "../../components/ui/field";
import { Panel } from "../../components/Panel";

const BACKUP_DIR_PLACEHOLDER = "e.g. /home/you/Documents/Quillora Backups";

export function BackupsTab() {
  const status = useAppStatus();
  const backups = useBackups();
  const [enabled, setEnabled] = useState(true);
  const [retention, setRetention] = useState("14");
  const [dir, setDir] = useState("");
  const updateSettings = useUpdateAutoBackupSettings();
  const setBackupDir = useSetBackupDir();
  const createBackup = useCreateBackup();
  const savingSettings = updateSettings.isPending;
  const savingDir = setBackupDir.isPending;
  const creating = createBackup.isPending;
  const filled = useRef(false);
  // The folder the picker last answered for the field: sent as it is; a typed one goes
  // through the folder picker first.
  const picked = useRef<string | null>(null);
  // Each button is disabled while its write runs, which drops focus to the page; once the write
  // ends focus comes back to the button, or to the folder field the saved folder emptied. Focus
  // can still sit on the disabled button when the write ends, so that counts as dropped too.
  const settingsButton = useRef<HTMLButtonElement>(null);
  const dirField = useRef<HTMLInputElement>(null);
  const dirButton = useRef<HTMLButtonElement>(null);
  const createButton = useRef<HTMLButtonElement>(null);
  const refocus = (el: { current: HTMLElement | null }) => focusSoon(() => el.current, true);

  // The form takes the first status that arrives; later reloads leave the user's edits alone.
  useEffect(() => {
    const s = status.data;
    if (!s || filled.current) return;
    filled.current = true;
    setEnabled(s.autoBackupEnabled !== false);
    setRetention(String(s.backupRetention ?? 14));
  }, [status.data]);

  const saveSettings = () =>
    updateSettings
      .mutateAsync({ enabled, retention: retentionToSend(retention) })
      .then(
        () => showToast("Auto-backup settings saved", undefined, "success"),
        (e) => showToast("Failed to save backup settings", errorMessage(e), "error"),
      )
      .finally(() => refocus(settingsButton));

  const saveDir = async () => {
    let chosen: string | null;
    try {
      chosen = await throughDialog(dir, [picked.current], (at) => openFileDialog({ directory: true, multiple: false, defaultPath: at }));
    } catch (e) {
      showToast("Failed to set backup directory", errorMessage(e), "error");
      return;
    }
    if (chosen === null) return;
    await setBackupDir.mutateAsync(chosen).then(
      () => {
        showToast("Backup directory saved", undefined, "success");
        setDir("");
        refocus(dirField);
      },
      (e) => {
        showToast("Failed to set backup directory", errorMessage(e), "error");
        refocus(dirButton);
      },
    );
  };

  const browse = async () => {
    try {
      const chosen = await openFileDialog({ directory: true, multiple: false });
      const first = Array.isArray(chosen) ? chosen[0] : chosen;
      if (first) {
        picked.current = first;
        setDir(first);
      }
    } catch (e) {
      showToast("Failed to set backup directory", errorMessage(e), "error");
    }
  };

  const create = () =>
    createBackup
      .mutateAsync()
      .then(
        (info) => showToast("Backup created", info?.fileName, "success"),
        (e) => showToast("Backup failed", errorMessage(e), "error"),
      )
      .finally(() => refocus(createButton));

  const list = backups.data ?? [];
  const current = status.data?.backupDir ?? null;
  return (
    <Panel title="Backups" testId="settings-backups">
      <div className="rounded-[6px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sunken)] p-3">
        <label className="flex items-center gap-2 text-[13px]">
          <input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} />
          Auto-backup on unlock (when latest backup is older than 24h)
        </label>
        <div className="mt-2 flex flex-wrap items-center gap-2 text-[13px]">
          <span>Keep last</span>
          <input
            aria-label="Backups to keep"
            type="number"
            min={1}
            className={`${inputClass} w-20`}
            value={retention}
            onChange={(e) => setRetention(e.target.value)}
          />
          <span>backups (older ones are deleted)</span>
          <Button ref={settingsButton} variant="primary" disabled={savingSettings} onClick={() => void saveSettings()}>
            Save
          </Button>
        </div>
      </div>
      <p className="mt-2 flex items-center gap-1 text-[12px] text-[var(--qv-text-secondary)]">
        Keeping your own copy? Copy the whole folder it sits in, not just one file out of it.
        <InfoTip
          label="About backups"
          content={
            'Backups default to a "backups" folder next to your data file. Set a custom location below if you prefer. They run at most once per 24h on app unlock.'
          }
        />
      </p>

      <h3 className="mt-4 text-[13px] font-medium">Backup directory</h3>
      <div className="mt-1 flex gap-2">
        <input
          ref={dirField}
          aria-label="Backup directory"
          className={`${inputClass} min-w-0 flex-1 font-mono`}
          placeholder={current ?? BACKUP_DIR_PLACEHOLDER}
          value={dir}
          spellCheck={false}
          onChange={(e) => setDir(e.target.value)}
        />
        <Button variant="secondary" onClick={() => void browse()}>
          Browse...
        </Button>
        <Button ref={dirButton} variant="secondary" disabled={dir === "" || savingDir} onClick={() => void saveDir()}>
          Save
        </Button>
      </div>
      {current ? (
        <p className="mt-1 text-[12px] text-[var(--qv-text-secondary)]" data-testid="backup-dir-current">
          Current: <span className="font-mono">{current}</span>
        </p>
      ) : null}

      <div className="mt-4 flex items-center justify-between">
        <span className="text-[13px]" data-testid="backup-count">
          {list.length} {list.length === 1 ? "backup" : "backups"}
        </span>
        <Button ref={createButton} variant="primary" disabled={creating} onClick={() => void create()}>
          {creating ? <Loader2 size={13} className="animate-spin" aria-hidden /> : null}
          Create Backup Now
        </Button>
      </div>
      {list.length > 0 ? (
        <table className="mt-2 w-full text-left text-[12px]">
          <thead className="text-[var(--qv-text-tertiary)]">
            <tr>
              <th className="py-1 font-medium">File</th>
              <th className="py-1 font-medium">Modified</th>
              <th className="py-1 text-right font-medium">Size</th>
            </tr>
          </thead>
          <tbody>
            {list.map((b) => (
              <tr key={b.fullPath} className="border-t border-[var(--qv-border-subtle)]">
                <td className="py-1 font-mono">{b.fileName}</td>
                <td className="py-1">{b.modified}</td>
                <td className="py-1 text-right tabular-nums">{formatBackupSize(b.sizeBytes)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
    </Panel>
  );
}
