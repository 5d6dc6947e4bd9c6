// The backend client: the only code that knows how a command reaches the backend. `invoke`
// is typed from the command table (types/commands.ts, generated with the command list); `api`
// is the older table of positional methods, which screens leave as their commands move over.
import { invoke as send } from "../framework/core";
import type { CommandArgs, CommandName, CommandResult } from "../types/commands";

const OMIT = Symbol("omit");
type Default = null | number | readonly never[] | typeof OMIT;

interface MethodSpec {
  readonly cmd: string;
  readonly keys: readonly string[];
  readonly defaults?: Readonly<Record<string, Default>>;
}

/** Method name → command and argument keys. */
export const API_TABLE = {
  getAppStatus: { cmd: "get_app_status", keys: [] },
  initializeDatabase: { cmd: "initialize_database", keys: ["password", "path"], defaults: { path: null } },
  unlockDatabase: { cmd: "unlock_database", keys: ["password"] },
  unlockWithRecoveryKey: { cmd: "unlock_with_recovery_key", keys: ["recoveryKey"] },
  resetPasswordAfterRecovery: { cmd: "reset_password_after_recovery", keys: ["newPassword"] },
  generateRecoveryKey: { cmd: "generate_recovery_key", keys: ["password"], defaults: { password: null } },
  acknowledgeRecoveryKey: { cmd: "acknowledge_recovery_key", keys: [] },
  dismissRecoveryKeyNudge: { cmd: "dismiss_recovery_key_nudge", keys: [] },
  lockDatabase: { cmd: "lock_database", keys: [] },
  takeAutoEnterResult: { cmd: "take_auto_enter_result", keys: [] },
  takeForwardSkewWarning: { cmd: "take_forward_skew_warning", keys: [] },
  setDbPath: { cmd: "set_db_path", keys: ["newPath"] },
  openDbFile: { cmd: "open_db_file", keys: ["path"] },
  listRecentFiles: { cmd: "list_recent_files", keys: [] },
  removeRecentFile: { cmd: "remove_recent_file", keys: ["path"] },
  setBackupDir: { cmd: "set_backup_dir", keys: ["dir"] },
  createBackup: { cmd: "create_backup", keys: [] },
  autoBackupOnUnlock: { cmd: "auto_backup_on_unlock", keys: [] },
  listBackups: { cmd: "list_backups", keys: [] },
  updateAutoBackupSettings: { cmd: "update_auto_backup_settings", keys: ["enabled", "retention"] },
  updateAutoSyncSettings: { cmd: "update_auto_sync_settings", keys: ["enabled"] },
  logFrontendError: { cmd: "log_frontend_error", keys: ["level", "message", "context"], defaults: { context: null } },
  getIssueReportData: { cmd: "get_issue_report_data", keys: [] },
  submitFeedback: { cmd: "submit_feedback", keys: ["kind", "message", "email"], defaults: { email: null } },
  listAccounts: { cmd: "list_accounts", keys: [] },
  getAccount: { cmd: "get_account", keys: ["id"] },
  createAccount: { cmd: "create_account", keys: ["input"] },
  updateAccount: { cmd: "update_account", keys: ["input"] },
  getAccountTypeLock: { cmd: "get_account_type_lock", keys: ["id"] },
  deleteAccount: { cmd: "delete_account", keys: ["id"] },
  setAccountBalance: { cmd: "set_account_balance", keys: ["accountId", "newBalance"] },
  reorderAccounts: { cmd: "reorder_accounts", keys: ["accountIds"] },
  listAccountGroups: { cmd: "list_account_groups", keys: [] },
  createAccountGroup: { cmd: "create_account_group", keys: ["name"] },
  renameAccountGroup: { cmd: "rename_account_group", keys: ["id", "name"] },
  deleteAccountGroup: { cmd: "delete_account_group", keys: ["id"] },
  reorderAccountGroups: { cmd: "reorder_account_groups", keys: ["groupIds"] },
  setAccountGroup: { cmd: "set_account_group", keys: ["accountId", "groupId"] },
  moveAccountToGroup: { cmd: "move_account_to_group", keys: ["accountId", "groupId", "accountIds"] },
  listCategories: { cmd: "list_categories", keys: [] },
  getCategory: { cmd: "get_category", keys: ["id"] },
  createCategory: { cmd: "create_category", keys: ["input"] },
  updateCategory: { cmd: "update_category", keys: ["id", "name"] },
  setCategoryTaxRelevant: { cmd: "set_category_tax_relevant", keys: ["id", "taxRelevant"] },
  categoryUsage: { cmd: "category_usage", keys: ["id"] },
  deleteCategory: { cmd: "delete_category", keys: ["id"] },
  deleteCategoryWithReassign: { cmd: "delete_category_with_reassign", keys: ["id", "reassignTo"] },
  listTransactions: { cmd: "list_transactions", keys: ["filter"] },
  getTransaction: { cmd: "get_transaction", keys: ["id"] },
  getClearedBalance: { cmd: "get_cleared_balance", keys: ["accountId"] },
  createTransaction: { cmd: "create_transaction", keys: ["input"] },
  updateTransaction: { cmd: "update_transaction", keys: ["input"] },
  deleteTransaction: { cmd: "delete_transaction", keys: ["id"] },
  setTransactionStatus: { cmd: "set_transaction_status", keys: ["id", "status"] },
  bulkSetStatus: { cmd: "bulk_set_status", keys: ["ids", "status"] },
  getTransactionSplits: { cmd: "get_transaction_splits", keys: ["transactionId"] },
  searchPayees: { cmd: "search_payees", keys: ["query", "limit"], defaults: { limit: null } },
  setTransactionSplits: { cmd: "set_transaction_splits", keys: ["transactionId", "splits"] },
  convertToTransfer: { cmd: "convert_to_transfer", keys: ["transactionId", "targetAccountId"] },
  unconvertTransfer: { cmd: "unconvert_transfer", keys: ["transactionId"] },
  listCheckRefTypes: { cmd: "list_check_ref_types", keys: ["accountId"] },
  addCheckRefType: { cmd: "add_check_ref_type", keys: ["accountId", "label"] },
  deleteCheckRefType: { cmd: "delete_check_ref_type", keys: ["id"] },
  nextCheckNumber: { cmd: "next_check_number", keys: ["accountId"] },
  parseQifBytes: { cmd: "parse_qif_bytes", keys: ["fileName", "bytes"] },
  parseCsvBytes: { cmd: "parse_csv_bytes", keys: ["fileName", "bytes"] },
  parseOfxFileBytes: { cmd: "parse_ofx_file_bytes", keys: ["fileName", "bytes"] },
  importQif: { cmd: "import_qif", keys: ["opts"] },
  createImportCategories: { cmd: "create_import_categories", keys: ["paths", "categories"], defaults: { categories: [] } },
  createImportCategoryList: { cmd: "create_import_category_list", keys: ["categories"] },
  applyImportCategoryTaxFlags: { cmd: "apply_import_category_tax_flags", keys: ["paths"] },
  exportQif: { cmd: "export_qif", keys: ["path"] },
  exportTxf: { cmd: "export_txf", keys: ["from", "to", "path"] },
  exportTransfer: { cmd: "export_transfer", keys: ["path"] },
  importTransfer: { cmd: "import_transfer", keys: ["bytes"] },
  listRecurringBills: { cmd: "list_recurring_bills", keys: ["accountId"], defaults: { accountId: null } },
  getRecurringBill: { cmd: "get_recurring_bill", keys: ["id"] },
  createRecurringBill: { cmd: "create_recurring_bill", keys: ["input"] },
  updateRecurringBill: { cmd: "update_recurring_bill", keys: ["input"] },
  deleteRecurringBill: { cmd: "delete_recurring_bill", keys: ["id"] },
  dismissOccurrence: { cmd: "dismiss_occurrence", keys: ["recurringBillId", "occurrenceDate"] },
  skipOccurrence: { cmd: "skip_occurrence", keys: ["recurringBillId", "occurrenceDate"] },
  undoOccurrenceOverride: { cmd: "undo_occurrence_override", keys: ["recurringBillId", "occurrenceDate"] },
  enterOccurrence: { cmd: "enter_occurrence", keys: ["input"] },
  enterOccurrencesBatch: { cmd: "enter_occurrences_batch", keys: ["items"] },
  unenterOccurrence: { cmd: "unenter_occurrence", keys: ["recurringBillId", "occurrenceDate"] },
  editOccurrenceOverride: { cmd: "edit_occurrence_override", keys: ["input"] },
  detectRecurringCharges: { cmd: "detect_recurring_charges", keys: [] },
  dismissRecurringSuggestion: { cmd: "dismiss_recurring_suggestion", keys: ["accountId", "payee"] },
  projectBalance: { cmd: "project_balance", keys: ["accountId", "daysAhead"] },
  listUpcomingOccurrences: { cmd: "list_upcoming_occurrences", keys: ["accountId", "windowStart", "windowEnd"] },
  whatsLeft: { cmd: "whats_left", keys: ["accountId", "daysAhead"] },
  spendingByCategory: { cmd: "spending_by_category", keys: ["dateFrom", "dateTo", "accountId"], defaults: { accountId: null } },
  spendingByCategoryGrouped: { cmd: "spending_by_category_grouped", keys: ["dateFrom", "dateTo", "accountId"], defaults: { accountId: null } },
  listTransactionsByCategory: { cmd: "list_transactions_by_category", keys: ["categoryId", "includeDescendants", "dateFrom", "dateTo", "accountId"], defaults: { accountId: null } },
  incomeVsExpense: { cmd: "income_vs_expense", keys: ["dateFrom", "dateTo", "accountId"], defaults: { accountId: null } },
  netWorthOverTime: { cmd: "net_worth_over_time", keys: ["dateFrom", "dateTo"] },
  netWorthSummary: { cmd: "net_worth_summary", keys: ["dateFrom", "dateTo"] },
  cashFlowGrid: { cmd: "cash_flow_grid", keys: ["dateFrom", "dateTo", "accountId"], defaults: { accountId: null } },
  monthInReview: { cmd: "month_in_review", keys: ["period"] },
  taxReport: { cmd: "tax_report", keys: ["dateFrom", "dateTo"] },
  investmentReport: { cmd: "investment_report", keys: ["from", "to"] },
  globalSearch: { cmd: "global_search", keys: ["query", "limit"], defaults: { limit: null } },
  recentTransactions: { cmd: "recent_transactions", keys: ["limit"] },
  listBankConnections: { cmd: "list_bank_connections", keys: ["accountId"], defaults: { accountId: null } },
  getBankConnection: { cmd: "get_bank_connection", keys: ["id"] },
  createBankConnection: { cmd: "create_bank_connection", keys: ["payload"] },
  updateBankConnection: { cmd: "update_bank_connection", keys: ["payload"] },
  deleteBankConnection: { cmd: "delete_bank_connection", keys: ["id"] },
  syncBankConnection: { cmd: "sync_bank_connection", keys: ["connectionId", "daysBack"], defaults: { daysBack: null } },
  debugDumpSimplefin: { cmd: "debug_dump_simplefin", keys: ["connectionId", "daysBack"], defaults: { daysBack: null } },
  autoSyncOnUnlock: { cmd: "auto_sync_on_unlock", keys: [] },
  claimSimplefinToken: { cmd: "claim_simplefin_token", keys: ["setupToken"] },
  saveSimplefinConnections: { cmd: "save_simplefin_connections", keys: ["sessionId", "mappings"] },
  cancelSimplefinSession: { cmd: "cancel_simplefin_session", keys: ["sessionId"] },
  relinkSimplefinConnections: { cmd: "relink_simplefin_connections", keys: ["connectionIds", "setupToken"] },
  listPendingImports: { cmd: "list_pending_imports", keys: ["accountId"] },
  listPendingImportCounts: { cmd: "list_pending_import_counts", keys: [] },
  listManualMatchCandidates: { cmd: "list_manual_match_candidates", keys: ["importedId"] },
  acceptMatch: { cmd: "accept_match", keys: ["importedId", "localId"] },
  acceptAsNew: { cmd: "accept_as_new", keys: ["importedId"] },
  acceptAllMatches: { cmd: "accept_all_matches", keys: ["accountId"] },
  acceptAllNew: { cmd: "accept_all_new", keys: ["accountId"] },
  deleteImported: { cmd: "delete_imported", keys: ["importedId"] },
  updateImportedPayee: { cmd: "update_imported_payee", keys: ["importedId", "newPayee", "newMemo"], defaults: { newMemo: null } },
  updateImportedCategory: { cmd: "update_imported_category", keys: ["importedId", "categoryId"] },
  updateImportedDate: { cmd: "update_imported_date", keys: ["importedId", "date"] },
  listPayeeRules: { cmd: "list_payee_rules", keys: [] },
  createPayeeRule: { cmd: "create_payee_rule", keys: ["pattern", "canonical", "priority"] },
  updatePayeeRule: { cmd: "update_payee_rule", keys: ["id", "pattern", "canonical", "priority"] },
  deletePayeeRule: { cmd: "delete_payee_rule", keys: ["id"] },
  cleanupPayeeRules: { cmd: "cleanup_payee_rules", keys: [] },
  setBudget: { cmd: "set_budget", keys: ["input"] },
  deleteBudget: { cmd: "delete_budget", keys: ["categoryId", "month"] },
  clearAllBudgets: { cmd: "clear_all_budgets", keys: [] },
  copyBudgetForward: { cmd: "copy_budget_forward", keys: ["sourceMonth", "throughMonth"] },
  autoFillBudgets: { cmd: "auto_fill_budgets", keys: ["targetMonth", "lookbackMonths"], defaults: { lookbackMonths: 3 } },
  budgetVsActuals: { cmd: "budget_vs_actuals", keys: ["dateFrom", "dateTo"] },
  categorySpendingAverages: { cmd: "category_spending_averages", keys: ["lookbackMonths"], defaults: { lookbackMonths: 3 } },
  getBudgetForecastPrefs: { cmd: "get_budget_forecast_prefs", keys: [] },
  setBudgetForecastPrefs: { cmd: "set_budget_forecast_prefs", keys: ["enabled", "promptSeen"], defaults: { enabled: OMIT, promptSeen: OMIT } },
  listSavingsGoals: { cmd: "list_savings_goals", keys: [] },
  createSavingsGoal: { cmd: "create_savings_goal", keys: ["input"] },
  updateSavingsGoal: { cmd: "update_savings_goal", keys: ["input"] },
  deleteSavingsGoal: { cmd: "delete_savings_goal", keys: ["id"] },
  getLoanTerms: { cmd: "get_loan_terms", keys: ["accountId"] },
  setLoanTerms: { cmd: "set_loan_terms", keys: ["input"] },
  deleteLoanTerms: { cmd: "delete_loan_terms", keys: ["accountId"] },
  getLoanSchedule: { cmd: "get_loan_schedule", keys: ["accountId"] },
  listHoldings: { cmd: "list_holdings", keys: ["accountId"] },
  createHolding: { cmd: "create_holding", keys: ["accountId", "symbol", "description", "shares", "price"] },
  updateHolding: { cmd: "update_holding", keys: ["input"] },
  deleteHolding: { cmd: "delete_holding", keys: ["id"] },
  setHoldingPrice: { cmd: "set_holding_price", keys: ["accountId", "symbol", "price", "asOf"], defaults: { asOf: null } },
  importHoldingPrices: { cmd: "import_holding_prices", keys: ["accountId", "rows"] },
  getQuoteSettings: { cmd: "get_quote_settings", keys: [] },
  setQuoteApiKey: { cmd: "set_quote_api_key", keys: ["provider", "key"] },
  setQuoteProvider: { cmd: "set_quote_provider", keys: ["provider"] },
  setQuoteAutoRefresh: { cmd: "set_quote_auto_refresh", keys: ["enabled"] },
  refreshHoldingPrices: { cmd: "refresh_holding_prices", keys: ["accountId"] },
  refreshAllHoldingPrices: { cmd: "refresh_all_holding_prices", keys: [] },
  autoRefreshQuotesOnUnlock: { cmd: "auto_refresh_quotes_on_unlock", keys: [] },
  listInvestmentTransactions: { cmd: "list_investment_transactions", keys: ["accountId", "symbol"], defaults: { symbol: null } },
  recordInvestmentTransaction: { cmd: "record_investment_transaction", keys: ["input"] },
  updateInvestmentTransaction: { cmd: "update_investment_transaction", keys: ["input"] },
  deleteInvestmentTransaction: { cmd: "delete_investment_transaction", keys: ["id"] },
  listLinkedCashTransactions: { cmd: "list_linked_cash_transactions", keys: ["accountId"] },
  getCostBasisMethod: { cmd: "get_cost_basis_method", keys: ["accountId"] },
  setCostBasisMethod: { cmd: "set_cost_basis_method", keys: ["accountId", "method"] },
  getPositionDetail: { cmd: "get_position_detail", keys: ["accountId", "symbol"] },
} as const satisfies Record<string, MethodSpec>;

