// The application root: the title bar above the start screen chosen from get_app_status.
// The real first-run, unlock and main screens plug in here.
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { api, errorMessage } from "./lib/command-client";
import { forceLightTheme } from "./lib/theme";
import { TitleBar } from "./components/TitleBar";

export interface AppStatus {
  dbExists: boolean;
  dbPath: string | null;
  isUnlocked: boolean;
  migrationActive?: boolean;
}

function Panel({ testId, title, children }: { testId: string; title: string; children?: React.ReactNode }) {
  return (
    <main data-testid={testId} className="theme-light-scope flex flex-1 items-center justify-center bg-[var(--qv-bg-app)]">
      <div className="w-full max-w-sm rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-6 text-center shadow-sm">
        <img src="/quillora-logo.png" alt="" className="mx-auto mb-3 h-12 w-12" />
        <h1 className="text-[18px] font-semibold text-[var(--qv-text-primary)]">{title}</h1>
        {children}
      </div>
    </main>
  );
}

export function StartScreen() {
  const status = useQuery({
    queryKey: ["app_status"],
    queryFn: () => api.getAppStatus() as Promise<AppStatus>,
  });
  if (status.isPending) return <main className="flex-1 bg-[var(--qv-bg-app)]" data-testid="loading" />;
  if (status.isError) {
    return (
      <Panel testId="status-error" title="Quillora couldn't start">
        <p role="alert" className="mt-2 text-[13px] text-[var(--qv-status-danger)]">
          {errorMessage(status.error)}
        </p>
        <button
          type="button"
          onClick={() => void status.refetch()}
          className="mt-4 rounded-[5px] bg-[var(--qv-accent)] px-3 py-1.5 text-[13px] font-medium text-white"
        >
          Try again
        </button>
      </Panel>
    );
  }
  const s = status.data;
  if (!s.dbExists) return <Panel testId="first-run" title="Welcome to Quillora" />;
  if (!s.isUnlocked) return <Panel testId="unlock" title="Unlock your ledger" />;
  return <Panel testId="unlocked" title="Ledger open" />;
}

export default function App() {
  useEffect(() => {
    forceLightTheme();
  }, []);
  return (
    <div className="flex h-full flex-col">
      <TitleBar />
      <StartScreen />
    </div>
  );
}
