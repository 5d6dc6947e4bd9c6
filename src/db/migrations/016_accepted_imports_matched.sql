-- Downloaded rows accepted before acceptance meant source 'matched'.
UPDATE transactions
    SET source = 'matched'
    WHERE source = 'imported'
    AND bank_transaction_id IS NOT NULL
    AND status <> 'uncleared';