export type ApiMethod = keyof typeof API_TABLE;

/** Removes one leading "Validation error: " or "Not found: "; other prefixes stay. */
export function stripErrorPrefix(text: string): string {
  for (const prefix of ["Validation error: ", "Not found: "]) {
    if (text.startsWith(prefix)) return text.slice(prefix.length);
  }
  return text;
}

/** The display text of any failure. */
export function errorMessage(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}

/** Calls a command by name; rejects with an Error whose message is ready for display. */
export async function invokeCommand<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (await send(cmd, args)) as T;
  } catch (e) {
    if (e instanceof Error) throw e;
    throw new Error(stripErrorPrefix(String(e)));
  }
}

// A command that takes no arguments, or only ones it may go without, can be called without any.
type ArgsParam<N extends CommandName> = Record<string, never> extends CommandArgs[N] ? [args?: CommandArgs[N]] : [args: CommandArgs[N]];

/** Calls `name` with its arguments; resolves to its answer, rejects with an Error whose message is ready for display. */
export function invoke<N extends CommandName>(name: N, ...[args]: ArgsParam<N>): Promise<CommandResult[N]> {
  return invokeCommand<CommandResult[N]>(name, args ?? {});
}

/** Builds a command's argument object from positional parameters. */
export function buildArgs(spec: MethodSpec, params: readonly unknown[]): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  spec.keys.forEach((key, i) => {
    const given = params[i];
    if (given !== undefined) {
      args[key] = given;
      return;
    }
    const d = spec.defaults?.[key];
    if (d === OMIT) return;
    args[key] = d === undefined ? null : Array.isArray(d) ? [] : d;
  });
  return args;
}

