-- The bank's own text of a downloaded row, so payee rewrites stay reversible.
ALTER TABLE transactions ADD COLUMN raw_bank_description TEXT;
