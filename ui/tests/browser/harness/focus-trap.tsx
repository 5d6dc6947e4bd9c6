// A page for the browser tests: an editor dialog that opens a confirmation over itself,
// and a dialog whose only controls are disabled.
import { useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { ConfirmDialog } from "../../../src/components/ConfirmDialog";
import { useFocusTrap } from "../../../src/components/useFocusTrap";

function Editor({ onClose }: { onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const [confirm, setConfirm] = useState(false);
  useFocusTrap(box);
  return (
    <div style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,.3)" }}>
      <div ref={box} role="dialog" aria-modal="true" aria-label="Editor" style={{ background: "#fff", margin: 40, padding: 20 }}>
        <input aria-label="Payee" />
        <input aria-label="Amount" />
        <button id="delete" onClick={() => setConfirm(true)}>Delete</button>
        <button onClick={onClose}>Close</button>
      </div>
      <ConfirmDialog
        open={confirm}
        title="Delete transaction?"
        message="This cannot be undone."
        confirmLabel="Delete"
        tone="danger"
        onConfirm={() => setConfirm(false)}
        onCancel={() => setConfirm(false)}
      />
    </div>
  );
}

function Disabled() {
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);
  return (
    <div ref={box} role="dialog" aria-modal="true" aria-label="Busy" id="busy">
      <button disabled>Save</button>
      <button disabled>Cancel</button>
    </div>
  );
}

function Harness() {
  const [editor, setEditor] = useState(false);
  const [busy, setBusy] = useState(false);
  return (
    <div>
      <button id="open-editor" onClick={() => setEditor(true)}>Open editor</button>
      <button id="open-busy" onClick={() => setBusy(true)}>Open busy</button>
      <button id="after">After</button>
      {editor ? <Editor onClose={() => setEditor(false)} /> : null}
      {busy ? <Disabled /> : null}
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
