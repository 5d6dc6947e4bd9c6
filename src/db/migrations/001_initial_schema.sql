-- The first schema: twelve tables and their indexes.

CREATE TABLE accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    account_type TEXT NOT NULL CHECK (account_type IN ('checking', 'savings', 'credit_card')),
    institution TEXT,
    account_number_masked TEXT,
    current_balance REAL NOT NULL DEFAULT 0,
    credit_limit REAL,
    is_active INTEGER NOT NULL DEFAULT 1,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    parent_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    category_type TEXT NOT NULL CHECK (category_type IN ('expense', 'income', 'transfer')),
    category_group TEXT,
    icon TEXT,
    color TEXT,
    tax_relevant INTEGER NOT NULL DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(name, parent_id)
);
CREATE INDEX idx_categories_parent ON categories(parent_id);
CREATE INDEX idx_categories_type ON categories(category_type);

CREATE TABLE transactions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    payee TEXT NOT NULL,
    category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    memo TEXT,
    amount REAL NOT NULL,
    balance_after REAL,
    check_number TEXT,
    status TEXT NOT NULL DEFAULT 'uncleared' CHECK (status IN ('uncleared', 'cleared', 'reconciled')),
    source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'imported', 'recurring', 'matched')),
    bank_transaction_id TEXT,
    matched_to_id INTEGER REFERENCES transactions(id) ON DELETE SET NULL,
    recurring_bill_id INTEGER,
    transfer_transaction_id INTEGER REFERENCES transactions(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_transactions_account_date ON transactions(account_id, date);
CREATE INDEX idx_transactions_category ON transactions(category_id);
CREATE INDEX idx_transactions_payee ON transactions(payee);
CREATE INDEX idx_transactions_bank_txn_id ON transactions(bank_transaction_id);
CREATE INDEX idx_transactions_date ON transactions(date);
CREATE INDEX idx_transactions_status ON transactions(account_id, status);

CREATE TABLE transaction_splits (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    transaction_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
    category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    amount REAL NOT NULL,
    memo TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_splits_transaction ON transaction_splits(transaction_id);
CREATE INDEX idx_splits_category ON transaction_splits(category_id);

CREATE TABLE recurring_bills (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    payee TEXT NOT NULL,
    category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    memo TEXT,
    amount REAL NOT NULL,
    frequency TEXT NOT NULL CHECK (frequency IN ('weekly', 'biweekly', 'monthly', 'quarterly', 'yearly')),
    interval_count INTEGER NOT NULL DEFAULT 1,
    start_date TEXT NOT NULL,
    end_date TEXT,
    next_due_date TEXT NOT NULL,
    day_of_month INTEGER,
    auto_enter INTEGER NOT NULL DEFAULT 0,
    remind_days_ahead INTEGER NOT NULL DEFAULT 3,
    is_budget_item INTEGER NOT NULL DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_recurring_active ON recurring_bills(is_active, next_due_date);

CREATE TABLE recurring_bill_overrides (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    recurring_bill_id INTEGER NOT NULL REFERENCES recurring_bills(id) ON DELETE CASCADE,
    occurrence_date TEXT NOT NULL,
    amount REAL,
    payee TEXT,
    memo TEXT,
    is_skipped INTEGER NOT NULL DEFAULT 0,
    is_dismissed INTEGER NOT NULL DEFAULT 0,
    UNIQUE(recurring_bill_id, occurrence_date)
);

CREATE TABLE payee_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    match_pattern TEXT NOT NULL,
    match_type TEXT NOT NULL DEFAULT 'contains' CHECK (match_type IN ('exact', 'contains', 'regex', 'starts_with')),
    canonical_payee TEXT NOT NULL,
    category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    priority INTEGER NOT NULL DEFAULT 0,
    is_auto INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_payee_rules_priority ON payee_rules(priority DESC);

CREATE TABLE bank_connections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    provider TEXT NOT NULL CHECK (provider IN ('ofx_direct', 'teller', 'simplefin', 'plaid', 'manual_import')),
    ofx_url TEXT,
    ofx_org TEXT,
    ofx_fid TEXT,
    ofx_bank_id TEXT,
    ofx_acct_id_enc BLOB,
    ofx_acct_type TEXT,
    ofx_username_enc BLOB,
    ofx_password_enc BLOB,
    teller_account_id TEXT,
    teller_token_enc BLOB,
    teller_cert_path TEXT,
    simplefin_token_enc BLOB,
    plaid_item_id TEXT,
    plaid_token_enc BLOB,
    last_sync TEXT,
    last_sync_status TEXT,
    last_sync_error TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_bank_conn_account ON bank_connections(account_id);

CREATE TABLE check_ref_types (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    UNIQUE(account_id, label)
);

CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE backup_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL DEFAULT (datetime('now')),
    destination TEXT NOT NULL,
    file_path TEXT,
    status TEXT NOT NULL,
    size_bytes INTEGER,
    error_message TEXT
);

CREATE TABLE balance_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    balance REAL NOT NULL,
    UNIQUE(account_id, date)
);
CREATE INDEX idx_snapshots_date ON balance_snapshots(date);