/** A byte array as the JSON list of numbers the byte-taking commands expect. */
export function bytesToList(bytes: Uint8Array | readonly number[]): number[] {
  return Array.from(bytes);
}

export interface DashboardParams {
  whatsLeftDays: number;
  projectionDays: number;
  upcomingFrom: string;
  upcomingTo: string;
  spendingFrom: string;
  spendingTo: string;
  cashFlowFrom: string;
  cashFlowTo: string;
  budgetFrom: string;
  budgetTo: string;
  recentLimit: number;
}

/* eslint-disable @typescript-eslint/no-explicit-any */
export interface DashboardData {
  primaryCheckingId: number | null;
  whatsLeft: any | null;
  projection: any[];
  upcoming: any[];
  spending: any[];
  recent: any[];
  cashFlow: any[];
  budget: any;
}

type ApiFn = (...params: any[]) => Promise<any>;
type Api = { [K in ApiMethod]: ApiFn } & { dashboard: (p: DashboardParams) => Promise<DashboardData> };

function method(name: ApiMethod): ApiFn {
  const spec: MethodSpec = API_TABLE[name];
  return (...params: unknown[]) => {
    const fixed = params.map((p) => (p instanceof Uint8Array ? bytesToList(p) : p));
    return invokeCommand(spec.cmd, buildArgs(spec, fixed));
  };
}

