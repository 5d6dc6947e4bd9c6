// Settings: the ledger file, the look of the interface, backups and program updates.
import { useEffect, useState } from "react";
import { ViewHeader } from "../../components/ViewHeader";
import { CategoriesTab, ImportExportTab, InvestingTab, PayeeRulesTab } from "../../shell/views";
import { BackupsTab } from "./BackupsTab";
import { GeneralTab } from "./GeneralTab";
import { UpdatesTab } from "./UpdatesTab";

interface TabDef {
  id: string;
  label: string;
}

/** The tabs in their order. */
const TABS: readonly TabDef[] = [
  { id: "general", label: "General" },
  { id: "payee-rules", label: "Payee Rules" },
  { id: "categories", label: "Categories" },
  { id: "import", label: "Import / Export" },
  { id: "backups", label: "Backups" },
  { id: "investing", label: "Investing" },
  { id: "updates", label: "Updates" },
];

export function SettingsView({ onLock, initialTab, navTs }: { onLock: () => void; initialTab?: string; navTs?: number }) {
  const tabs = TABS;
  const pick = (t?: string) => (t && tabs.some((x) => x.id === t) ? t : "general");
  const [tab, setTab] = useState(() => pick(initialTab));
  useEffect(() => {
    if (navTs !== undefined) setTab(pick(initialTab));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [navTs]);

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="settings">
      <ViewHeader title="Settings" sub="App configuration, backups, and data management" />
      <div role="tablist" className="flex flex-wrap gap-x-1 border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-5">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            onClick={() => setTab(t.id)}
            className={`shrink-0 whitespace-nowrap border-b-2 px-3 py-2 text-[13px] ${
              tab === t.id
                ? "border-[var(--qv-accent)] font-medium text-[var(--qv-text-primary)]"
                : "border-transparent text-[var(--qv-text-secondary)] hover:text-[var(--qv-text-primary)]"
            }`}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-5">
        <div className="mx-auto flex max-w-3xl flex-col gap-4">
          {tab === "general" ? <GeneralTab onLock={onLock} /> : null}
          {tab === "payee-rules" ? <PayeeRulesTab /> : null}
          {tab === "categories" ? <CategoriesTab /> : null}
          {tab === "import" ? <ImportExportTab onDone={() => setTab("general")} /> : null}
          {tab === "backups" ? <BackupsTab /> : null}
          {tab === "investing" ? <InvestingTab /> : null}
          {tab === "updates" ? <UpdatesTab /> : null}
        </div>
      </div>
    </div>
  );
}
