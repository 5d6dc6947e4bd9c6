// Failures the person sees as a toast are also written to the program's log.
import { logFrontend } from "../../api/log";
import { errorMessage } from "../../lib/command-client";

export function logFailure(what: string, error: unknown): void {
  // The log is best effort; the toast already told the person.
  logFrontend("error", `${what}: ${errorMessage(error)}`, "account-manager");
}
