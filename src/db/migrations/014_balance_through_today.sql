-- The balance over rows dated on or before today. Seeded with the current
-- balance, which still counts future rows; the next step recomputes it.
ALTER TABLE accounts ADD COLUMN balance_through_today REAL NOT NULL DEFAULT 0;
UPDATE accounts SET balance_through_today = current_balance;
