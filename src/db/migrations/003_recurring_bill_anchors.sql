-- Weekday anchors and the semimonthly frequency (the 1st and the 15th).
-- SQLite cannot change a CHECK in place, so the table is rebuilt; the runner
-- switches foreign keys off around this step so that dropping the old table
-- keeps every override.

ALTER TABLE recurring_bills ADD COLUMN day_of_week INTEGER;

CREATE TABLE recurring_bills_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    payee TEXT NOT NULL,
    category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    memo TEXT,
    amount REAL NOT NULL,
    frequency TEXT NOT NULL CHECK (frequency IN ('weekly', 'biweekly', 'semimonthly', 'monthly', 'quarterly', 'yearly')),
    interval_count INTEGER NOT NULL DEFAULT 1,
    start_date TEXT NOT NULL,
    end_date TEXT,
    next_due_date TEXT NOT NULL,
    day_of_month INTEGER,
    day_of_week INTEGER,
    auto_enter INTEGER NOT NULL DEFAULT 0,
    remind_days_ahead INTEGER NOT NULL DEFAULT 3,
    is_budget_item INTEGER NOT NULL DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

INSERT INTO recurring_bills_new (
    id, account_id, payee, category_id, memo, amount, frequency, interval_count,
    start_date, end_date, next_due_date, day_of_month, day_of_week, auto_enter,
    remind_days_ahead, is_budget_item, is_active, created_at, updated_at
)
SELECT
    id, account_id, payee, category_id, memo, amount, frequency, interval_count,
    start_date, end_date, next_due_date, day_of_month, NULL, auto_enter,
    remind_days_ahead, is_budget_item, is_active, created_at, updated_at
FROM recurring_bills;

DROP TABLE recurring_bills;
ALTER TABLE recurring_bills_new RENAME TO recurring_bills;

CREATE INDEX idx_recurring_active ON recurring_bills(is_active, next_due_date);
