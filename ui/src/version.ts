declare const __APP_VERSION__: string;

/** The program's version, taken from the build (the same number the backend reports). */
export const APP_VERSION: string = typeof __APP_VERSION__ === "string" ? __APP_VERSION__ : "0.0.0";
