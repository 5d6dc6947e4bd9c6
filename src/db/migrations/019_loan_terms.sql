-- Amortization terms of a loan account; the schedule itself is never stored.
CREATE TABLE loan_terms (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL UNIQUE REFERENCES accounts(id) ON DELETE CASCADE,
    annual_rate_pct REAL NOT NULL,
    payment_amount REAL NOT NULL,
    payment_day_of_month INTEGER NOT NULL,
    interest_category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    original_amount REAL,
    start_date TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
