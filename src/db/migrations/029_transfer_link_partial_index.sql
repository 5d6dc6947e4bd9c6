-- Most rows are not transfers, and reports filter on the link being NULL; a
-- plain index would draw those queries away from the date index.
DROP INDEX IF EXISTS idx_transactions_transfer_link;
CREATE INDEX idx_transactions_transfer_link ON transactions(transfer_transaction_id)
    WHERE transfer_transaction_id IS NOT NULL;
