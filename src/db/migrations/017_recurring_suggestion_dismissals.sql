-- Payees the recurring-charge detector must not suggest again.
CREATE TABLE recurring_suggestion_dismissals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    payee_lower TEXT NOT NULL,
    dismissed_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(account_id, payee_lower)
);
