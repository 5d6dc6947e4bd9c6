// Set-up shared by the shell's browser tests: pages of the program's own shell in Chromium
// with a persistent profile. The host and the browser start as in support.mjs; the names
// below stay for the tests that import them from here.
export { launchProfile, startServe as startHost } from "./support.mjs";

export const toastTitled = (page, title) => page.locator(".qr-toast-title", { hasText: title });

export async function openPage(context, url) {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url);
  await page.waitForSelector("#boot", { state: "detached", timeout: 15000 });
  return page;
}
