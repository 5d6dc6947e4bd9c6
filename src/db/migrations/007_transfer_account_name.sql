-- The other account's name of a transfer whose other side is not in the ledger.
ALTER TABLE transactions ADD COLUMN transfer_account_name TEXT;
