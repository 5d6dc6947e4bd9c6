// The application root: asks the backend for its status and shows the start, lock (or first
// run), password-reset or main screen under the title bar. It owns the actions that open,
// switch and lock a ledger.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { TitleBar } from "./components/TitleBar";
import { PathPromptHost } from "./components/PathPrompt";
import { showToast } from "./lib/toast";
import { useLockLedger, useOpenLedger, useOpenLedgerFile, useRecoveryUnlock, type LedgerOpen } from "./api/ledger";
import { appStatusKeys, fetchAppStatus } from "./api/app-status";
import { takeFirstStatus } from "./lib/firstReads";
import { errorMessage } from "./lib/command-client";
import { runGuarded } from "./lib/guard";
import { applyStoredTheme, forceLightTheme } from "./lib/theme";
import { LockScreen } from "./screens/lock/LockScreen";
import { ResetPasswordScreen } from "./screens/lock/ResetPasswordScreen";
import { FirstRunUpdateDialog, type PendingFirstRunUpdate } from "./screens/lock/FirstRunUpdateDialog";
import { DB_SWITCHED_EVENT } from "./lib/events";
import { logFrontend } from "./api/log";
import { MainLayout } from "./shell/MainLayout";
import { dropAllDrafts } from "./screens/register";
import { checkForUpdate, FIRST_RUN_ATTEMPTED_KEY } from "./lib/updates";
import { readStorage } from "./lib/storage";
import type { AppStatus } from "./api/app-status";

export type { AppStatus } from "./api/app-status";

const MIGRATION_POLL_MS = 1000;

