// The backend client: the only code that knows how a command reaches the backend. `invoke`
// is typed from the command table (types/commands.ts, generated with the command list).
import { commandReplyValue, invoke as send, invokeJsonPieces, invokeJsonText, invokeReplyPieces, invokeResultBlob } from "../framework/core";
import { DATE_RANGE_TEXT } from "./dates";
import type { CommandArgs, CommandName, CommandResult } from "../types/commands";

/** Removes one leading "Validation error: " or "Not found: "; other prefixes stay. */
export function stripErrorPrefix(text: string): string {
  for (const prefix of ["Validation error: ", "Not found: "]) {
    if (text.startsWith(prefix)) return text.slice(prefix.length);
  }
  return text;
}

/**
 * The few storage-engine and parser wordings the backend can still let through (a record gone
 * between reading and writing, or one a write points at; a name the table keeps unique; a date
 * no field should have sent), put in the program's own words before anyone sees them.
 */
export function plainErrorText(text: string): string {
  if (/Query returned no rows/.test(text)) return "What you were working on no longer exists; it may have been removed in another window. Reopen the screen and try again.";
  if (/FOREIGN KEY constraint failed/.test(text)) return "Something this uses no longer exists; it may have been removed in another window. Reopen the screen and try again.";
  if (/UNIQUE constraint failed/.test(text)) return "Something with that name already exists. Choose another name.";
  return text.replace(/Invalid (?:(\w+) )?date:? (.*?) \(expected YYYY-MM-DD\)/g, (_m, kind: string | undefined, given: string) =>
    `The ${kind ? `${kind} ` : ""}date "${given}" cannot be used. ${DATE_RANGE_TEXT}`,
  );
}

/** The display text of any failure. */
export function errorMessage(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}

function displayError(e: unknown): Error {
  return e instanceof Error ? e : new Error(plainErrorText(stripErrorPrefix(String(e))));
}

/** Calls a command by name; rejects with an Error whose message is ready for display. */
export async function invokeCommand<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (await send(cmd, args)) as T;
  } catch (e) {
    throw displayError(e);
  }
}

// A command that takes no arguments, or only ones it may go without, can be called without any.
type ArgsParam<N extends CommandName> = Record<string, never> extends CommandArgs[N] ? [args?: CommandArgs[N]] : [args: CommandArgs[N]];

/** Calls `name` with its arguments; resolves to its answer, rejects with an Error whose message is ready for display. */
export function invoke<N extends CommandName>(name: N, ...[args]: ArgsParam<N>): Promise<CommandResult[N]> {
  return invokeCommand<CommandResult[N]>(name, args ?? {});
}

/**
 * Calls `name` with its arguments already written as JSON text (say, an account's rows as a
 * preview answered them); otherwise as `invoke`.
 */
export async function invokeWithJsonArgs<N extends CommandName>(name: N, argsJson: string): Promise<CommandResult[N]> {
  let text: string;
  try {
    text = await invokeJsonText(name, argsJson);
  } catch (e) {
    throw displayError(e);
  }
  return JSON.parse(text) as CommandResult[N];
}

/** Reads a long reply as it arrives: each decoded piece of its body in turn, then the end. */
export interface ReplyReader<T> {
  push(piece: string): void;
  /** What the reply amounts to; `value` reads a reply body (the whole one, or one made of its parts) as `invoke` answers it. */
  finish(value: (body: string) => unknown): T;
}

/**
 * Calls `name` with its arguments written as JSON text, or in pieces that join to it (a file's
 * bytes as `readFileBytesBlob` answered them among them), and hands the reply to `reader` while
 * it arrives, so the page reads a long answer as the rest of it is still on its way; resolves
 * with what the reader made of it, rejects as `invoke` does.
 */
export async function invokeReading<T>(name: CommandName, args: string | readonly (string | Blob)[], reader: ReplyReader<T>): Promise<T> {
  try {
    await invokeReplyPieces(name, args, (piece) => reader.push(piece));
    return reader.finish((body) => commandReplyValue(name, body));
  } catch (e) {
    throw displayError(e);
  }
}

/** A byte array as the JSON list of numbers the byte-taking commands expect. */
export function bytesToList(bytes: Uint8Array | readonly number[]): number[] {
  return Array.from(bytes);
}

// Direct calls: no prefix stripping, the rejection carries the raw text.
function rawError(e: unknown): Error {
  return e instanceof Error ? e : new Error(String(e));
}

/** The file's bytes as a list of numbers. */
export async function readFileBytes(path: string): Promise<number[]> {
  try {
    return (await send("read_file_bytes", { path })) as number[];
  } catch (e) {
    throw rawError(e);
  }
}

/**
 * The file's bytes as a Blob of the JSON list of numbers the host wrote, for a command that
 * takes them as one of its argument pieces; the page never reads the list itself.
 */
export async function readFileBytesBlob(path: string): Promise<Blob> {
  try {
    return await invokeResultBlob("read_file_bytes", JSON.stringify({ path }));
  } catch (e) {
    throw rawError(e);
  }
}

/**
 * A long text as its JSON string literal without the quotes, in parts that join to it: each
 * part escaped already, a string or a Blob of its UTF-8 bytes (as a worker can make it, so the
 * text need not pass through the page). Each part must end on a whole character.
 */
export interface JsonTextParts {
  readonly jsonParts: readonly (string | Blob)[];
}

/** `text` as a part of its JSON string literal. */
export const jsonTextPart = (text: string): string => JSON.stringify(text).slice(1, -1);

export async function writeExportFile(path: string, content: string | JsonTextParts): Promise<void> {
  try {
    // The arguments' JSON, {"path":...,"content":...}, in pieces: the content is megabytes.
    const text = typeof content === "string" ? [JSON.stringify(content)] : ['"', ...content.jsonParts, '"'];
    await invokeJsonPieces("write_export_file", ['{"path":', JSON.stringify(path), ',"content":', ...text, "}"]);
  } catch (e) {
    throw rawError(e);
  }
}

export type { OpenDialogOptions, SaveDialogOptions, DialogFilter } from "../framework/dialog";
import type { OpenDialogOptions, SaveDialogOptions } from "../framework/dialog";

export async function openFileDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  try {
    const dialog = await import("../framework/dialog");
    return await dialog.open(Object.freeze({ ...options }));
  } catch (e) {
    throw rawError(e);
  }
}

export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  try {
    const dialog = await import("../framework/dialog");
    return await dialog.save(Object.freeze({ ...options }));
  } catch (e) {
    throw rawError(e);
  }
}

export async function openUrl(url: string): Promise<void> {
  try {
    const opener = await import("../framework/opener");
    await opener.openUrl(url);
  } catch (e) {
    throw rawError(e);
  }
}
