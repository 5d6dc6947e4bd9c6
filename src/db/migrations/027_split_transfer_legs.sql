-- Transfer legs inside a split. ALTER cannot add a foreign key, so the
-- program keeps the mirror link itself.
ALTER TABLE transaction_splits ADD COLUMN transfer_transaction_id INTEGER;
ALTER TABLE transaction_splits ADD COLUMN transfer_account_name TEXT;
