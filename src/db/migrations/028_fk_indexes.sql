-- Indexes behind the foreign keys into transactions, so a delete does not scan.
CREATE INDEX IF NOT EXISTS idx_transactions_matched_to ON transactions(matched_to_id);
CREATE INDEX IF NOT EXISTS idx_transactions_transfer_link ON transactions(transfer_transaction_id);