function buildApi(): Api {
  const out: Record<string, ApiFn> = {};
  for (const name of Object.keys(API_TABLE) as ApiMethod[]) out[name] = method(name);

  // Sends only the preferences the caller gave.
  out.setBudgetForecastPrefs = (prefs: { enabled?: boolean; promptSeen?: boolean } = {}) => {
    const args: Record<string, unknown> = {};
    if (prefs.enabled !== undefined) args.enabled = prefs.enabled;
    if (prefs.promptSeen !== undefined) args.promptSeen = prefs.promptSeen;
    return invokeCommand(API_TABLE.setBudgetForecastPrefs.cmd, args);
  };

  // The reports screen reads a record with the rows under `transactions`.
  const byCategory = out.listTransactionsByCategory;
  out.listTransactionsByCategory = async (...params: unknown[]) => {
    const r = await byCategory(...params);
    return Array.isArray(r) ? { transactions: r } : r;
  };

  const api = out as unknown as Api;
  api.dashboard = async (p: DashboardParams): Promise<DashboardData> => {
    const accounts = (await api.listAccounts()) as Array<{ id: number; accountType: string }>;
    const primary = accounts.find((a) => a.accountType === "checking") ?? null;
    const [whatsLeft, projection, upcoming, spending, recent, cashFlow, budget] = await Promise.all([
      primary ? api.whatsLeft(primary.id, p.whatsLeftDays) : Promise.resolve(null),
      primary ? api.projectBalance(primary.id, p.projectionDays) : Promise.resolve([]),
      api.listUpcomingOccurrences(null, p.upcomingFrom, p.upcomingTo),
      api.spendingByCategory(p.spendingFrom, p.spendingTo, null),
      api.recentTransactions(p.recentLimit),
      api.incomeVsExpense(p.cashFlowFrom, p.cashFlowTo, null),
      api.budgetVsActuals(p.budgetFrom, p.budgetTo),
    ]);
    return {
      primaryCheckingId: primary ? primary.id : null,
      whatsLeft,
      projection,
      upcoming,
      spending,
      recent,
      cashFlow,
      budget,
    };
  };
  return api;
}

