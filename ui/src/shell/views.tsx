// Which screen the main area shows, and the screens the shell and Settings show, each loaded as
// a chunk of its own, e.g.
//   export const RegisterScreen: ComponentType<RegisterScreenProps> =
//     screen(() => import("../screens/register/AccountView").then((m) => m.AccountView));
import { createElement, useEffect, useState, type ComponentType } from "react";
import type { ViewState, RegisterScreenProps, AccountManagerScreenProps, CategoriesTabProps, PayeeRulesTabProps, ImportExportTabProps, ProjectionsScreenProps, BudgetsScreenProps, GoalsScreenProps, DashboardScreenProps, ReportsScreenProps } from "../components/screenProps";

const screens: (() => Promise<unknown>)[] = [];

// Each screen is a chunk of its own, loaded when first shown (the charts library goes only with
// the screens that draw charts), so the first screen waits for nothing it does not show. A screen
// whose chunk has arrived renders at once; one still loading stands as an empty panel until it
// has (not a suspense boundary, whose reveal React holds back by up to 300 ms).
function screen<P extends object>(load: () => Promise<ComponentType<P>>, preload = false): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const start = () =>
    (loading ??= load().then((c) => {
      loaded = c;
      return c;
    }));
  if (preload) start().catch(() => undefined); // a failed load surfaces when the screen is shown
  screens.push(start);
  return function Screen(props: P) {
    // The choice is made once per mount, so a screen never remounts when its chunk lands.
    const [C, setC] = useState<ComponentType<P> | null>(() => loaded);
    const [failed, setFailed] = useState<unknown>(null);
    useEffect(() => {
      if (C) return;
      let live = true;
      start().then(
        (c) => live && setC(() => c),
        (e: unknown) => live && setFailed(e ?? new Error("screen failed to load")),
      );
      return () => {
        live = false;
      };
    }, [C]);
    if (failed) throw failed;
    return C ? createElement(C, props) : <div aria-busy="true" className="flex-1 bg-[var(--qv-bg-app)]" />;
  };
}

const load = {
  register: () => import("../screens/register/AccountView"),
  accounts: () => import("../screens/accounts/AccountManager"),
  categories: () => import("../screens/settings/categories/CategoryManager"),
  importExport: () => import("../screens/settings/import-export/ImportExportTab"),
  payeeRules: () => import("../screens/settings/payee-rules/PayeeRulesTab"),
  bills: () => import("../screens/bills/BillsScreen"),
  budgets: () => import("../screens/budgets/BudgetsScreen"),
  goals: () => import("../screens/budgets/GoalsScreen"),
  reports: () => import("../screens/reports/ReportsScreen"),
  investing: () => import("../screens/investments/InvestingSettings"),
};
let preloaded = false;
/** Fetches every screen's chunk in the background, once, so a first visit does not wait. */
export function preloadScreens(): void {
  if (preloaded) return;
  preloaded = true;
  for (const start of screens) void start().catch(() => undefined);
}

export type { ViewState, SpendingFocus, Navigate, RegisterScreenProps, AccountManagerScreenProps, CategoriesTabProps, PayeeRulesTabProps, ImportExportTabProps, ProjectionsScreenProps, BudgetsScreenProps, GoalsScreenProps, DashboardScreenProps, ReportsScreenProps } from "../components/screenProps";

export const RegisterScreen: ComponentType<RegisterScreenProps> = screen(() => load.register().then((m) => m.AccountView));
export const AccountManagerScreen: ComponentType<AccountManagerScreenProps> = screen(() =>
  load.accounts().then((m) => m.AccountManager),
);
export const CategoriesTab: ComponentType<CategoriesTabProps> = screen(() => load.categories().then((m) => m.CategoryManager));
/** The body of the Settings "Investing" tab. */
export const InvestingTab: ComponentType<Record<string, never>> = screen(() =>
  load.investing().then((m) => m.InvestingSettings),
);
export const PayeeRulesTab: ComponentType<PayeeRulesTabProps> = screen(() => load.payeeRules().then((m) => m.PayeeRulesTab));
export const ImportExportTab: ComponentType<ImportExportTabProps> = screen(() =>
  load.importExport().then((m) => m.ImportExportTab),
);
export const DashboardScreen: ComponentType<DashboardScreenProps> = screen(
  () => import("../screens/dashboard/DashboardScreen").then((m) => m.DashboardScreen),
  // Every unlock starts on the dashboard: its chunk is asked for while the lock screen is up.
  true,
);
export const ProjectionsScreen: ComponentType<ProjectionsScreenProps> = screen(() => load.bills().then((m) => m.BillsScreen));
export const BudgetsScreen: ComponentType<BudgetsScreenProps> = screen(() => load.budgets().then((m) => m.BudgetsScreen));
export const GoalsScreen: ComponentType<GoalsScreenProps> = screen(() => load.goals().then((m) => m.GoalsScreen));
export const ReportsScreen: ComponentType<ReportsScreenProps> = screen(() => load.reports().then((m) => m.ReportsScreen));

/** The key of the screen element: a new account or kind builds the screen afresh. */
export function viewKey(view: ViewState): string {
  return view.kind === "ledger" ? `ledger-${view.accountId}` : view.kind;
}
