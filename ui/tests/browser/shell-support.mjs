// Set-up shared by the shell's browser tests: the program on a chosen port and data folder
// (both kept across a restart) and Chromium with a persistent profile.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { binary, CHROMIUM_ARGS } from "./support.mjs";

/**
 * Starts `quillora --serve` on a given port and data folder; the folder outlives the host.
 * `program` runs another copy of the program (install tests replace it).
 */
export async function startHost({ dataDir, port, home, env = {}, program = binary }) {
  const child = spawn(program, ["--serve", "--port", String(port)], {
    env: {
      ...process.env,
      QUILLORA_DATA_DIR: dataDir,
      HOME: home,
      XDG_DOCUMENTS_DIR: join(home, "Documents"),
      XDG_CONFIG_HOME: join(home, ".config"),
      // No network in tests: the update check fails at once.
      QUILLORA_UPDATE_ENDPOINT: "https://127.0.0.1:9/api/update/{{target}}/{{arch}}/{{current_version}}",
      TZ: "America/New_York",
      LANG: "en_US.UTF-8",
      DISPLAY: "",
      WAYLAND_DISPLAY: "",
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no start-up URL from --serve; stderr: ${err}`)), 20000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /(http:\/\/127\.0\.0\.1:\d+\/[^\s]*#token=[0-9a-f]+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`--serve exited with ${code}: ${err}`));
    });
  });
  return {
    url,
    port: Number(new URL(url).port),
    async stop() {
      if (child.exitCode !== null) return;
      child.kill("SIGTERM");
      await new Promise((r) => {
        const t = setTimeout(() => {
          child.kill("SIGKILL");
          r();
        }, 5000);
        child.on("exit", () => {
          clearTimeout(t);
          r();
        });
      });
    },
  };
}

export async function launchProfile(profileDir) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: process.env.QUILLORA_CHROMIUM || "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
    headless: true,
    locale: "en-US",
    timezoneId: "America/New_York",
  });
}

export const toastTitled = (page, title) => page.locator(".qr-toast-title", { hasText: title });

export async function openPage(context, url) {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url);
  await page.waitForSelector("#boot", { state: "detached", timeout: 15000 });
  return page;
}
