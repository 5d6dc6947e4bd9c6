-- Share activity of investment accounts and the cost-basis method and cache.
CREATE TABLE investment_transactions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    txn_type TEXT NOT NULL CHECK (txn_type IN ('buy','sell','div','reinvest','split')),
    symbol TEXT NOT NULL,
    shares REAL NOT NULL DEFAULT 0,
    price REAL NOT NULL DEFAULT 0,
    fee REAL NOT NULL DEFAULT 0,
    amount REAL NOT NULL DEFAULT 0,
    memo TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_invtxn_account_symbol ON investment_transactions(account_id, symbol, date);

ALTER TABLE accounts ADD COLUMN cost_basis_method TEXT NOT NULL DEFAULT 'fifo' CHECK (cost_basis_method IN ('fifo','average','specific'));

ALTER TABLE holdings ADD COLUMN cost_basis REAL;
