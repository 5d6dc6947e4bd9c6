// Generated from the command table (src/commands/command_table.cpp) by the command-list
// test; run the tests with QUILLORA_UPDATE_COMMAND_LIST=1 after changing the table.
// An answer that is not a described record or plain value yet is `unknown`.

export interface Account {
  id: number;
  name: string;
  accountType: string;
  institution: string | null;
  accountNumberMasked: string | null;
  currentBalance: number;
  balanceThroughToday: number;
  creditLimit: number | null;
  isActive: boolean;
  autoAddImports: boolean;
  sortOrder: number;
  groupId: number | null;
  createdAt: string;
  updatedAt: string;
}

export interface AccountGroup {
  id: number;
  name: string;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface AmortizationRow {
  n: number;
  date: string;
  payment: number;
  principal: number;
  interest: number;
  balanceAfter: number;
}

export interface AmountColumnShape {
  signsAsWritten: boolean;
  majorityNonNegative: boolean;
}

export interface AppStatus {
  dbExists: boolean;
  dbPath: string;
  isUnlocked: boolean;
  backupDir: string | null;
  autoBackupEnabled: boolean;
  backupRetention: number;
  autoSyncEnabled: boolean;
  suggestedNewDbPath: string;
  recoveryAvailable: boolean;
  recoveryKeyState: string | null;
  migrationRecoveryError: string | null;
  migrationActive: boolean;
}

export interface AutoEnterHeldItem {
  billId: number;
  payee: string;
  reason: string;
}

export interface AutoEnterReport {
  entered: AutoEnteredItem[];
  held: AutoEnterHeldItem[];
}

export interface AutoEnteredItem {
  billId: number;
  transactionId: number;
  date: string;
  payee: string;
  amount: number;
}

export interface AutoMatchSummary {
  matched: number;
  addedNew: number;
  leftForReview: number;
}

export interface AutoSyncFailure {
  connectionId: number;
  accountName: string;
  error: string;
}

export interface AutoSyncSummary {
  synced: number;
  newTransactions: number;
  skippedThrottled: number;
  failed: AutoSyncFailure[];
  warnings: AutoSyncWarning[];
}

export interface AutoSyncWarning {
  connectionId: number;
  accountName: string;
  message: string;
  warningCount: number;
}

export interface BackupInfo {
  fileName: string;
  fullPath: string;
  sizeBytes: number;
  modified: string;
}

export interface BankConnection {
  id: number;
  accountId: number;
  accountName: string | null;
  provider: string;
  ofxUrl: string | null;
  ofxOrg: string | null;
  ofxFid: string | null;
  ofxBankId: string | null;
  ofxAcctType: string | null;
  hasOfxUsername: boolean;
  hasOfxPassword: boolean;
  hasOfxAcctId: boolean;
  tellerAccountId: string | null;
  hasTellerToken: boolean;
  hasSimplefinToken: boolean;
  lastSync: string | null;
  lastSyncStatus: string | null;
  lastSyncError: string | null;
  lastSyncWarningCount: number;
  isActive: boolean;
  createdAt: string;
}

export interface BatchEnterResult {
  entered: number[];
  skipped: number;
}

export interface BatchOccurrenceRef {
  recurringBillId: number;
  occurrenceDate: string;
}

export interface BudgetForecastPrefs {
  enabled: boolean;
  promptSeen: boolean;
  hasBudgets: boolean;
  designatedAccountId: number | null;
  designatedAccountName: string | null;
  budgetCents: number;
  spentCents: number;
  committedCents: number;
  remainingCents: number;
}

export interface BudgetGrid {
  periods: string[];
  incomeRows: BudgetRow[];
  expenseRows: BudgetRow[];
  incomeTotalsBudgeted: number[];
  incomeTotalsActual: number[];
  expenseTotalsBudgeted: number[];
  expenseTotalsActual: number[];
}

export interface BudgetRow {
  categoryId: number;
  categoryName: string;
  parentId: number | null;
  isParent: boolean;
  allChildrenBudgeted: boolean;
  hasAnyChildBudget: boolean;
  budgeted: number[];
  actual: number[];
  remaining: number[];
  ownBudgeted: number[];
}

export interface CashFlowGrid {
  periods: string[];
  incomeRows: CashFlowRow[];
  expenseRows: CashFlowRow[];
  incomeTotals: number[];
  expenseTotals: number[];
  netPerPeriod: number[];
  incomeGrandTotal: number;
  expenseGrandTotal: number;
  netGrandTotal: number;
}

export interface CashFlowRow {
  categoryId: number | null;
  categoryName: string;
  kind: string;
  amounts: number[];
  total: number;
  avg: number;
}

export interface Category {
  id: number;
  name: string;
  parentId: number | null;
  categoryType: string;
  categoryGroup: string | null;
  icon: string | null;
  color: string | null;
  taxRelevant: boolean;
  isActive: boolean;
  fullPath: string;
}

export interface CategorySpendRow {
  categoryId: number | null;
  categoryName: string;
  categoryGroup: string | null;
  amount: number;
  txnCount: number;
}

export interface CategorySpendingAverage {
  categoryId: number;
  categoryName: string;
  avgAmount: number;
}

export interface CategoryTreeNode {
  categoryId: number | null;
  categoryName: string;
  amount: number;
  txnCount: number;
  directAmount: number;
  directTxnCount: number;
  children: CategorySpendRow[];
}

export interface CategoryUsage {
  transactions: number;
  splits: number;
  recurringBills: number;
  payeeRules: number;
  budgets: number;
  loans: number;
}

export interface CheckRefType {
  id: number;
  accountId: number;
  label: string;
  sortOrder: number;
  isBuiltin: boolean;
}

export interface ClaimedAccount {
  remoteId: string;
  orgName: string | null;
  accountName: string;
  balance: string;
  currency: string;
  transactionCount: number;
  holdingCount: number;
}

export interface CreateNewAccount {
  name: string;
  accountType: string;
}

export interface EditOccurrenceInput {
  recurringBillId: number;
  occurrenceDate: string;
  amount?: number | null;
  payee?: string | null;
  memo?: string | null;
}

export interface EnterOccurrenceInput {
  recurringBillId: number;
  occurrenceDate: string;
  amount?: number | null;
  payee?: string | null;
  memo?: string | null;
  txnDate?: string | null;
  categoryId?: number | null;
  checkNumber?: string | null;
}

export interface GlobalQuoteRefreshSummary {
  updated: number;
  notFound: number;
  failed: number;
  rateLimited: boolean;
  stalled: string | null;
  skippedFresh: number;
  accountsTouched: number;
}

export interface Holding {
  id: number;
  accountId: number;
  symbol: string;
  description: string | null;
  shares: number;
  price: number | null;
  marketValue: number;
  priceAsOf: string | null;
  source: string;
  remoteHoldingId: string | null;
  costBasis: number | null;
  createdAt: string;
  updatedAt: string;
}

export interface ImportPreview {
  fileName: string;
  accounts: ImportPreviewAccount[];
  unmappedCategories: string[];
  prices: QifPrice[];
  priceWarnings: string[];
  taxRelevantCategories: string[];
  newCategories: QifCategoryDef[];
  existingCategoryCount: number;
  notices: string[];
  amountColumnShape?: AmountColumnShape;
}

export interface ImportPreviewAccount {
  qifName: string | null;
  qifType: string | null;
  transactionCount: number;
  earliestDate: string | null;
  latestDate: string | null;
  totalOutflow: number;
  totalInflow: number;
  transactions: ParsedQifTransaction[];
}

export interface ImportQifOptions {
  targetAccountId: number;
  sourceAccountIndex: number;
  transactions: ParsedQifTransaction[];
  categoryMapping: Record<string, number | null>;
  skipDuplicates: boolean;
  prices?: QifPrice[];
  priceWarnings?: string[];
}

export interface IncomeExpensePeriod {
  period: string;
  income: number;
  expense: number;
  net: number;
}

export interface InvestmentIncomeRow {
  accountId: number;
  accountName: string;
  symbol: string;
  date: string;
  txnType: string;
  amount: number;
  memo: string | null;
}

export interface InvestmentReport {
  realizedGains: RealizedGainRow[];
  income: InvestmentIncomeRow[];
  totals: InvestmentTotals;
  hasAnyTransactions: boolean;
}

export interface InvestmentTotals {
  shortTermGain: number;
  longTermGain: number;
  totalGain: number;
  totalProceeds: number;
  totalCostBasis: number;
  totalIncome: number;
}

export interface InvestmentTransaction {
  id: number;
  accountId: number;
  date: string;
  txnType: string;
  symbol: string;
  shares: number;
  price: number;
  fee: number;
  amount: number;
  memo: string | null;
  linkedTransactionId: number | null;
  createdAt: string;
  updatedAt: string;
}

export interface IssueReportData {
  appVersion: string;
  osInfo: string;
  logTail: string;
}

export interface LoanSchedule {
  terms: LoanTerms;
  balance: number;
  rows: AmortizationRow[];
  payoffDate: string | null;
  totalInterest: number;
  totalPaid: number;
  neverAmortizes: boolean;
}

export interface LoanTerms {
  id: number;
  accountId: number;
  annualRatePct: number;
  paymentAmount: number;
  paymentDayOfMonth: number;
  interestCategoryId: number | null;
  originalAmount: number | null;
  startDate: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface MatchCandidate {
  localId: number;
  localDate: string;
  localPayee: string;
  localAmount: number;
  localCheckNumber: string | null;
  localCategoryName: string | null;
  score: number;
  tier: string;
}

export interface MonthInReview {
  period: string;
  periodLabel: string;
  dateFrom: string;
  dateTo: string;
  income: number;
  expense: number;
  net: number;
  priorNet: number;
  savingsRate: number;
  topCategories: MonthTopCategory[];
  topTransactions: MonthTopTransaction[];
  recurringTotal: number;
  discretionaryTotal: number;
  txnCount: number;
}

export interface MonthTopCategory {
  categoryId: number | null;
  categoryName: string;
  amount: number;
  avgAmount: number;
  delta: number;
  txnCount: number;
}

export interface MonthTopTransaction {
  id: number;
  date: string;
  payee: string;
  accountName: string;
  categoryName: string | null;
  amount: number;
}

export interface NetWorthAccount {
  accountId: number;
  accountName: string;
  accountType: string;
  balance: number;
  side: string;
  isActive: boolean;
}

export interface NetWorthPoint {
  date: string;
  assets: number;
  liabilities: number;
  netWorth: number;
}

export interface NetWorthSummary {
  trend: NetWorthPoint[];
  accounts: NetWorthAccount[];
  assetsNow: number;
  liabilitiesNow: number;
  netWorthNow: number;
  netWorthPriorMonth: number;
  netWorthPriorYear: number;
}

export interface NewAccount {
  name: string;
  accountType: string;
  institution?: string | null;
  accountNumberMasked?: string | null;
  currentBalance?: number | null;
  creditLimit?: number | null;
  autoAddImports?: boolean | null;
}

export interface NewBankConnection {
  accountId: number;
  provider: string;
  ofxUrl?: string | null;
  ofxOrg?: string | null;
  ofxFid?: string | null;
  ofxBankId?: string | null;
  ofxAcctId?: string | null;
  ofxAcctType?: string | null;
  ofxUsername?: string | null;
  ofxPassword?: string | null;
  tellerAccountId?: string | null;
  tellerToken?: string | null;
  tellerCertPath?: string | null;
  simplefinToken?: string | null;
}

export interface NewCategory {
  name: string;
  parentId?: number | null;
  categoryType: string;
  categoryGroup?: string | null;
  color?: string | null;
  taxRelevant?: boolean | null;
}

export interface NewInvestmentTransaction {
  accountId: number;
  date: string;
  txnType: string;
  symbol: string;
  shares?: number;
  price?: number;
  fee?: number;
  amount?: number;
  memo?: string | null;
  linkedTransactionId?: number | null;
}

export interface NewRecurringBill {
  accountId: number;
  payee: string;
  categoryId?: number | null;
  memo?: string | null;
  amount: number;
  frequency: string;
  intervalCount?: number | null;
  startDate: string;
  endDate?: string | null;
  dayOfMonth?: number | null;
  dayOfWeek?: number | null;
  autoEnter?: boolean | null;
  autoEnterDaysAhead?: number | null;
  remindDaysAhead?: number | null;
  isTransfer?: boolean | null;
  transferToAccountId?: number | null;
}

export interface NewSavingsGoal {
  name: string;
  accountId: number;
  targetAmount: number;
  targetDate?: string | null;
}

export interface NewSplit {
  categoryId?: number | null;
  amount: number;
  memo?: string | null;
  transferToAccountId?: number | null;
  transferAccountName?: string | null;
}

export interface NewTransaction {
  accountId: number;
  date: string;
  payee: string;
  categoryId?: number | null;
  memo?: string | null;
  amount: number;
  checkNumber?: string | null;
  status?: string | null;
  splits?: NewSplit[] | null;
  transferToAccountId?: number | null;
}

export interface OpenLot {
  openDate: string;
  shares: number;
  costPerShare: number;
}

export interface ParsedQifTransaction {
  date?: string | null;
  amount?: number | null;
  payee?: string | null;
  memo?: string | null;
  category?: string | null;
  checkNumber?: string | null;
  cleared?: string | null;
  isTransfer: boolean;
  transferTarget?: string | null;
  splits: ParsedSplit[];
  action?: string | null;
  security?: string | null;
  securityName?: string | null;
  quantity?: number | null;
  price?: number | null;
  commission?: number | null;
  fitid?: string | null;
}

export interface ParsedSplit {
  category?: string | null;
  memo?: string | null;
  amount?: number | null;
  isTransfer?: boolean;
  transferTarget?: string | null;
}

export interface PayeeRule {
  id: number;
  matchPattern: string;
  matchType: string;
  canonicalPayee: string;
  priority: number;
  isAuto: boolean;
  createdAt: string;
}

export interface PayeeRuleCleanupSummary {
  rewritten: number;
  deleted: number;
}

export interface PayeeSuggestion {
  payee: string;
  categoryId: number | null;
  categoryName: string | null;
  lastAmount: number;
  lastMemo: string | null;
  useCount: number;
}

export interface PendingImport {
  importedId: number;
  accountId: number;
  date: string;
  payee: string;
  memo: string | null;
  amount: number;
  bankTransactionId: string | null;
  categoryId: number | null;
  autoMatch: MatchCandidate | null;
  allCandidates: MatchCandidate[];
}

export interface PendingImportCount {
  accountId: number;
  count: number;
}

export interface PositionCostBasis {
  accountId: number;
  symbol: string;
  method: string;
  shares: number;
  costBasis: number | null;
  marketValue: number | null;
  unrealizedGain: number | null;
  openLots: OpenLot[];
  realized: RealizedSale[];
}

export interface PriceImportSummary {
  updated: number;
  skippedNotHeld: number;
}

export interface PriceRow {
  symbol: string;
  price: number;
  asOf?: string | null;
}

export interface ProjectionPoint {
  date: string;
  accountId: number;
  balance: number;
}

export interface QifCategoryDef {
  path: string;
  taxRelevant: boolean;
  categoryType?: string | null;
}

export interface QifExportSummary {
  accounts: number;
  transactions: number;
  investmentTransactions: number;
  categories: number;
}

export interface QifImportResult {
  imported: number;
  skippedDuplicates: number;
  errors: string[];
  pricesApplied: number;
}

export interface QifPrice {
  symbol: string;
  price: number;
  date: string;
}

export interface QuoteRefreshSummary {
  updated: number;
  notFound: number;
  failed: number;
  rateLimited: boolean;
  stalled: string | null;
}

export interface QuoteSettings {
  provider: string;
  hasKey: boolean;
  alphaVantageHasKey: boolean;
  eodhdHasKey: boolean;
  autoRefresh: boolean;
  lastAutoRefresh: string | null;
}

export interface RealizedGainRow {
  accountId: number;
  accountName: string;
  symbol: string;
  sellDate: string;
  shares: number;
  proceeds: number;
  costBasis: number;
  gain: number;
  longTerm: boolean;
  acquiredDate: string | null;
}

export interface RealizedSale {
  sellDate: string;
  shares: number;
  proceeds: number;
  costBasis: number;
  gain: number;
  longTerm: boolean;
  acquiredDate: string | null;
}

export interface RecentFileEntry {
  path: string;
  lastOpened: string;
  exists: boolean;
  isActive: boolean;
}

export interface RecordedInvestmentIds {
  transactionId: number;
  investmentTransactionId: number;
}

export interface RecoveryKeyResult {
  recoveryKey: string;
}

export interface RecurringBill {
  id: number;
  accountId: number;
  payee: string;
  categoryId: number | null;
  categoryName: string | null;
  memo: string | null;
  amount: number;
  frequency: string;
  intervalCount: number;
  startDate: string;
  endDate: string | null;
  nextDueDate: string;
  dayOfMonth: number | null;
  dayOfWeek: number | null;
  autoEnter: boolean;
  autoEnterDaysAhead: number;
  remindDaysAhead: number;
  isActive: boolean;
  isTransfer: boolean;
  transferToAccountId: number | null;
}

export interface RecurringSuggestion {
  accountId: number;
  accountName: string | null;
  payee: string;
  amount: number;
  amountVaries: boolean;
  frequency: string;
  intervalCount: number;
  dayOfMonth: number | null;
  dayOfWeek: number | null;
  categoryId: number | null;
  nextDueDate: string;
  occurrenceCount: number;
  firstDate: string;
  lastDate: string;
  medianIntervalDays: number;
}

export interface ReportTransaction {
  id: number;
  accountId: number;
  accountName: string;
  date: string;
  payee: string;
  categoryName: string | null;
  memo: string | null;
  amount: number;
  checkNumber: string | null;
}

export interface SavingsGoal {
  id: number;
  name: string;
  accountId: number;
  accountName: string;
  accountBalanceThroughToday: number;
  targetAmount: number;
  targetDate: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface SetBudgetInput {
  categoryId: number;
  month: string;
  amount: number;
}

export interface SetLoanTerms {
  accountId: number;
  annualRatePct: number;
  paymentAmount: number;
  paymentDayOfMonth: number;
  interestCategoryId?: number | null;
  originalAmount?: number | null;
  startDate?: string | null;
}

export interface SimpleFinClaim {
  sessionId: string;
  accounts: ClaimedAccount[];
  warnings: string[];
}

export interface SimpleFinMapping {
  remoteId: string;
  localAccountId?: number | null;
  createNew?: CreateNewAccount | null;
}

export interface SyncResult {
  connectionId: number;
  accountId: number;
  fetched: number;
  inserted: number;
  skippedExisting: number;
  skippedPending: number;
  statusCode: number | null;
  statusMessage: string | null;
  ledgerBalance: number | null;
  ledgerBalanceDate: string | null;
  groupInserted: number;
  groupAccountCount: number;
  warning: string | null;
}

export interface Transaction {
  id: number;
  accountId: number;
  date: string;
  payee: string;
  categoryId: number | null;
  categoryName: string | null;
  memo: string | null;
  amount: number;
  balanceAfter: number | null;
  checkNumber: string | null;
  status: string;
  source: string;
  bankTransactionId: string | null;
  matchedToId: number | null;
  recurringBillId: number | null;
  transferTransactionId: number | null;
  transferAccountName: string | null;
  hasSplits: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface TransactionCursor {
  afterId?: number | null;
}

export interface TransactionFilter {
  accountId?: number | null;
  dateFrom?: string | null;
  dateTo?: string | null;
  categoryIds?: number[] | null;
  status?: string | null;
  txnType?: string | null;
  minAmount?: number | null;
  maxAmount?: number | null;
  search?: string | null;
  sortBy?: string | null;
  sortDir?: string | null;
  limit?: number | null;
  offset?: number | null;
}

export interface TransactionPage {
  transactions: Transaction[];
  totalCount: number;
}

export interface TransactionSplit {
  id: number;
  transactionId: number;
  categoryId: number | null;
  categoryName: string | null;
  amount: number;
  memo: string | null;
  sortOrder: number;
  transferTransactionId: number | null;
  transferAccountName: string | null;
  transferAccountId: number | null;
}

export interface TransferImportSummary {
  accounts: number;
  transactions: number;
  investmentTransactions: number;
  holdings: number;
  categories: number;
  budgets: number;
  recurringBills: number;
  payeeRules: number;
  savingsGoals: number;
}

export interface TxfExportSummary {
  records: number;
}

export interface UpcomingOccurrence {
  recurringBillId: number;
  accountId: number;
  date: string;
  payee: string;
  categoryId: number | null;
  categoryName: string | null;
  memo: string | null;
  amount: number;
  autoEnter: boolean;
  isSkipped: boolean;
  isDismissed: boolean;
  isEntered: boolean;
  isTransfer: boolean;
  transferToAccountId: number | null;
}

export interface UpdateAccount {
  id: number;
  name?: string | null;
  accountType?: string | null;
  institution?: string | null;
  accountNumberMasked?: string | null;
  creditLimit?: number | null;
  isActive?: boolean | null;
  autoAddImports?: boolean | null;
  sortOrder?: number | null;
}

export interface UpdateBankConnection {
  id: number;
  provider?: string | null;
  ofxUrl?: string | null;
  ofxOrg?: string | null;
  ofxFid?: string | null;
  ofxBankId?: string | null;
  ofxAcctId?: string | null;
  ofxAcctType?: string | null;
  ofxUsername?: string | null;
  ofxPassword?: string | null;
  tellerAccountId?: string | null;
  tellerToken?: string | null;
  tellerCertPath?: string | null;
  simplefinToken?: string | null;
  isActive?: boolean | null;
}

export interface UpdateHolding {
  id: number;
  symbol?: string | null;
  description?: string | null;
  shares?: number | null;
  price?: number | null;
}

export interface UpdateInvestmentTransaction {
  id: number;
  date?: string | null;
  txnType?: string | null;
  symbol?: string | null;
  shares?: number | null;
  price?: number | null;
  fee?: number | null;
  amount?: number | null;
  memo?: string | null;
}

export interface UpdateRecurringBill {
  id: number;
  payee?: string | null;
  categoryId?: number | null;
  memo?: string | null;
  amount?: number | null;
  frequency?: string | null;
  intervalCount?: number | null;
  startDate?: string | null;
  endDate?: string | null;
  dayOfMonth?: number | null;
  dayOfWeek?: number | null;
  autoEnter?: boolean | null;
  autoEnterDaysAhead?: number | null;
  remindDaysAhead?: number | null;
  isActive?: boolean | null;
  isTransfer?: boolean | null;
  transferToAccountId?: number | null;
}

export interface UpdateSavingsGoal {
  id: number;
  name?: string | null;
  accountId?: number | null;
  targetAmount?: number | null;
  targetDate?: string | null;
}

export interface UpdateTransaction {
  id: number;
  date?: string | null;
  payee?: string | null;
  categoryId?: number | null;
  memo?: string | null;
  amount?: number | null;
  checkNumber?: string | null;
  status?: string | null;
  splits?: NewSplit[] | null;
}

export interface WhatsLeft {
  accountId: number;
  currentBalance: number;
  upcomingBillsTotal: number;
  budgetSpendBeforeIncome: number;
  nextIncomeDate: string | null;
  amountLeft: number;
}

export interface CommandArgs {
  accept_all_matches: { accountId: number };
  accept_all_new: { accountId: number };
  accept_as_new: { importedId: number };
  accept_match: { importedId: number; localId: number };
  acknowledge_recovery_key: Record<string, never>;
  add_check_ref_type: { accountId: number; label: string };
  apply_import_category_tax_flags: { paths: string[] };
  auto_backup_on_unlock: Record<string, never>;
  auto_fill_budgets: { targetMonth: string; lookbackMonths?: number | null };
  auto_refresh_quotes_on_unlock: Record<string, never>;
  auto_sync_on_unlock: Record<string, never>;
  budget_vs_actuals: { dateFrom: string; dateTo: string };
  bulk_set_status: { ids: number[]; status: string };
  cancel_simplefin_session: { sessionId: string };
  cash_flow_grid: { dateFrom: string; dateTo: string; accountId?: number | null };
  category_spending_averages: { lookbackMonths?: number | null };
  category_usage: { id: number };
  claim_simplefin_token: { setupToken: string };
  cleanup_payee_rules: Record<string, never>;
  clear_all_budgets: Record<string, never>;
  convert_to_transfer: { transactionId: number; targetAccountId: number };
  copy_budget_forward: { sourceMonth: string; throughMonth: string };
  create_account: { input: NewAccount };
  create_account_group: { name: string };
  create_backup: Record<string, never>;
  create_bank_connection: { payload: NewBankConnection };
  create_category: { input: NewCategory };
  create_holding: { accountId: number; symbol: string; description?: string | null; shares: number; price?: number | null };
  create_import_categories: { paths: string[]; categories?: QifCategoryDef[] | null };
  create_import_category_list: { categories: QifCategoryDef[] };
  create_payee_rule: { pattern: string; canonical: string; priority: number };
  create_recurring_bill: { input: NewRecurringBill };
  create_savings_goal: { input: NewSavingsGoal };
  create_transaction: { input: NewTransaction };
  debug_dump_simplefin: { connectionId: number; daysBack?: number | null };
  delete_account: { id: number };
  delete_account_group: { id: number };
  delete_bank_connection: { id: number };
  delete_budget: { categoryId: number; month: string };
  delete_category: { id: number };
  delete_category_with_reassign: { id: number; reassignTo?: number | null };
  delete_check_ref_type: { id: number };
  delete_holding: { id: number };
  delete_imported: { importedId: number };
  delete_investment_transaction: { id: number };
  delete_loan_terms: { accountId: number };
  delete_payee_rule: { id: number };
  delete_recurring_bill: { id: number };
  delete_savings_goal: { id: number };
  delete_transaction: { id: number };
  detect_recurring_charges: Record<string, never>;
  dismiss_occurrence: { recurringBillId: number; occurrenceDate: string };
  dismiss_recovery_key_nudge: Record<string, never>;
  dismiss_recurring_suggestion: { accountId: number; payee: string };
  edit_occurrence_override: { input: EditOccurrenceInput };
  enter_occurrence: { input: EnterOccurrenceInput };
  enter_occurrences_batch: { items: BatchOccurrenceRef[] };
  export_qif: { path: string };
  export_transfer: { path: string };
  export_txf: { from: string; to: string; path: string };
  generate_recovery_key: { password?: string | null };
  get_account: { id: number };
  get_account_type_lock: { id: number };
  get_app_status: Record<string, never>;
  get_bank_connection: { id: number };
  get_budget_forecast_prefs: Record<string, never>;
  get_category: { id: number };
  get_cleared_balance: { accountId: number };
  get_cost_basis_method: { accountId: number };
  get_issue_report_data: Record<string, never>;
  get_loan_schedule: { accountId: number };
  get_loan_terms: { accountId: number };
  get_position_detail: { accountId: number; symbol: string };
  get_quote_settings: Record<string, never>;
  get_recurring_bill: { id: number };
  get_transaction: { id: number };
  get_transaction_splits: { transactionId: number };
  global_search: { query: string; limit?: number | null };
  import_holding_prices: { accountId: number; rows: PriceRow[] };
  import_qif: { opts: ImportQifOptions };
  import_transfer: { bytes: number[] };
  income_vs_expense: { dateFrom: string; dateTo: string; accountId?: number | null };
  initialize_database: { password: string; path?: string | null };
  investment_report: { from: string; to: string };
  list_account_groups: Record<string, never>;
  list_accounts: Record<string, never>;
  list_backups: Record<string, never>;
  list_bank_connections: { accountId?: number | null };
  list_categories: Record<string, never>;
  list_check_ref_types: { accountId: number };
  list_holdings: { accountId: number };
  list_investment_transactions: { accountId: number; symbol?: string | null };
  list_linked_cash_transactions: { accountId: number };
  list_manual_match_candidates: { importedId: number };
  list_payee_rules: Record<string, never>;
  list_pending_import_counts: Record<string, never>;
  list_pending_imports: { accountId: number };
  list_recent_files: Record<string, never>;
  list_recurring_bills: { accountId?: number | null };
  list_savings_goals: Record<string, never>;
  list_transactions: { filter: TransactionFilter; cursor?: TransactionCursor | null };
  list_transactions_by_category: { categoryId?: number | null; includeDescendants: boolean; dateFrom: string; dateTo: string; accountId?: number | null };
  list_upcoming_occurrences: { accountId?: number | null; windowStart: string; windowEnd: string };
  lock_database: Record<string, never>;
  log_frontend_error: { level: string; message: string; context?: string | null };
  month_in_review: { period: string };
  move_account_to_group: { accountId: number; groupId?: number | null; accountIds: number[] };
  net_worth_over_time: { dateFrom: string; dateTo: string };
  net_worth_summary: { dateFrom: string; dateTo: string };
  next_check_number: { accountId: number };
  open_db_file: { path: string };
  parse_csv_bytes: { fileName: string; bytes: number[] };
  parse_ofx_file_bytes: { fileName: string; bytes: number[] };
  parse_qif_bytes: { fileName: string; bytes: number[] };
  project_balance: { accountId: number; daysAhead: number };
  read_file_bytes: { path: string };
  recent_transactions: { limit: number };
  record_investment_transaction: { input: NewInvestmentTransaction };
  refresh_all_holding_prices: Record<string, never>;
  refresh_holding_prices: { accountId: number };
  relink_simplefin_connections: { connectionIds: number[]; setupToken: string };
  remove_recent_file: { path: string };
  rename_account_group: { id: number; name: string };
  reorder_account_groups: { groupIds: number[] };
  reorder_accounts: { accountIds: number[] };
  reset_password_after_recovery: { newPassword: string };
  save_simplefin_connections: { sessionId: string; mappings: SimpleFinMapping[] };
  search_payees: { query: string; limit?: number | null };
  set_account_balance: { accountId: number; newBalance: number };
  set_account_group: { accountId: number; groupId?: number | null };
  set_backup_dir: { dir: string };
  set_budget: { input: SetBudgetInput };
  set_budget_forecast_prefs: { enabled?: boolean | null; promptSeen?: boolean | null };
  set_category_tax_relevant: { id: number; taxRelevant: boolean };
  set_cost_basis_method: { accountId: number; method: string };
  set_db_path: { newPath: string };
  set_holding_price: { accountId: number; symbol: string; price: number; asOf?: string | null };
  set_loan_terms: { input: SetLoanTerms };
  set_quote_api_key: { provider: string; key: string };
  set_quote_auto_refresh: { enabled: boolean };
  set_quote_provider: { provider: string };
  set_transaction_splits: { transactionId: number; splits: NewSplit[] };
  set_transaction_status: { id: number; status: string };
  skip_occurrence: { recurringBillId: number; occurrenceDate: string };
  spending_by_category: { dateFrom: string; dateTo: string; accountId?: number | null };
  spending_by_category_grouped: { dateFrom: string; dateTo: string; accountId?: number | null };
  submit_feedback: { kind: string; message: string; email?: string | null };
  sync_bank_connection: { connectionId: number; daysBack?: number | null };
  take_auto_enter_result: Record<string, never>;
  take_forward_skew_warning: Record<string, never>;
  tax_report: { dateFrom: string; dateTo: string };
  unconvert_transfer: { transactionId: number };
  undo_occurrence_override: { recurringBillId: number; occurrenceDate: string };
  unenter_occurrence: { recurringBillId: number; occurrenceDate: string };
  unlock_database: { password: string };
  unlock_with_recovery_key: { recoveryKey: string };
  update_account: { input: UpdateAccount };
  update_auto_backup_settings: { enabled: boolean; retention: number };
  update_auto_sync_settings: { enabled: boolean };
  update_bank_connection: { payload: UpdateBankConnection };
  update_category: { id: number; name: string };
  update_holding: { input: UpdateHolding };
  update_imported_category: { importedId: number; categoryId?: number | null };
  update_imported_date: { importedId: number; date: string };
  update_imported_payee: { importedId: number; newPayee: string; newMemo?: string | null };
  update_investment_transaction: { input: UpdateInvestmentTransaction };
  update_payee_rule: { id: number; pattern: string; canonical: string; priority: number };
  update_recurring_bill: { input: UpdateRecurringBill };
  update_savings_goal: { input: UpdateSavingsGoal };
  update_transaction: { input: UpdateTransaction };
  whats_left: { accountId: number; daysAhead: number };
  write_export_file: { path: string; content: string };
}

export interface CommandResult {
  accept_all_matches: AutoMatchSummary;
  accept_all_new: AutoMatchSummary;
  accept_as_new: null;
  accept_match: null;
  acknowledge_recovery_key: null;
  add_check_ref_type: CheckRefType;
  apply_import_category_tax_flags: number;
  auto_backup_on_unlock: null;
  auto_fill_budgets: number;
  auto_refresh_quotes_on_unlock: GlobalQuoteRefreshSummary | null;
  auto_sync_on_unlock: AutoSyncSummary;
  budget_vs_actuals: BudgetGrid;
  bulk_set_status: number;
  cancel_simplefin_session: null;
  cash_flow_grid: CashFlowGrid;
  category_spending_averages: CategorySpendingAverage[];
  category_usage: CategoryUsage;
  claim_simplefin_token: SimpleFinClaim;
  cleanup_payee_rules: PayeeRuleCleanupSummary;
  clear_all_budgets: number;
  convert_to_transfer: Transaction;
  copy_budget_forward: number;
  create_account: Account;
  create_account_group: AccountGroup;
  create_backup: BackupInfo;
  create_bank_connection: number;
  create_category: Category;
  create_holding: Holding;
  create_import_categories: Record<string, number>;
  create_import_category_list: Record<string, number>;
  create_payee_rule: PayeeRule;
  create_recurring_bill: RecurringBill;
  create_savings_goal: SavingsGoal;
  create_transaction: Transaction;
  debug_dump_simplefin: string;
  delete_account: null;
  delete_account_group: null;
  delete_bank_connection: null;
  delete_budget: null;
  delete_category: null;
  delete_category_with_reassign: null;
  delete_check_ref_type: null;
  delete_holding: null;
  delete_imported: null;
  delete_investment_transaction: null;
  delete_loan_terms: null;
  delete_payee_rule: null;
  delete_recurring_bill: null;
  delete_savings_goal: null;
  delete_transaction: null;
  detect_recurring_charges: RecurringSuggestion[];
  dismiss_occurrence: null;
  dismiss_recovery_key_nudge: null;
  dismiss_recurring_suggestion: null;
  edit_occurrence_override: null;
  enter_occurrence: number;
  enter_occurrences_batch: BatchEnterResult;
  export_qif: QifExportSummary;
  export_transfer: TransferImportSummary;
  export_txf: TxfExportSummary;
  generate_recovery_key: RecoveryKeyResult;
  get_account: Account;
  get_account_type_lock: string | null;
  get_app_status: AppStatus;
  get_bank_connection: BankConnection;
  get_budget_forecast_prefs: BudgetForecastPrefs;
  get_category: Category;
  get_cleared_balance: number;
  get_cost_basis_method: string;
  get_issue_report_data: IssueReportData;
  get_loan_schedule: LoanSchedule;
  get_loan_terms: LoanTerms | null;
  get_position_detail: PositionCostBasis;
  get_quote_settings: QuoteSettings;
  get_recurring_bill: RecurringBill;
  get_transaction: Transaction;
  get_transaction_splits: TransactionSplit[];
  global_search: ReportTransaction[];
  import_holding_prices: PriceImportSummary;
  import_qif: QifImportResult;
  import_transfer: TransferImportSummary;
  income_vs_expense: IncomeExpensePeriod[];
  initialize_database: null;
  investment_report: InvestmentReport;
  list_account_groups: AccountGroup[];
  list_accounts: Account[];
  list_backups: BackupInfo[];
  list_bank_connections: BankConnection[];
  list_categories: Category[];
  list_check_ref_types: CheckRefType[];
  list_holdings: Holding[];
  list_investment_transactions: InvestmentTransaction[];
  list_linked_cash_transactions: RecordedInvestmentIds[];
  list_manual_match_candidates: MatchCandidate[];
  list_payee_rules: PayeeRule[];
  list_pending_import_counts: PendingImportCount[];
  list_pending_imports: PendingImport[];
  list_recent_files: RecentFileEntry[];
  list_recurring_bills: RecurringBill[];
  list_savings_goals: SavingsGoal[];
  list_transactions: TransactionPage;
  list_transactions_by_category: ReportTransaction[];
  list_upcoming_occurrences: UpcomingOccurrence[];
  lock_database: null;
  log_frontend_error: null;
  month_in_review: MonthInReview;
  move_account_to_group: null;
  net_worth_over_time: NetWorthPoint[];
  net_worth_summary: NetWorthSummary;
  next_check_number: number;
  open_db_file: null;
  parse_csv_bytes: ImportPreview;
  parse_ofx_file_bytes: ImportPreview;
  parse_qif_bytes: ImportPreview;
  project_balance: ProjectionPoint[];
  read_file_bytes: number[];
  recent_transactions: ReportTransaction[];
  record_investment_transaction: InvestmentTransaction;
  refresh_all_holding_prices: GlobalQuoteRefreshSummary;
  refresh_holding_prices: QuoteRefreshSummary;
  relink_simplefin_connections: null;
  remove_recent_file: null;
  rename_account_group: AccountGroup;
  reorder_account_groups: null;
  reorder_accounts: null;
  reset_password_after_recovery: null;
  save_simplefin_connections: number[];
  search_payees: PayeeSuggestion[];
  set_account_balance: Account;
  set_account_group: null;
  set_backup_dir: null;
  set_budget: null;
  set_budget_forecast_prefs: BudgetForecastPrefs;
  set_category_tax_relevant: Category;
  set_cost_basis_method: null;
  set_db_path: null;
  set_holding_price: Holding;
  set_loan_terms: LoanTerms;
  set_quote_api_key: null;
  set_quote_auto_refresh: null;
  set_quote_provider: null;
  set_transaction_splits: null;
  set_transaction_status: Transaction;
  skip_occurrence: null;
  spending_by_category: CategorySpendRow[];
  spending_by_category_grouped: CategoryTreeNode[];
  submit_feedback: null;
  sync_bank_connection: SyncResult;
  take_auto_enter_result: AutoEnterReport;
  take_forward_skew_warning: string[];
  tax_report: CategorySpendRow[];
  unconvert_transfer: Transaction;
  undo_occurrence_override: null;
  unenter_occurrence: null;
  unlock_database: null;
  unlock_with_recovery_key: null;
  update_account: Account;
  update_auto_backup_settings: null;
  update_auto_sync_settings: null;
  update_bank_connection: null;
  update_category: Category;
  update_holding: Holding;
  update_imported_category: null;
  update_imported_date: null;
  update_imported_payee: null;
  update_investment_transaction: InvestmentTransaction;
  update_payee_rule: PayeeRule;
  update_recurring_bill: RecurringBill;
  update_savings_goal: SavingsGoal;
  update_transaction: Transaction;
  whats_left: WhatsLeft;
  write_export_file: null;
}

export type CommandName = keyof CommandArgs;
