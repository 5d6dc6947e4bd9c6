// Failures the person sees as a toast are also written to the program's log.
import { errorMessage, invoke } from "../../lib/command-client";

export function logFailure(what: string, error: unknown): void {
  invoke("log_frontend_error", { level: "error", message: `${what}: ${errorMessage(error)}`, context: "account-manager" }).catch(() => {
    // The log is best effort; the toast already told the person.
  });
}
