-- Recurring bills that move money between two accounts.
ALTER TABLE recurring_bills ADD COLUMN is_transfer INTEGER NOT NULL DEFAULT 0;
ALTER TABLE recurring_bills ADD COLUMN transfer_to_account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL;
