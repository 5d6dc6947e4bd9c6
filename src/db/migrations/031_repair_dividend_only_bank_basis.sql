-- A cached basis of exactly 0 on a bank-owned holding whose history holds no
-- share-moving activity (dividends only) would show the whole value as gain:
-- it means "not tracked". Bases typed by hand (no remote id) are kept.
UPDATE holdings SET cost_basis = NULL
WHERE remote_holding_id IS NOT NULL AND cost_basis = 0
AND EXISTS (
    SELECT 1 FROM investment_transactions it
    WHERE it.account_id = holdings.account_id AND it.symbol = holdings.symbol
)
AND NOT EXISTS (
    SELECT 1 FROM investment_transactions it
    WHERE it.account_id = holdings.account_id AND it.symbol = holdings.symbol
    AND it.txn_type IN ('buy','sell','reinvest','split')
);