export const api: Api = buildApi();

// Direct calls: no prefix stripping, the rejection carries the raw text.
function rawError(e: unknown): Error {
  return e instanceof Error ? e : new Error(String(e));
}

/** The file's bytes as a list of numbers. */
export async function readFileBytes(path: string): Promise<number[]> {
  try {
    return (await send("read_file_bytes", { path })) as number[];
  } catch (e) {
    throw rawError(e);
  }
}

export async function writeExportFile(path: string, content: string): Promise<void> {
  try {
    await send("write_export_file", { path, content });
  } catch (e) {
    throw rawError(e);
  }
}

export type { OpenDialogOptions, SaveDialogOptions, DialogFilter } from "../framework/dialog";
import type { OpenDialogOptions, SaveDialogOptions } from "../framework/dialog";

export async function openFileDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  try {
    const dialog = await import("../framework/dialog");
    return await dialog.open(Object.freeze({ ...options }));
  } catch (e) {
    throw rawError(e);
  }
}

export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  try {
    const dialog = await import("../framework/dialog");
    return await dialog.save(Object.freeze({ ...options }));
  } catch (e) {
    throw rawError(e);
  }
}

export async function openUrl(url: string): Promise<void> {
  try {
    const opener = await import("../framework/opener");
    await opener.openUrl(url);
  } catch (e) {
    throw rawError(e);
  }
}
