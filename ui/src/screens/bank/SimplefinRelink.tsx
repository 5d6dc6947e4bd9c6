// Re-linking SimpleFIN connections with a fresh setup token, as a dialog from the trouble banner
// or as a form inside the connection details; and the link to the SimpleFIN Bridge site that
// every SimpleFIN step names.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";
import { SIMPLEFIN_BRIDGE_URL } from "../../lib/buildSettings";
import { useRelinkSimplefin } from "../../api/bank-connections";
import { errorMessage, openUrl } from "../../lib/command-client";
import { showToast } from "../../lib/toast";
import { ErrorBox } from "../../components/ErrorBox";
import { relinkCountLine } from "./simplefinRules";

const BRIDGE_NAME = "SimpleFIN Bridge";

export function openBridge() {
  openUrl(SIMPLEFIN_BRIDGE_URL).catch((e) => showToast("Couldn't open your browser", `Visit ${SIMPLEFIN_BRIDGE_URL} (${errorMessage(e)})`, "error"));
}

/** The site's name as a link that opens it in the default browser. */
export function BridgeLink({ children = BRIDGE_NAME }: { children?: ReactNode }) {
  return (
    <Button variant="link" className="inline p-0" title={SIMPLEFIN_BRIDGE_URL} onClick={openBridge}>
      {children}
    </Button>
  );
}

/** The field and the call, shared by the dialog and the inline form. */
function useRelink(connectionIds: readonly number[], onDone: () => void) {
  const relink = useRelinkSimplefin();
  const [token, setToken] = useState("");
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async () => {
    const setupToken = token.trim();
    if (setupToken === "" || running) return;
    setRunning(true);
    setError(null);
    try {
      await relink.mutateAsync({ connectionIds, setupToken });
      setRunning(false);
      setToken("");
      onDone();
    } catch (err) {
      setError(errorMessage(err));
      setRunning(false);
    }
  };
  return { token, setToken, running, error, submit, canSubmit: token.trim() !== "" && !running };
}

function RelinkFields({
  count,
  relink,
  fieldRef,
  id,
}: {
  count: number;
  relink: ReturnType<typeof useRelink>;
  fieldRef: RefObject<HTMLTextAreaElement | null>;
  id: string;
}) {
  return (
    <div className="space-y-3 text-[13px]">
      <ol className="list-decimal space-y-1 pl-5 text-[var(--qv-text-primary)]">
        <li>
          Open <BridgeLink /> and sign in.
        </li>
        <li>Find this app's row and click "Reveal Token" (or "Generate new token").</li>
        <li>Copy the long base64 string and paste it below.</li>
      </ol>
      <Field label="New setup token" htmlFor={id}>
        <textarea
          id={id}
          ref={fieldRef}
          rows={3}
          className={`${inputClass} w-full font-mono text-[12px]`}
          value={relink.token}
          disabled={relink.running}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => relink.setToken(e.target.value)}
        />
      </Field>
      <p className="text-[12px] text-[var(--qv-text-secondary)]">{relinkCountLine(count)}</p>
      <ErrorBox text={relink.error} variant="line" />
    </div>
  );
}

const RELINK_TITLE = "Re-link SimpleFIN connection";
const RELINK_SUBTITLE =
  "Get a fresh setup token to rotate the credential. This is normal. Tokens occasionally need refreshing when banks rotate authentication or your subscription is renewed.";

export function RelinkDialog({ connectionIds, onClose }: { connectionIds: readonly number[]; onClose: () => void }) {
  const relink = useRelink(connectionIds, onClose);
  const field = useRef<HTMLTextAreaElement>(null);
  return (
    <Dialog
      title={RELINK_TITLE}
      subtitle={RELINK_SUBTITLE}
      onClose={onClose}
      busy={relink.running}
      initialFocus={field}
      size="lg"
      footer={
        <>
          <Button variant="secondary" disabled={relink.running} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!relink.canSubmit} onClick={() => void relink.submit()}>
            {relink.running ? "Re-linking..." : "Re-link"}
          </Button>
        </>
      }
    >
      <RelinkFields id="relink-token" count={connectionIds.length} relink={relink} fieldRef={field} />
    </Dialog>
  );
}

/** The inline form of the connection details; it reports whether a re-link is running. */
export function InlineRelinkForm({
  connectionIds,
  onHide,
  onRunning,
}: {
  connectionIds: readonly number[];
  onHide: () => void;
  onRunning: (running: boolean) => void;
}) {
  const relink = useRelink(connectionIds, onHide);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => field.current?.focus(), []);
  useEffect(() => onRunning(relink.running), [relink.running, onRunning]);
  // Success hides the form in the same update that ends the run.
  useEffect(() => () => onRunning(false), [onRunning]);
  return (
    <section aria-labelledby="inline-relink-title" className="space-y-3 rounded-[6px] border border-[var(--qv-border-subtle)] p-3">
      <h3 id="inline-relink-title" className="text-[13px] font-semibold">
        Re-link with new token
      </h3>
      <RelinkFields id="inline-relink-token" count={connectionIds.length} relink={relink} fieldRef={field} />
      <div className="flex justify-end gap-2">
        <Button variant="secondary" disabled={relink.running} onClick={onHide}>
          Cancel
        </Button>
        <Button variant="primary" disabled={!relink.canSubmit} onClick={() => void relink.submit()}>
          {relink.running ? "Re-linking..." : "Re-link"}
        </Button>
      </div>
    </section>
  );
}
