-- The work of this step is done by the runner: every account is recalculated.
SELECT 1;
