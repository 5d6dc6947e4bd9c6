// A loan account's terms and amortization schedule, the writes on the terms, and the payment:
// the interest expense and the principal transfer from the funding account, in that order.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";
import { refreshAfterTransactionChange } from "../../../lib/queryClient";
import type { Account, SetLoanTerms } from "../../../types/commands";

export const loanKeys = {
  terms: (accountId: number) => [keyRoots.loanTerms, accountId] as const,
  schedule: (accountId: number) => [keyRoots.loanSchedule, accountId] as const,
};

export const loanScheduleOptions = (accountId: number) =>
  queryOptions({ queryKey: loanKeys.schedule(accountId), queryFn: () => invoke("get_loan_schedule", { accountId }) });

export const loanTermsOptions = (accountId: number) =>
  queryOptions({
    queryKey: loanKeys.terms(accountId),
    queryFn: ({ client }) => {
      const terms = invoke("get_loan_terms", { accountId });
      // A loan with terms opens on its schedule, so its first read goes out beside the terms
      // rather than a round trip after them. On a loan without terms it fails unseen: the panel
      // asks for the schedule only once there are terms, and reads it again then. The panel's
      // schedule query, mounted disabled while the terms load, is in the cache with no data.
      if (client.getQueryState(loanKeys.schedule(accountId))?.data === undefined) void client.prefetchQuery(loanScheduleOptions(accountId));
      return terms;
    },
  });

export const useLoanTerms = (accountId: number) => useQuery(loanTermsOptions(accountId));

/** Terms and schedule both follow a change of the terms; a write settles once both are read again. */
function useRefreshLoan(accountId: number) {
  const qc = useQueryClient();
  return () => Promise.all([qc.invalidateQueries({ queryKey: loanKeys.terms(accountId) }), qc.invalidateQueries({ queryKey: loanKeys.schedule(accountId) })]);
}

export function useSetLoanTerms(accountId: number) {
  const refresh = useRefreshLoan(accountId);
  return useMutation({
    mutationFn: (input: Omit<SetLoanTerms, "accountId">) => invoke("set_loan_terms", { input: { accountId, ...input } }),
    onSuccess: refresh,
  });
}

export function useDeleteLoanTerms(accountId: number) {
  const refresh = useRefreshLoan(accountId);
  return useMutation({
    mutationFn: () => invoke("delete_loan_terms", { accountId }),
    onSuccess: refresh,
  });
}

export interface LoanPayment {
  fundingId: number;
  date: string;
  /** Positive amounts, in currency units. */
  interest: number;
  principal: number;
  categoryId: number | null;
  /** The terms with a new interest category, saved as the default beside the payment. */
  termsChange: SetLoanTerms | null;
}

/** How far a payment got: both parts, neither (the interest failed), or the interest alone. */
export type LoanPaymentOutcome = { step: "done" } | { step: "interest-failed"; error: unknown } | { step: "principal-failed"; error: unknown; interestRecorded: boolean };

/**
 * Records a payment on `account`. The terms change is sent alongside and does not hold the
 * payment up: `onTermsFailed` hears when it fails. A complete payment refreshes the register
 * and the schedule; one whose interest landed but whose transfer failed refreshes the register.
 */
export function useRecordLoanPayment(account: Account, onTermsFailed: (e: unknown) => void) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (p: LoanPayment): Promise<LoanPaymentOutcome> => {
      if (p.termsChange) {
        void invoke("set_loan_terms", { input: p.termsChange }).then(() => void qc.invalidateQueries({ queryKey: loanKeys.terms(account.id) }), onTermsFailed);
      }
      let interestRecorded = false;
      if (p.interest > 0) {
        try {
          await invoke("create_transaction", { input: { accountId: p.fundingId, date: p.date, payee: `${account.name} interest`, categoryId: p.categoryId, amount: -p.interest } });
          interestRecorded = true;
        } catch (error) {
          return { step: "interest-failed", error };
        }
      }
      try {
        await invoke("create_transaction", { input: { accountId: p.fundingId, date: p.date, payee: `Transfer to ${account.name}`, amount: -p.principal, transferToAccountId: account.id } });
      } catch (error) {
        if (interestRecorded) void refreshAfterTransactionChange(qc, { accountId: account.id });
        return { step: "principal-failed", error, interestRecorded };
      }
      return { step: "done" };
    },
    onSuccess: (outcome) => {
      if (outcome.step !== "done") return;
      void refreshAfterTransactionChange(qc, { accountId: account.id });
      void qc.invalidateQueries({ queryKey: loanKeys.schedule(account.id) });
    },
  });
}
