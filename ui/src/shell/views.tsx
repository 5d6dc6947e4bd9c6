// Which screen the main area shows, and the screens other parts of the program plug in.
// A screen that is not built yet leaves its slot null; the shell then shows an empty panel
// (or hides the entry that would open it). To plug a screen in, set its slot to a chunk, e.g.
//   export const RegisterScreen: ComponentType<RegisterScreenProps> | null =
//     screen(() => import("../screens/register/AccountView").then((m) => m.AccountView));
import { lazy, type ComponentType } from "react";

// Each screen is a chunk of its own, loaded when first shown (the charts library goes only with
// the screens that draw charts), so the first screen waits for nothing it does not show. A
// screen shown before its chunk has arrived suspends; MainLayout holds the boundary.
function screen<P>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  return lazy(() => load().then((c) => ({ default: c })));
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
// Every unlock starts on the dashboard: its chunk is asked for as soon as this module runs,
// while the lock screen is up.
const dashboardChunk = import("../screens/dashboard/DashboardScreen");
dashboardChunk.catch(() => undefined); // a failed load surfaces when the screen renders

let preloaded = false;
/** Fetches every other screen's chunk in the background, once, so a first visit does not wait. */
export function preloadScreens(): void {
  if (preloaded) return;
  preloaded = true;
  for (const f of Object.values(load)) void f().catch(() => undefined);
}

export type ViewState =
  | { kind: "dashboard" }
  | { kind: "ledger"; accountId: number; initialSearch?: string; highlightTxnId?: number; _ts?: number }
  | { kind: "projections"; initialTab?: string }
  | { kind: "budgets"; focusCategoryId?: number }
  | { kind: "goals" }
  | { kind: "reports"; spendingFocus?: SpendingFocus; reviewMonth?: string }
  | { kind: "account-manager"; initialTab?: "accounts" | "connections" }
  | { kind: "settings"; initialTab?: string; navTs?: number };

/** A spending category to single out in Reports, over the window it was seen in. */
export interface SpendingFocus {
  category: { id: number | null; name: string } | null;
  from: string;
  to: string;
}

export type Navigate = (view: ViewState) => void;

/** The register of one account (view kind "ledger"). */
export interface RegisterScreenProps {
  accountId: number;
  initialSearch?: string;
  highlightTxnId?: number;
  navTs?: number;
  onNavigate: Navigate;
}

/** The account manager and bank connections (view kind "account-manager"). */
export interface AccountManagerScreenProps {
  initialTab?: "accounts" | "connections";
  onOpenRegister: (accountId: number) => void;
  onNavigate: Navigate;
}

/** The body of the Settings "Categories" tab. */
export type CategoriesTabProps = Record<string, never>;

/** The body of the Settings "Payee Rules" tab. */
export type PayeeRulesTabProps = Record<string, never>;

/** The body of the Settings "Import / Export" tab; `onDone` leaves the finished import. */
export interface ImportExportTabProps {
  onDone: () => void;
}

/** Bills & Projections (view kind "projections"). */
export interface ProjectionsScreenProps {
  initialTab?: string;
  onNavigate: Navigate;
}

/** Budgets (view kind "budgets"). */
export interface BudgetsScreenProps {
  focusCategoryId?: number;
  onNavigate: Navigate;
}

/** Savings goals (view kind "goals"). */
export interface GoalsScreenProps {
  onNavigate: Navigate;
}

/** The start screen after unlock (view kind "dashboard"). */
export interface DashboardScreenProps {
  onNavigate: Navigate;
}

/** Reports (view kind "reports"), optionally on a spending focus or a month to review. */
export interface ReportsScreenProps {
  spendingFocus?: SpendingFocus;
  reviewMonth?: string;
}

export const RegisterScreen: ComponentType<RegisterScreenProps> | null = screen(() => load.register().then((m) => m.AccountView));
export const AccountManagerScreen: ComponentType<AccountManagerScreenProps> | null = screen(() =>
  load.accounts().then((m) => m.AccountManager),
);
export const CategoriesTab: ComponentType<CategoriesTabProps> | null = screen(() => load.categories().then((m) => m.CategoryManager));
/** The body of the Settings "Investing" tab. */
export const InvestingTab: ComponentType<Record<string, never>> | null = screen(() =>
  load.investing().then((m) => m.InvestingSettings),
);
export const PayeeRulesTab: ComponentType<PayeeRulesTabProps> | null = screen(() => load.payeeRules().then((m) => m.PayeeRulesTab));
export const ImportExportTab: ComponentType<ImportExportTabProps> | null = screen(() =>
  load.importExport().then((m) => m.ImportExportTab),
);
export const DashboardScreen: ComponentType<DashboardScreenProps> | null = screen(() => dashboardChunk.then((m) => m.DashboardScreen));
export const ProjectionsScreen: ComponentType<ProjectionsScreenProps> | null = screen(() => load.bills().then((m) => m.BillsScreen));
export const BudgetsScreen: ComponentType<BudgetsScreenProps> | null = screen(() => load.budgets().then((m) => m.BudgetsScreen));
export const GoalsScreen: ComponentType<GoalsScreenProps> | null = screen(() => load.goals().then((m) => m.GoalsScreen));
export const ReportsScreen: ComponentType<ReportsScreenProps> | null = screen(() => load.reports().then((m) => m.ReportsScreen));

/** The key of the screen element: a new account or kind builds the screen afresh. */
export function viewKey(view: ViewState): string {
  return view.kind === "ledger" ? `ledger-${view.accountId}` : view.kind;
}
