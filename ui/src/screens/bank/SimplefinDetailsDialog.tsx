// The details of a SimpleFIN connection: every account linked through SimpleFIN with its state,
// the way to re-authenticate at the bridge, and a re-link with a fresh setup token.
import { useCallback, useState } from "react";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import type { BankConnection } from "../../types/commands";
import { InlineRelinkForm, openBridge } from "./SimplefinRelink";
import { statusWord } from "./simplefinRules";

export function SimplefinDetailsDialog({ simplefin, onClose }: { simplefin: BankConnection[]; onClose: () => void }) {
  const [relinking, setRelinking] = useState(false);
  const [running, setRunning] = useState(false);
  const onRunning = useCallback((r: boolean) => setRunning(r), []);
  return (
    <Dialog
      title="SimpleFIN Connection"
      subtitle="This account syncs through SimpleFIN Bridge."
      onClose={onClose}
      busy={running}
      size="lg"
      footer={
        <Button variant="secondary" disabled={running} onClick={onClose}>
          Close
        </Button>
      }
    >
      <div className="space-y-4 text-[13px]">
        <section aria-labelledby="sf-mapping-title">
          <h3 id="sf-mapping-title" className="mb-1 text-[13px] font-semibold">
            Account Mapping
          </h3>
          <ul className="divide-y divide-[var(--qv-border-subtle)] rounded-[6px] border border-[var(--qv-border-subtle)]">
            {simplefin.map((c) => (
              <li key={c.id} data-testid="simplefin-mapped" className="flex justify-between gap-2 px-2 py-1.5">
                <span className="min-w-0 truncate">{c.accountName ?? `Account ${c.accountId}`}</span>
                <span className="shrink-0 text-[var(--qv-text-secondary)]">{statusWord(c.lastSyncStatus)}</span>
              </li>
            ))}
          </ul>
          <p className="mt-1 text-[12px] text-[var(--qv-text-secondary)]">To change the account mapping, delete this connection and set it up again.</p>
        </section>
        <section aria-labelledby="sf-trouble-title">
          <h3 id="sf-trouble-title" className="mb-1 text-[13px] font-semibold">
            Troubleshooting
          </h3>
          <Button variant="secondary" onClick={openBridge}>
            Re-authenticate on SimpleFIN
          </Button>
          <p className="mt-1 text-[12px] text-[var(--qv-text-secondary)]">Use this if your bank connection has gone stale or shows a warning.</p>
        </section>
        {relinking ? (
          <InlineRelinkForm connectionIds={simplefin.map((c) => c.id)} onHide={() => setRelinking(false)} onRunning={onRunning} />
        ) : (
          <Button variant="link" onClick={() => setRelinking(true)}>
            Token expired? Re-link with a new setup token
          </Button>
        )}
      </div>
    </Dialog>
  );
}
