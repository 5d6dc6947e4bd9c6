-- The register row an occurrence was entered as; deleting it re-opens the occurrence.
ALTER TABLE recurring_bill_overrides ADD COLUMN entered_transaction_id INTEGER REFERENCES transactions(id) ON DELETE SET NULL;
CREATE INDEX IF NOT EXISTS idx_overrides_entered_txn ON recurring_bill_overrides(entered_transaction_id);
