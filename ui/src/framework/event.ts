export { listen } from "./core";
export type { EventCallback } from "./core";
