// Which screen the main area shows, and the screens other parts of the program plug in.
// A screen that is not built yet leaves its slot null; the shell then shows an empty panel
// (or hides the entry that would open it). To plug a screen in, set its slot, e.g.
//   import { AccountView } from "../screens/register/AccountView";
//   export const RegisterScreen: ComponentType<RegisterScreenProps> | null = AccountView;
import type { ComponentType } from "react";
import { AccountManager } from "../screens/accounts/AccountManager";
import { CategoryManager } from "../screens/settings/categories/CategoryManager";
import { AccountView } from "../screens/register/AccountView";
import { ImportExportTab as ImportExport } from "../screens/settings/import-export/ImportExportTab";
import { PayeeRulesTab as PayeeRules } from "../screens/settings/payee-rules/PayeeRulesTab";
import { BillsScreen } from "../screens/bills/BillsScreen";
import { BudgetsScreen as Budgets } from "../screens/budgets/BudgetsScreen";
import { GoalsScreen as Goals } from "../screens/budgets/GoalsScreen";
import { ReportsScreen as ReportsView } from "../screens/reports/ReportsScreen";
import { DashboardScreen as DashboardView } from "../screens/dashboard/DashboardScreen";
import { InvestingSettings } from "../screens/investments/InvestingSettings";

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

export const RegisterScreen: ComponentType<RegisterScreenProps> | null = AccountView;
export const AccountManagerScreen: ComponentType<AccountManagerScreenProps> | null = AccountManager;
export const CategoriesTab: ComponentType<CategoriesTabProps> | null = CategoryManager;
/** The body of the Settings "Investing" tab. */
export const InvestingTab: ComponentType<Record<string, never>> | null = InvestingSettings;
export const PayeeRulesTab: ComponentType<PayeeRulesTabProps> | null = PayeeRules;
export const ImportExportTab: ComponentType<ImportExportTabProps> | null = ImportExport;
export const DashboardScreen: ComponentType<DashboardScreenProps> | null = DashboardView;
export const ProjectionsScreen: ComponentType<ProjectionsScreenProps> | null = BillsScreen;
export const BudgetsScreen: ComponentType<BudgetsScreenProps> | null = Budgets;
export const GoalsScreen: ComponentType<GoalsScreenProps> | null = Goals;
export const ReportsScreen: ComponentType<ReportsScreenProps> | null = ReportsView;

/** The key of the screen element: a new account or kind builds the screen afresh. */
export function viewKey(view: ViewState): string {
  return view.kind === "ledger" ? `ledger-${view.accountId}` : view.kind;
}
