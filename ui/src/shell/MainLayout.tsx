// The frame once a ledger is open: the sidebar, the banners and the current screen, and the
// work that follows an unlock.
import { useQueryClient } from "@tanstack/react-query";
import { Menu } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { showToast } from "../lib/toast";
import { useDateFormat } from "../lib/dateFormat";
import { refreshAfterTransactionChange } from "../lib/queryClient";
import { useTheme } from "../lib/theme";
import { FeedbackDialog } from "../screens/issue-report/FeedbackDialog";
import { IssueReportDialog } from "../screens/issue-report/IssueReportDialog";
import { RecoveryKeyNudge } from "../components/RecoveryKey";
import { backupKeys } from "../screens/settings/api/backups";
import { SettingsView } from "../screens/settings/SettingsView";
import { startAfterUnlock, type SyncBanner } from "./afterUnlock";
import { useAppStatus } from "../api/app-status";
import { BankSyncBanner, UpdateBanner } from "./Banners";
import { OPEN_SETTINGS_EVENT } from "../lib/events";
import { afterUnlockCalls } from "../api/after-unlock";
import { bankConnectionKeys } from "../api/bank-connections";
import { holdingKeys } from "../api/holdings";
import { logFrontend } from "../api/log";
import { useIsNarrow } from "../lib/narrow";
import { backdropPress, useEscapeToClose } from "../components/useDismiss";
import { useFocusTrap } from "../components/useFocusTrap";
import { Sidebar, usePrefetchRegisters, useSidebarData } from "./Sidebar";
import { checkForUpdate, isUpdateCheckDue, takeUpdateOutcome, type UpdateCheck } from "../lib/updates";
import {
  AccountManagerScreen,
  BudgetsScreen,
  DashboardScreen,
  GoalsScreen,
  preloadScreens,
  ProjectionsScreen,
  RegisterScreen,
  ReportsScreen,
  viewKey,
  type ViewState,
} from "./views";
import { warmDateFieldWhenIdle } from "../lib/warmDateField";
import { whenSettled } from "./whenSettled";

/**
 * The sidebar of a narrow window, over the screen from the left edge. Escape and a press beside
 * it close it, and focus goes back to the control that opened it.
 */
function SidebarDrawer({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);
  // A menu open inside the drawer takes Escape first.
  useEscapeToClose(box, () => {
    if (!box.current?.querySelector('[role="menu"]')) onClose();
  });
  return (
    <div className="fixed inset-x-0 bottom-0 top-8 z-[700] bg-[var(--qv-overlay)]" onMouseDown={backdropPress(onClose)}>
      <div
        ref={box}
        id="sidebar-drawer"
        role="dialog"
        aria-modal="true"
        aria-label="Navigation"
        data-testid="sidebar-drawer"
        className="flex h-full max-w-[85vw] shadow-lg"
      >
        {children}
      </div>
    </div>
  );
}

