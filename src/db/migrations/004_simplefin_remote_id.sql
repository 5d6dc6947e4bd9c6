-- The stable id of the SimpleFIN account a connection follows.
ALTER TABLE bank_connections ADD COLUMN simplefin_remote_id TEXT;
CREATE INDEX IF NOT EXISTS idx_bank_conn_simplefin_remote ON bank_connections(simplefin_remote_id);
