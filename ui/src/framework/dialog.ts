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

export async function open(options: Readonly<OpenDialogOptions>): Promise<string | string[] | null> {
  return (await plugin("dialog.open", { options })) as string | string[] | null;
}
export async function save(options: Readonly<SaveDialogOptions>): Promise<string | null> {
  return (await plugin("dialog.save", { options })) as string | null;
}
