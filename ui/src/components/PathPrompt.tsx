// The page's own file dialog where no desktop one exists (the browser): it asks for the full
// path of the file or folder, fills in the default path it is opened at, and answers null on Cancel,
// Escape or an overlay press, as a cancelled desktop dialog does.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { setPathPrompt, type PathPromptRequest } from "../framework/dialog";
import { Button } from "./ui/button";
import { Dialog } from "./ui/dialog";
import { Field, inputClass } from "./ui/field";

const PATH_PROMPT_TEXT = "File dialogs are not available in the browser; type the file's full path instead";

interface Pending {
  request: PathPromptRequest;
  /** The path the host granted, or null. */
  resolve: (path: string | null) => void;
}

export function PathPromptHost() {
  const [pending, setPending] = useState<Pending | null>(null);
  useEffect(
    () =>
      setPathPrompt(
        (request) =>
          new Promise<string | null>((resolve) => {
            setPending({ request, resolve });
          }),
      ),
    [],
  );
  if (!pending) return null;
  return <PathPromptDialog key={pending.request.defaultPath ?? ""} pending={pending} onDone={() => setPending(null)} />;
}

function PathPromptDialog({ pending, onDone }: { pending: Pending; onDone: () => void }) {
  const { request } = pending;
  const fieldRef = useRef<HTMLInputElement>(null);
  // Opened at the default path: a save's proposed name, or a path typed before the dialog.
  const [path, setPath] = useState(request.defaultPath ?? "");
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);
  const what = request.directory ? "folder" : "file";

  const finish = (answer: string | null) => {
    if (busy.current) return;
    busy.current = true;
    request
      .answer(answer)
      .then(
        (granted) => {
          onDone();
          pending.resolve(granted);
        },
        (e: unknown) => {
          busy.current = false;
          if (answer === null) {
            onDone();
            pending.resolve(null);
          } else setError(e instanceof Error ? e.message : String(e));
        },
      );
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const typed = path.trim();
    if (!typed.startsWith("/")) {
      setError(`Type the ${what}'s full path, starting with /`);
      return;
    }
    finish(typed);
  };

  return (
    <Dialog title={request.kind === "save" ? "Save as" : request.directory ? "Choose a folder" : "Choose a file"} onClose={() => finish(null)} initialFocus={fieldRef}>
      <form onSubmit={submit} className="space-y-3">
        <p className="text-[13px] text-[var(--qv-text-secondary)]">{PATH_PROMPT_TEXT}</p>
        <Field htmlFor="path-prompt-path" label={`Full path of the ${what}`}>
          <input
            id="path-prompt-path"
            ref={fieldRef}
            className={`${inputClass} w-full font-mono`}
            value={path}
            spellCheck={false}
            autoComplete="off"
            aria-invalid={error !== null || undefined}
            aria-describedby={error !== null ? "path-prompt-error" : undefined}
            onChange={(e) => {
              setPath(e.target.value);
              setError(null);
            }}
          />
        </Field>
        {error !== null && (
          <p id="path-prompt-error" role="alert" className="text-[12px] text-[var(--qv-status-danger)]">
            {error}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={() => finish(null)}>
            Cancel
          </Button>
          <Button type="submit" variant="primary" disabled={path.trim() === ""}>
            {request.kind === "save" ? "Save" : "Choose"}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
