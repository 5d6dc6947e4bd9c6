// "Send feedback": a free-text message to the developer.
import { useRef, useState } from "react";
import { showToast } from "../../lib/toast";
import { errorMessage } from "../../lib/command-client";
import { runGuarded } from "../../lib/guard";
import { useSubmitFeedback } from "./api/feedback";
import { FEEDBACK_LIMIT } from "./buildReport";
import { EmailField } from "./EmailField";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { inputClass } from "../../components/ui/field";

const areaClass = `${inputClass} w-full`;

export function FeedbackDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  if (!open) return null;
  return <FeedbackBody onClose={onClose} />;
}

function FeedbackBody({ onClose }: { onClose: () => void }) {
  const [message, setMessage] = useState("");
  const [email, setEmail] = useState("");
  const submit = useSubmitFeedback();
  const sendingRef = useRef(false);
  const sending = submit.isPending;
  const ref = useRef<HTMLTextAreaElement>(null);

  const send = () => {
    if (message.trim() === "") return;
    return runGuarded(sendingRef, () =>
      submit.mutateAsync({ kind: "general", message, email }).then(
        () => {
          showToast("Feedback sent", "Thanks, it genuinely helps.", "success");
          onClose();
        },
        (e) => showToast("Couldn't send feedback", errorMessage(e), "error"),
      ),
    );
  };

  return (
    <Dialog
      title="Send Feedback"
      onClose={onClose}
      closeButton
      size="xl"
      initialFocus={ref}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={message.trim() === "" || sending} onClick={() => void send()}>
            {sending ? "Sending..." : "Send"}
          </Button>
        </>
      }
    >
      <p className="text-[13px] text-[var(--qv-text-secondary)]">
        Feature ideas, rough edges, anything. It goes straight to the developer. For bugs, the Report an Issue button next door
        attaches diagnostics too.
      </p>
      <textarea
        ref={ref}
        rows={4}
        aria-label="Feedback message"
        maxLength={FEEDBACK_LIMIT}
        placeholder="What would make Quillora better for you?"
        className={`${areaClass} mt-3`}
        value={message}
        onChange={(e) => setMessage(e.target.value)}
      />
      <EmailField value={email} onChange={setEmail} note="Optional, but without it we can't reply or follow up. Used only to answer this message." />
    </Dialog>
  );
}
