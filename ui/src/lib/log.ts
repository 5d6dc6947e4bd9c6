// Writes a line to the program's log; a failure of the logging call itself is ignored.
import { api } from "./command-client";

export type LogLevel = "error" | "warn" | "info";

export function logFrontend(level: LogLevel, message: string, context: string | null = null): void {
  try {
    void Promise.resolve(api.logFrontendError(level, message, context)).catch(() => undefined);
  } catch {
    // Ignored.
  }
}
