// Writes a line to the program's log; a failure of the logging call itself is ignored.
import { invoke } from "../lib/command-client";

export type LogLevel = "error" | "warn" | "info";

export function logFrontend(level: LogLevel, message: string, context: string | null = null): void {
  try {
    void Promise.resolve(invoke("log_frontend_error", { level, message, context })).catch(() => undefined);
  } catch {
    // Ignored.
  }
}