export function MainLayout({ onLock }: { onLock: () => void | Promise<void> }) {
  const qc = useQueryClient();
  useTheme();
  useDateFormat();
  const status = useAppStatus();
  const [view, setView] = useState<ViewState>({ kind: "dashboard" });
  const [update, setUpdate] = useState<Extract<UpdateCheck, { available: true }> | null>(null);
  const [syncBanner, setSyncBanner] = useState<SyncBanner | null>(null);
  const [issueOpen, setIssueOpen] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const narrow = useIsNarrow();
  const [drawerOpen, setDrawerOpen] = useState(false);
  const { accounts } = useSidebarData();
  usePrefetchRegisters(accounts.data);

  const navigate = useCallback((v: ViewState) => {
    setView(v);
    setDrawerOpen(false);
  }, []);

  useEffect(() => {
    if (!narrow) setDrawerOpen(false);
  }, [narrow]);

  // The other screens' chunks come once the first screen is up: the page is idle already while
  // that screen waits for its data, and evaluating the chunks then runs inside its drawing. The
  // first date field's cost goes with them.
  useEffect(
    () =>
      whenSettled(qc, () => {
        preloadScreens();
        warmDateFieldWhenIdle();
      }),
    [qc],
  );

  useEffect(() => {
    const onOpen = () => navigate({ kind: "settings", initialTab: "general", navTs: Date.now() });
    window.addEventListener(OPEN_SETTINGS_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_SETTINGS_EVENT, onOpen);
  }, [navigate]);

  useEffect(
    () =>
      startAfterUnlock({
        ...afterUnlockCalls,
        toast: showToast,
        log: logFrontend,
        showSyncBanner: setSyncBanner,
        transactionsChanged: () => void refreshAfterTransactionChange(qc),
        bankConnectionsChanged: () => void qc.invalidateQueries({ queryKey: bankConnectionKeys.all() }),
        backupsChanged: () => void qc.invalidateQueries({ queryKey: backupKeys.list() }),
        holdingsChanged: () => void qc.invalidateQueries({ queryKey: holdingKeys.all() }),
        takeUpdateOutcome: () => takeUpdateOutcome(),
        isUpdateCheckDue: () => isUpdateCheckDue(),
        checkForUpdate: () => checkForUpdate(),
        updateAvailable: setUpdate,
      }),
    [qc],
  );

  const screen = useMemo(() => {
    switch (view.kind) {
      case "ledger":
        return (
          <RegisterScreen
            accountId={view.accountId}
            initialSearch={view.initialSearch}
            highlightTxnId={view.highlightTxnId}
            navTs={view._ts}
            onNavigate={navigate}
          />
        );
      case "account-manager":
        return (
          <AccountManagerScreen
            initialTab={view.initialTab}
            onOpenRegister={(id) => navigate({ kind: "ledger", accountId: id })}
            onNavigate={navigate}
          />
        );
      case "settings":
        return <SettingsView onLock={() => void onLock()} initialTab={view.initialTab} navTs={view.navTs} />;
      case "projections":
        return <ProjectionsScreen initialTab={view.initialTab} onNavigate={navigate} />;
      case "budgets":
        return <BudgetsScreen focusCategoryId={view.focusCategoryId} onNavigate={navigate} />;
      case "goals":
        return <GoalsScreen onNavigate={navigate} />;
      case "reports":
        return <ReportsScreen spendingFocus={view.spendingFocus} reviewMonth={view.reviewMonth} />;
      case "dashboard":
        return <DashboardScreen onNavigate={navigate} />;
    }
  }, [view, navigate, onLock]);

  const openDialog = (open: (v: boolean) => void) => () => {
    setDrawerOpen(false);
    open(true);
  };
  const sidebar = (
    <Sidebar
      view={view}
      onNavigate={navigate}
      onLock={() => void onLock()}
      onReportIssue={openDialog(setIssueOpen)}
      onFeedback={openDialog(setFeedbackOpen)}
    />
  );

  return (
    <div data-testid="main-layout" className="flex min-h-0 flex-1 bg-[var(--qv-bg-app)] text-[var(--qv-text-primary)]">
      {narrow ? null : sidebar}
      {narrow && drawerOpen ? <SidebarDrawer onClose={() => setDrawerOpen(false)}>{sidebar}</SidebarDrawer> : null}
      <div className="flex min-w-0 flex-1 flex-col">
        {narrow ? (
          <div className="flex h-9 shrink-0 items-center border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-2">
            <button
              type="button"
              aria-label="Show sidebar"
              aria-expanded={drawerOpen}
              aria-controls="sidebar-drawer"
              onClick={() => setDrawerOpen(true)}
              className="flex h-7 w-7 items-center justify-center rounded-[5px] text-[var(--qv-text-secondary)] hover:bg-[var(--qv-bg-sunken)] hover:text-[var(--qv-text-primary)]"
            >
              <Menu size={16} aria-hidden />
            </button>
          </div>
        ) : null}
        {status.data?.recoveryKeyState === "unset" ? <RecoveryKeyNudge /> : null}
        {update ? <UpdateBanner update={update} onDismiss={() => setUpdate(null)} /> : null}
        {syncBanner ? (
          <BankSyncBanner
            banner={syncBanner}
            onDismiss={() => setSyncBanner(null)}
            onViewConnections={() => navigate({ kind: "account-manager", initialTab: "connections" })}
          />
        ) : null}
        <div key={viewKey(view)} className="flex min-h-0 flex-1 flex-col overflow-auto">
          {screen}
        </div>
      </div>
      <IssueReportDialog open={issueOpen} onClose={() => setIssueOpen(false)} />
      <FeedbackDialog open={feedbackOpen} onClose={() => setFeedbackOpen(false)} />
    </div>
  );
}

