// The lock screen: unlocking the configured ledger (with the password or the recovery key),
// switching to another file, and, for a new ledger, the first-run form.
import { AlertTriangle, X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { showToast } from "../../lib/toast";
import { Tooltip } from "../../components/Tooltip";
import { Button } from "../../components/ui/button";
import { PasswordField } from "../../components/PasswordField";
import { Field, inputClass } from "../../components/ui/field";
import { useRecentFiles, useRemoveRecentFile } from "../../api/recent-files";
import { errorMessage, openFileDialog, saveFileDialog } from "../../lib/command-client";
import { formatDate } from "../../lib/format";
import { throughDialog } from "../../lib/typedPath";
import { ErrorBox } from "../../components/ErrorBox";
import {
  Card,
  DB_FILTER,
  FieldHint,
  useStillWorking,
  WordMark,
} from "./common";

const RECENT_PATH_PLACEHOLDER = "/home/you/Documents/Quillora.db";

export interface LockScreenProps {
  isNew: boolean;
  dbPath: string;
  suggestedNewDbPath: string;
  onSubmit: (password: string, isNew: boolean, location: string) => void | Promise<void>;
  onSwitchFile: (path: string) => void | Promise<void>;
  recoveryAvailable: boolean;
  onRecoveryUnlock: (key: string) => void | Promise<void>;
  submitting: boolean;
  switching: boolean;
  error: string | null;
}

function firstPath(chosen: string | string[] | null): string | null {
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen;
}

export function LockScreen(props: LockScreenProps) {
  const { isNew, dbPath, suggestedNewDbPath, submitting, switching, error, recoveryAvailable } = props;
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [location, setLocation] = useState(suggestedNewDbPath);
  const [createMode, setCreateMode] = useState(false);
  const [pathPanel, setPathPanel] = useState(false);
  const [pathInput, setPathInput] = useState("");
  // What a dialog last answered for each path field: sent as it is, anything else typed
  // goes through the dialog first.
  const pickedLocation = useRef<string | null>(null);
  const pickedPath = useRef<string | null>(null);
  const [recoveryOpen, setRecoveryOpen] = useState(false);
  const [recoveryKey, setRecoveryKey] = useState("");
  const passwordRef = useRef<HTMLInputElement>(null);
  const slow = useStillWorking(submitting);

  // The location follows the suggestion when that changes.
  const lastSuggested = useRef(suggestedNewDbPath);
  useEffect(() => {
    if (lastSuggested.current !== suggestedNewDbPath) {
      lastSuggested.current = suggestedNewDbPath;
      setLocation(suggestedNewDbPath);
    }
  }, [suggestedNewDbPath]);

  const creating = isNew || createMode;
  useEffect(() => {
    passwordRef.current?.focus();
  }, [creating]);

  const busy = submitting || switching;
  const canCreate = password.length >= 6 && confirm === password && !busy;
  const canUnlock = password.length >= 6 && !busy;

  // The new ledger's place: blank or the suggestion go as they are; a typed one through the save dialog.
  const confirmedLocation = async (): Promise<string | null> => {
    const typed = location.trim();
    if (typed === "") return location;
    const chosen = await throughDialog(typed, [suggestedNewDbPath, pickedLocation.current], (at) =>
      saveFileDialog({ defaultPath: at, filters: DB_FILTER }),
    );
    if (chosen !== null) {
      pickedLocation.current = chosen;
      if (chosen !== location) setLocation(chosen);
    }
    return chosen;
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (creating ? !canCreate : !canUnlock) return;
    let at = location;
    if (creating) {
      try {
        const chosen = await confirmedLocation();
        if (chosen === null) return;
        at = chosen;
      } catch (err) {
        showToast("Failed to open file", errorMessage(err), "error");
        return;
      }
    }
    void props.onSubmit(password, creating, at);
  };

  const browseNew = async () => {
    try {
      const chosen = await saveFileDialog({ defaultPath: "Quillora.db", filters: DB_FILTER });
      if (chosen) {
        pickedLocation.current = chosen;
        setLocation(chosen);
      }
    } catch (e) {
      showToast("Failed to open file", errorMessage(e), "error");
    }
  };

  const openExisting = async () => {
    try {
      const chosen = firstPath(await openFileDialog({ multiple: false, filters: DB_FILTER }));
      if (chosen) void props.onSwitchFile(chosen);
    } catch (e) {
      showToast("Failed to open file", errorMessage(e), "error");
    }
  };

  const browseExisting = async () => {
    try {
      const chosen = firstPath(await openFileDialog({ multiple: false, filters: DB_FILTER }));
      if (chosen) {
        pickedPath.current = chosen;
        setPathInput(chosen);
      }
    } catch (e) {
      showToast("Failed to open file", errorMessage(e), "error");
    }
  };

  const openTypedPath = async () => {
    const typed = pathInput.trim();
    if (typed === "" || busy) return;
    let chosen: string | null;
    try {
      chosen = await throughDialog(typed, [pickedPath.current], (at) =>
        openFileDialog({ multiple: false, filters: DB_FILTER, defaultPath: at }),
      );
    } catch (e) {
      showToast("Failed to open file", errorMessage(e), "error");
      return;
    }
    if (chosen === null) return;
    setPathInput("");
    setPathPanel(false);
    void props.onSwitchFile(chosen);
  };

  const progress = (idle: string, working: string) => (submitting ? (slow ? "Still working..." : working) : idle);

  const header = (subtitle: string) => (
    <div className="mb-4 flex flex-col items-center text-center">
      <img src="/quillora-logo.png" alt="Quillora" className="mb-2 h-14 w-14" />
      <WordMark className="text-[22px] text-[var(--qv-text-primary)]" />
      <p className="mt-1 text-[14px] text-[var(--qv-text-secondary)]">{subtitle}</p>
    </div>
  );

  if (creating) {
    const shownPath = location.trim() === "" ? suggestedNewDbPath : location;
    return (
      <main
        data-testid={isNew ? "first-run" : "create-new"}
        className="theme-light-scope flex flex-1 flex-col items-center justify-center gap-4 overflow-y-auto bg-[var(--qv-bg-app)] p-6"
      >
        <Card>
          {header("Create your master password")}
          <div className="mb-4 rounded-[6px] border border-amber-300 bg-amber-50 px-3 py-2 text-[12px] text-amber-900">
            <strong>Important:</strong> This password protects all your financial data. There is no way to recover it if
            lost. Write it down somewhere safe.
          </div>
          <form onSubmit={(e) => void submit(e)} noValidate>
            <Field label="Database location" htmlFor="lock-location">
              <div className="flex gap-2">
                <input
                  id="lock-location"
                  className={`${inputClass} w-full`}
                  value={location}
                  placeholder={suggestedNewDbPath}
                  onChange={(e) => setLocation(e.target.value)}
                  spellCheck={false}
                />
                <Button variant="secondary" onClick={() => void browseNew()} disabled={busy}>
                  Browse...
                </Button>
              </div>
            </Field>
            <FieldHint tone="muted">
              Tip: paste a path under your Google Drive / OneDrive folder and the whole folder gets backed up automatically.
              Parent folders will be created if they don't exist.
            </FieldHint>
            <PasswordField
              id="lock-password"
              label="Password"
              className="mt-3"
              inputRef={passwordRef}
              autoComplete="new-password"
              value={password}
              onChange={setPassword}
            />
            {password.length >= 1 && password.length <= 5 ? <FieldHint>Password must be at least 6 characters</FieldHint> : null}
            <PasswordField id="lock-confirm" label="Confirm Password" className="mt-3" autoComplete="new-password" value={confirm} onChange={setConfirm} />
            {confirm !== "" && confirm !== password ? <FieldHint>Passwords do not match</FieldHint> : null}
            <ErrorBox text={error} />
            <Button type="submit" variant="primary" size="lg" block className="mt-4" disabled={!canCreate}>
              {progress("Create Database", "Creating...")}
            </Button>
          </form>
          {createMode && !isNew ? (
            <div className="mt-3 text-center">
              <Button
                variant="link"
                onClick={() => {
                  setCreateMode(false);
                  setPassword("");
                  setConfirm("");
                }}
              >
                Cancel
              </Button>
            </div>
          ) : null}
          {isNew ? (
            <div className="mt-3 text-center">
              <Button variant="link" disabled={busy} onClick={() => void openExisting()}>
                Already have a database? Open an existing file...
              </Button>
            </div>
          ) : null}
          <p className="mt-4 truncate text-center font-mono text-[11px] text-[var(--qv-text-tertiary)]" title={shownPath}>
            {shownPath}
          </p>
        </Card>
      </main>
    );
  }

  return (
    <main
      data-testid="unlock"
      className="theme-light-scope flex flex-1 flex-col items-center justify-center gap-4 overflow-y-auto bg-[var(--qv-bg-app)] p-6"
    >
      <Card>
        {header("Enter your master password")}
        <form onSubmit={(e) => void submit(e)} noValidate>
          <PasswordField id="lock-password" label="Password" inputRef={passwordRef} autoComplete="current-password" value={password} onChange={setPassword} />
          <ErrorBox text={error} />
          <Button type="submit" variant="primary" size="lg" block className="mt-4" disabled={!canUnlock}>
            {progress("Unlock", "Unlocking...")}
          </Button>
        </form>
        {recoveryAvailable && !recoveryOpen ? (
          <div className="mt-3 text-center">
            <Button variant="link" onClick={() => setRecoveryOpen(true)}>
              Forgot your password?
            </Button>
          </div>
        ) : null}
        {recoveryAvailable && recoveryOpen ? (
          <form
            className="mt-4 rounded-[6px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sunken)] p-3"
            onSubmit={(e) => {
              e.preventDefault();
              if (recoveryKey.trim() === "" || submitting) return;
              void props.onRecoveryUnlock(recoveryKey.trim());
            }}
          >
            <p className="text-[12px] text-[var(--qv-text-secondary)]">If you set up a recovery key for this ledger, enter it here.</p>
            <Field label="Recovery key" htmlFor="lock-recovery-key" className="mt-2">
              <input
                id="lock-recovery-key"
                autoFocus
                className={`${inputClass} w-full font-mono`}
                value={recoveryKey}
                placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
                spellCheck={false}
                autoComplete="off"
                autoCorrect="off"
                autoCapitalize="off"
                onChange={(e) => setRecoveryKey(e.target.value)}
              />
            </Field>
            <FieldHint tone="muted">Capitals, dashes and spaces don't matter. You'll be asked to set a new password straight after.</FieldHint>
            <div className="mt-3 flex items-center gap-2">
              <Button type="submit" variant="primary" disabled={recoveryKey.trim() === "" || submitting}>
                {progress("Unlock with recovery key", "Unlocking...")}
              </Button>
              <Button
                variant="secondary"
                onClick={() => {
                  setRecoveryOpen(false);
                  setRecoveryKey("");
                }}
              >
                Cancel
              </Button>
            </div>
          </form>
        ) : null}
        <p className="mt-4 truncate text-center font-mono text-[11px] text-[var(--qv-text-tertiary)]" title={dbPath}>
          {dbPath}
        </p>
      </Card>
      <RecentFilesCard
        busy={busy}
        switching={switching}
        pathPanel={pathPanel}
        pathInput={pathInput}
        setPathInput={setPathInput}
        onTogglePathPanel={() => setPathPanel((p) => !p)}
        onBrowse={() => void browseExisting()}
        onOpenPath={() => void openTypedPath()}
        onCreateNew={() => {
          setCreateMode(true);
          setLocation(suggestedNewDbPath);
          setPathPanel(false);
          setPassword("");
          setConfirm("");
        }}
        onSwitchFile={(p) => void props.onSwitchFile(p)}
      />
    </main>
  );
}

function RecentFilesCard(props: {
  busy: boolean;
  switching: boolean;
  pathPanel: boolean;
  pathInput: string;
  setPathInput: (v: string) => void;
  onTogglePathPanel: () => void;
  onBrowse: () => void;
  onOpenPath: () => void;
  onCreateNew: () => void;
  onSwitchFile: (path: string) => void;
}) {
  const recent = useRecentFiles();
  const removeFile = useRemoveRecentFile();
  const removing = removeFile.isPending;
  const entries = recent.data ?? [];

  const remove = (path: string) =>
    removeFile.mutateAsync(path).catch((e) => {
      showToast("Failed to remove recent file", errorMessage(e), "error");
    });

  return (
    <Card className="!p-4">
      <div className="mb-2 flex items-center justify-between">
        <h2 className="text-[13px] font-semibold text-[var(--qv-text-primary)]">Recent files</h2>
        <div className="flex gap-3">
          <Button variant="link" onClick={props.onCreateNew}>
            Create new file...
          </Button>
          <Button variant="link" onClick={props.onTogglePathPanel}>
            Open different file...
          </Button>
        </div>
      </div>
      {props.pathPanel ? (
        <form
          className="mb-3"
          onSubmit={(e) => {
            e.preventDefault();
            props.onOpenPath();
          }}
        >
          <p className="mb-1 text-[12px] text-[var(--qv-text-secondary)]">Paste the full path to a Quillora .db file:</p>
          <div className="flex gap-2">
            <input
              aria-label="Path to a Quillora .db file"
              className={`${inputClass} w-full font-mono`}
              value={props.pathInput}
              placeholder={RECENT_PATH_PLACEHOLDER}
              spellCheck={false}
              onChange={(e) => props.setPathInput(e.target.value)}
            />
            <Button variant="secondary" onClick={props.onBrowse}>
              Browse...
            </Button>
            <Button type="submit" variant="secondary" disabled={props.pathInput.trim() === "" || props.busy}>
              Open
            </Button>
          </div>
        </form>
      ) : null}
      {entries.length === 0 && !props.pathPanel ? (
        <p className="text-[12px] italic text-[var(--qv-text-tertiary)]">No other recent files.</p>
      ) : null}
      {entries.length > 0 ? (
        <ul className="flex flex-col gap-1" data-testid="recent-files">
          {entries.map((f) => {
            const current = f.isActive === true;
            const clickable = f.exists && !current && !props.busy;
            return (
              <li key={f.path} className="group flex items-center gap-2 rounded-[6px] px-2 py-1.5 hover:bg-[var(--qv-bg-sunken)]">
                <button
                  type="button"
                  className="flex min-w-0 flex-1 flex-col items-start text-left disabled:cursor-default"
                  aria-disabled={!clickable}
                  onClick={() => {
                    if (clickable) props.onSwitchFile(f.path);
                  }}
                >
                  <span className="flex w-full min-w-0 items-center gap-1">
                    {!f.exists ? <AlertTriangle size={12} aria-label="File not found" className="shrink-0 text-amber-600" /> : null}
                    <span className="truncate font-mono text-[12px] text-[var(--qv-text-primary)]" title={f.path}>
                      {f.path}
                    </span>
                  </span>
                  <span className="text-[11px] text-[var(--qv-text-tertiary)]">
                    {current ? "Currently selected" : f.exists ? `Last opened ${formatDate(f.lastOpened.slice(0, 10))}` : "File not found"}
                  </span>
                </button>
                {!current ? (
                  <Tooltip content="Remove from recents">
                    <button
                      type="button"
                      aria-label={`Remove ${f.path} from recents`}
                      disabled={removing || props.switching}
                      onClick={() => void remove(f.path)}
                      className="flex h-6 w-6 shrink-0 items-center justify-center rounded-[4px] text-[var(--qv-text-tertiary)] hover:bg-[var(--qv-bg-surface)] hover:text-red-600 disabled:opacity-40"
                    >
                      <X size={13} aria-hidden />
                    </button>
                  </Tooltip>
                ) : null}
              </li>
            );
          })}
        </ul>
      ) : null}
    </Card>
  );
}
