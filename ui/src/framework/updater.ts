import { plugin } from "./core";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rid: number;
}
export async function check(): Promise<UpdateInfo | null> {
  return (await plugin("updater.check", {})) as UpdateInfo | null;
}
export const download = (rid: number) => plugin("updater.download", { rid });
export const install = (rid: number, bytesRid: number) => plugin("updater.install", { rid, bytesRid });
