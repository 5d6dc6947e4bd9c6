// A path typed into a field reaches the backend only as a file dialog's answer: the dialog
// opens at the typed path, so the person sees and confirms the place, and the host grants
// exactly what the dialog answered. A path a dialog already answered for the field (or one
// the backend offers itself) goes on as it is.
export type AskAt = (typed: string) => Promise<string | string[] | null>;

/** The path to send for `typed`, or null when the dialog was cancelled. */
export async function throughDialog(typed: string, known: readonly (string | null)[], ask: AskAt): Promise<string | null> {
  if (known.includes(typed)) return typed;
  const chosen = await ask(typed);
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen;
}
