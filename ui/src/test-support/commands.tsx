// Widget-test stand-ins for the program: command calls answered from a table, and a fresh
// query client around the widget under test.
import type { ReactElement } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

export type CommandArgs = Record<string, unknown>;
type Reply = { ok?: unknown; err?: string };
/** A command's answer; a promise holds it back until the test lets it go. */
export type CommandReply = (args: CommandArgs) => Reply | Promise<Reply>;
export type CommandCall = { cmd: string; args: CommandArgs };

/**
 * Answers every command the page sends from `replies`, which starts each test as
 * `initialReplies()` gives it and may be changed within a test; `calls` records what was sent.
 * A command without a reply fails, so a test sees a call it did not expect. Call it at the top
 * of a test file: it installs its own beforeEach and afterEach.
 */
export function mockCommands(initialReplies: () => Record<string, CommandReply>) {
  const replies: Record<string, CommandReply> = {};
  const calls: CommandCall[] = [];
  beforeEach(() => {
    calls.length = 0;
    for (const cmd of Object.keys(replies)) delete replies[cmd];
    Object.assign(replies, initialReplies());
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        const cmd = decodeURIComponent(url.split("/").pop()!);
        // Pieced arguments come as one Blob, as the browser would send them.
        const args = JSON.parse(init.body instanceof Blob ? await init.body.text() : String(init.body));
        calls.push({ cmd, args });
        const r = (await replies[cmd]?.(args)) ?? { err: `no reply for ${cmd}` };
        const body = JSON.stringify(r);
        const res = new Response(body, { status: 200 });
        // The page's Blob takes only its own kind as a part, not the one a Response makes.
        res.blob = async () => new Blob([body]);
        return res;
      }),
    );
    // A toast host left by the previous test would keep its toasts.
    document.getElementById("toast-container")?.remove();
  });
  afterEach(() => vi.unstubAllGlobals());
  return { replies, calls };
}

/** Renders `ui` under a query client of its own that does not retry failed queries. */
export function renderWithQueryClient(ui: ReactElement) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={client}>{ui}</QueryClientProvider>);
}