export default function App() {
  const qc = useQueryClient();
  const [status, setStatus] = useState<AppStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [openedWithRecoveryKey, setOpenedWithRecoveryKey] = useState(false);
  const [generation, setGeneration] = useState(0);
  const [firstRunUpdate, setFirstRunUpdate] = useState<PendingFirstRunUpdate | null>(null);
  const submittingRef = useRef(false);
  const switchingRef = useRef(false);
  const recoveryShown = useRef(false);
  const firstRunChecked = useRef(false);
  const pollTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const alive = useRef(true);

  const accept = useCallback(
    (s: AppStatus, reload: () => void) => {
      if (s.migrationActive) {
        // An encryption change runs: keep what is shown and ask again shortly.
        if (pollTimer.current === null) {
          pollTimer.current = setTimeout(() => {
            pollTimer.current = null;
            if (alive.current) reload();
          }, MIGRATION_POLL_MS);
        }
        return;
      }
      setStatus(s);
      qc.setQueryData(appStatusKeys.status(), s);
      if (s.migrationRecoveryError && !recoveryShown.current) {
        recoveryShown.current = true;
        setError(s.migrationRecoveryError);
        showToast("This ledger needs attention", s.migrationRecoveryError, "error", 30000);
      }
    },
    [qc],
  );

  const loadStatus = useCallback(async (): Promise<void> => {
    try {
      const s = await (takeFirstStatus() ?? fetchAppStatus());
      accept(s, () => void loadStatus());
    } catch (e) {
      setError(errorMessage(e));
    }
  }, [accept]);

  /**
   * Forgets everything read from the previous ledger and starts the screens afresh. The last
   * status read unlocked; it goes first, so no fresh main layout asks a locked ledger for its data.
   */
  const startAfresh = useCallback(async () => {
    setStatus(null);
    qc.clear();
    dropAllDrafts();
    setGeneration((g) => g + 1);
    await loadStatus();
  }, [qc, loadStatus]);

  useEffect(() => {
    alive.current = true;
    void loadStatus();
    return () => {
      alive.current = false;
      if (pollTimer.current !== null) clearTimeout(pollTimer.current);
      pollTimer.current = null;
    };
  }, [loadStatus]);

  useEffect(() => {
    const onSwitched = () => void startAfresh();
    window.addEventListener(DB_SWITCHED_EVENT, onSwitched);
    return () => window.removeEventListener(DB_SWITCHED_EVENT, onSwitched);
  }, [startAfresh]);

  const unlocked = status?.isUnlocked === true;
  useEffect(() => {
    if (unlocked) applyStoredTheme();
    else forceLightTheme();
  }, [unlocked]);

  // First run: one update check per page load; a newer version installs before set-up.
  useEffect(() => {
    if (!status || status.dbExists || status.isUnlocked || firstRunChecked.current) return;
    firstRunChecked.current = true;
    checkForUpdate()
      .then((u) => {
        if (!u.available) return;
        if (readStorage(FIRST_RUN_ATTEMPTED_KEY) === u.version) return;
        setFirstRunUpdate({ version: u.version, install: u.downloadAndInstall });
      })
      .catch((e) => logFrontend("warn", `First-run update check failed: ${errorMessage(e)}`));
  }, [status]);

  // Each write below stays pending until the status it leads to has been read.
  const openLedger = useOpenLedger(loadStatus);
  const recovery = useRecoveryUnlock(async () => {
    setOpenedWithRecoveryKey(true);
    await loadStatus();
  });
  const openFile = useOpenLedgerFile(startAfresh);
  const lockLedger = useLockLedger(async () => {
    setOpenedWithRecoveryKey(false);
    await startAfresh();
  });
  const submitting = openLedger.isPending || recovery.isPending;
  const switching = openFile.isPending;

  const openLedgerAsync = openLedger.mutateAsync;
  const submit = useCallback(
    (password: string, isNew: boolean, location: string) =>
      runGuarded(submittingRef, async () => {
        setError(null);
        const open: LedgerOpen = { password, isNew, location };
        await openLedgerAsync(open).catch((e) => setError(errorMessage(e)));
      }),
    [openLedgerAsync],
  );

  const recoveryAsync = recovery.mutateAsync;
  const recoveryUnlock = useCallback(
    (key: string) =>
      runGuarded(submittingRef, async () => {
        setError(null);
        await recoveryAsync(key).catch((e) => setError(errorMessage(e)));
      }),
    [recoveryAsync],
  );

  const openFileAsync = openFile.mutateAsync;
  const switchFile = useCallback(
    (path: string) =>
      runGuarded(switchingRef, async () => {
        setError(null);
        await openFileAsync(path).catch((e) => setError(errorMessage(e)));
      }),
    [openFileAsync],
  );

  const lockAsync = lockLedger.mutateAsync;
  const lock = useCallback(async () => {
    await lockAsync().catch((e) => {
      const text = errorMessage(e);
      logFrontend("error", "Failed to lock database", text);
      setError(text);
    });
  }, [lockAsync]);

  let screen: React.ReactNode;
  if (!status) {
    screen = error ? (
      <main data-testid="status-error" className="theme-light-scope flex flex-1 items-center justify-center bg-[var(--qv-bg-app)] p-6">
        <div role="alert" className="max-w-md rounded-[8px] border border-red-300 bg-red-50 p-4 text-[13px] text-red-800">
          <div className="font-semibold">Failed to start</div>
          <div className="mt-1 break-words">{error}</div>
        </div>
      </main>
    ) : (
      <main data-testid="loading" className="theme-light-scope flex flex-1 items-center justify-center bg-[var(--qv-bg-app)] text-[13px] text-[var(--qv-text-secondary)]">
        Loading...
      </main>
    );
  } else if (status.isUnlocked) {
    screen = openedWithRecoveryKey ? (
      <ResetPasswordScreen key={generation} onDone={() => setOpenedWithRecoveryKey(false)} />
    ) : (
      <MainLayout key={generation} onLock={lock} />
    );
  } else {
    screen = (
      <LockScreen
        key={generation}
        isNew={!status.dbExists}
        dbPath={status.dbPath ?? ""}
        suggestedNewDbPath={status.suggestedNewDbPath ?? ""}
        onSubmit={submit}
        onSwitchFile={switchFile}
        recoveryAvailable={status.recoveryAvailable === true}
        onRecoveryUnlock={recoveryUnlock}
        submitting={submitting}
        switching={switching}
        error={error}
      />
    );
  }

  return (
    <div className="flex h-full flex-col">
      <TitleBar />
      <div className="flex min-h-0 flex-1 flex-col">{screen}</div>
      {firstRunUpdate ? <FirstRunUpdateDialog update={firstRunUpdate} onClose={() => setFirstRunUpdate(null)} /> : null}
      <PathPromptHost />
    </div>
  );
}
