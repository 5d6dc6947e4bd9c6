-- Faster pending-import and payee lookups, and a split flag on each transaction.
CREATE INDEX IF NOT EXISTS idx_transactions_pending_imports
    ON transactions(account_id, source, status, date DESC)
    WHERE bank_transaction_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_transactions_payee_nocase ON transactions(payee COLLATE NOCASE);
ALTER TABLE transactions ADD COLUMN has_splits INTEGER NOT NULL DEFAULT 0;
UPDATE transactions SET has_splits = 1
    WHERE id IN (SELECT DISTINCT transaction_id FROM transaction_splits);
