import { plugin } from "./core";

export const openUrl = (url: string, openWith?: string) =>
  plugin("opener.open_url", { url, with: openWith ?? null }).then(() => undefined);
