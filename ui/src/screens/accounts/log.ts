// Failures the person sees as a toast are also written to the program's log.
import { api, errorMessage } from "../../lib/command-client";

export function logFailure(what: string, error: unknown): void {
  api.logFrontendError("error", `${what}: ${errorMessage(error)}`, "account-manager").catch(() => {
    // The log is best effort; the toast already told the person.
  });
}
