-- Downloaded rows that skip the pending-import review; on for investment accounts.
ALTER TABLE accounts ADD COLUMN auto_add_imports INTEGER NOT NULL DEFAULT 0;
UPDATE accounts SET auto_add_imports = 1 WHERE account_type = 'investment';
