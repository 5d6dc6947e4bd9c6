-- Auto-enter bills ahead of their date; 0 keeps entering on the date itself.
ALTER TABLE recurring_bills ADD COLUMN auto_enter_days_ahead INTEGER NOT NULL DEFAULT 0 CHECK (auto_enter_days_ahead BETWEEN 0 AND 90);
