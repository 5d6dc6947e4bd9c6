-- Allows the cash pseudo-holding (source 'cash'). No table references
-- holdings, so the rebuild needs no foreign-key handling.
CREATE TABLE holdings_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    symbol TEXT NOT NULL,
    description TEXT,
    shares REAL NOT NULL DEFAULT 0,
    price REAL,
    market_value REAL NOT NULL DEFAULT 0,
    price_as_of TEXT,
    source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'simplefin', 'csv', 'quote', 'cash')),
    remote_holding_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    cost_basis REAL,
    UNIQUE(account_id, symbol)
);

INSERT INTO holdings_new (
    id, account_id, symbol, description, shares, price, market_value,
    price_as_of, source, remote_holding_id, created_at, updated_at, cost_basis
)
SELECT
    id, account_id, symbol, description, shares, price, market_value,
    price_as_of, source, remote_holding_id, created_at, updated_at, cost_basis
FROM holdings;

DROP TABLE holdings;
ALTER TABLE holdings_new RENAME TO holdings;

CREATE INDEX idx_holdings_account ON holdings(account_id);
