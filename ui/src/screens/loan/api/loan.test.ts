import { QueryClient, QueryObserver } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import { mockCommands } from "../../../test-support/commands";
import type { LoanSchedule } from "../../../types/commands";
import { loanScheduleOptions, loanTermsOptions } from "./loan";

const schedule = { rows: [] } as unknown as LoanSchedule;
const cmd = mockCommands(() => ({
  get_loan_terms: ({ accountId }) => ({ ok: accountId === 7 ? { accountId: 7 } : null }),
  get_loan_schedule: ({ accountId }) => (accountId === 7 ? { ok: schedule } : { err: `No loan terms on account ${accountId}` }),
}));

describe("reading a loan's terms", () => {
  it.each([
    ["nothing cached", false],
    // The panel mounts its schedule query disabled while the terms load.
    ["the panel's disabled schedule query", true],
  ])("sends the schedule read without waiting for the terms, with %s", async (_, mounted) => {
    // The terms are not answered until the schedule has been asked for.
    const answered = globalThis.fetch;
    let open = () => {};
    const gate = new Promise<void>((r) => (open = r));
    vi.stubGlobal("fetch", (url: string, init: RequestInit) => (url.endsWith("get_loan_terms") ? gate.then(() => answered(url, init)) : answered(url, init)));
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const stop = mounted ? new QueryObserver(client, { ...loanScheduleOptions(7), enabled: false }).subscribe(() => undefined) : () => undefined;
    const terms = client.fetchQuery(loanTermsOptions(7));
    await vi.waitFor(() => expect(client.getQueryData(loanScheduleOptions(7).queryKey)).toEqual(schedule));
    open();
    await expect(terms).resolves.toEqual({ accountId: 7 });
    stop();
    expect(cmd.calls.map((c) => c.cmd)).toEqual(["get_loan_schedule", "get_loan_terms"]);
  });

  it("keeps a loan without terms on its form, and asks for the schedule again once it has terms", async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    await expect(client.fetchQuery(loanTermsOptions(8))).resolves.toBeNull();
    await vi.waitFor(() => expect(client.getQueryState(loanScheduleOptions(8).queryKey)?.status).toBe("error"));
    // Terms saved: the terms are read again, and the schedule with them, pending (not failed)
    // until it lands.
    cmd.replies.get_loan_terms = () => ({ ok: { accountId: 8 } });
    cmd.replies.get_loan_schedule = () => ({ ok: schedule });
    const terms = client.fetchQuery({ ...loanTermsOptions(8), staleTime: 0 });
    expect(client.getQueryState(loanScheduleOptions(8).queryKey)?.status).toBe("pending");
    await terms;
    await vi.waitFor(() => expect(client.getQueryData(loanScheduleOptions(8).queryKey)).toEqual(schedule));
  });

  it("does not read a schedule it already holds again", async () => {
    const client = new QueryClient();
    client.setQueryData(loanScheduleOptions(7).queryKey, schedule);
    await client.fetchQuery(loanTermsOptions(7));
    expect(cmd.calls.map((c) => c.cmd)).toEqual(["get_loan_terms"]);
  });
});
