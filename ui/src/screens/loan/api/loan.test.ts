import { QueryClient, QueryObserver } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import { mockCommands } from "../../../test-support/commands";
import type { LoanSchedule } from "../../../types/commands";
import { loanScheduleOptions, loanTermsOptions } from "./loan";

const schedule = { rows: [] } as unknown as LoanSchedule;
const cmd = mockCommands(() => ({
  get_loan_terms: ({ accountId }) => ({ ok: accountId === 7 ? { accountId: 7 } : null }),
  get_loan_schedule: () => ({ ok: schedule }),
}));

describe("reading a loan's terms", () => {
  it.each([
    ["nothing cached", false, 7, ["get_loan_terms", "get_loan_schedule"]],
    // The panel mounts its schedule query disabled while the terms load.
    ["the panel's disabled schedule query", true, 7, ["get_loan_terms", "get_loan_schedule"]],
    ["a loan without terms", true, 8, ["get_loan_terms"]],
  ])("starts the schedule read as the terms land, with %s", async (_, mounted, accountId, sent) => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const stop = mounted ? new QueryObserver(client, { ...loanScheduleOptions(accountId), enabled: false }).subscribe(() => undefined) : () => undefined;
    await client.fetchQuery(loanTermsOptions(accountId));
    stop();
    expect(cmd.calls.map((c) => c.cmd)).toEqual(sent);
  });

  it("does not read a schedule it already holds again", async () => {
    const client = new QueryClient();
    client.setQueryData(loanScheduleOptions(7).queryKey, schedule);
    await client.fetchQuery(loanTermsOptions(7));
    expect(cmd.calls.map((c) => c.cmd)).toEqual(["get_loan_terms"]);
  });
});
