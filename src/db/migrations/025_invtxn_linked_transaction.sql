-- The register row an investment transaction was recorded from, at most once each.
ALTER TABLE investment_transactions ADD COLUMN linked_transaction_id INTEGER REFERENCES transactions(id) ON DELETE SET NULL;
CREATE UNIQUE INDEX idx_invtxn_linked_txn ON investment_transactions(linked_transaction_id)
    WHERE linked_transaction_id IS NOT NULL;
