-- Syncs in a row that came back with soft warnings.
ALTER TABLE bank_connections ADD COLUMN last_sync_warning_count INTEGER NOT NULL DEFAULT 0;
