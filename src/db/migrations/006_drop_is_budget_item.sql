-- Budget items became real budgets; such bills are ordinary bills from now on.
ALTER TABLE recurring_bills DROP COLUMN is_budget_item;
