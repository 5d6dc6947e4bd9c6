import { plugin } from "./core";

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}
export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** What the page's own path prompt is asked (a browser without desktop dialogs). */
export interface PathPromptRequest {
  kind: "open" | "save";
  directory: boolean;
  defaultPath: string | null;
  /** Hands the typed path (or null) to the host; rejects with the host's refusal text. */
  answer: (path: string | null) => Promise<string | null>;
}

type PathPrompt = (request: PathPromptRequest) => Promise<string | null>;
let pathPrompt: PathPrompt | null = null;

/** Installs the page's path prompt; returns the uninstaller. */
export function setPathPrompt(prompt: PathPrompt): () => void {
  pathPrompt = prompt;
  return () => {
    if (pathPrompt === prompt) pathPrompt = null;
  };
}

const ticketOf = (answer: unknown): string | null =>
  answer !== null && typeof answer === "object" && typeof (answer as { pagePrompt?: unknown }).pagePrompt === "string"
    ? (answer as { pagePrompt: string }).pagePrompt
    : null;

// The host answers {"pagePrompt": ticket} when it has no desktop dialog: the page asks for the
// path and sends it back under that ticket, and the host grants it as a dialog's answer.
async function viaPage(answer: unknown, kind: "open" | "save", directory: boolean, defaultPath: string | undefined): Promise<unknown> {
  const ticket = ticketOf(answer);
  if (ticket === null) return answer;
  const send = (path: string | null) => plugin("dialog.answer", { ticket, answer: path }) as Promise<string | null>;
  if (!pathPrompt) return send(null);
  return pathPrompt({ kind, directory, defaultPath: defaultPath ?? null, answer: send });
}

export async function open(options: Readonly<OpenDialogOptions>): Promise<string | string[] | null> {
  const answer = await viaPage(await plugin("dialog.open", { options }), "open", options.directory === true, options.defaultPath);
  if (options.multiple && typeof answer === "string") return [answer];
  return answer as string | string[] | null;
}
export async function save(options: Readonly<SaveDialogOptions>): Promise<string | null> {
  return (await viaPage(await plugin("dialog.save", { options }), "save", false, options.defaultPath)) as string | null;
}
