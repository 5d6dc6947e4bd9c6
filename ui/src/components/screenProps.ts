// The views the main area can show and the props each screen takes from the shell, shared by
// the shell that opens the screens and the screens that open one another.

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
