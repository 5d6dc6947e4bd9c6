-- Positions of investment accounts.
CREATE TABLE holdings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    symbol TEXT NOT NULL,
    description TEXT,
    shares REAL NOT NULL DEFAULT 0,
    price REAL,
    market_value REAL NOT NULL DEFAULT 0,
    price_as_of TEXT,
    source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'simplefin', 'csv', 'quote')),
    remote_holding_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(account_id, symbol)
);
CREATE INDEX idx_holdings_account ON holdings(account_id);
