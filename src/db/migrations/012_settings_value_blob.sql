-- A blob slot beside each setting; value stays NOT NULL.
ALTER TABLE settings ADD COLUMN value_blob BLOB;
