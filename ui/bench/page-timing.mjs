// Timing a screen in the app's own page: the moment a person's action reaches the page and the
// first frame that shows what it asked for (reference.mjs sets the runs beside the reference).
import { buildRegisterHarness, removeDir, serveHarness, startHost } from "../tests/browser/register-support.mjs";
import { launchBrowser, LOCALE, TIME_ZONE } from "../tests/browser/support.mjs";

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

/**
 * Chromium for the benchmarks: no spare renderer started ahead of need, so the renderers that
 * live through a measured span are its page's alone (their page faults are counted).
 */
export const launchBenchBrowser = () => launchBrowser(["--disable-features=SpareRendererForSitePerProcess"]);

/**
 * Runs `work({ host, site, browser })` on a fresh host with the register harness served beside
 * it and Chromium, and stops them all after; a failure is printed and the process exits with 1.
 */
export function onRegisterHarness(work) {
  const run = async () => {
    const harnessDir = await buildRegisterHarness();
    const host = await startHost();
    let site;
    let browser;
    try {
      site = await serveHarness(harnessDir, host);
      browser = await launchBenchBrowser();
      await work({ host, site, browser });
    } finally {
      await browser?.close();
      await site?.close();
      await host.stop();
      removeDir(harnessDir);
    }
  };
  run().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

/** A fresh context in the tests' language, time zone and a 1400x900 window, `init` run in its pages first. */
export async function benchContext(browser, init) {
  const context = await browser.newContext({ locale: LOCALE, timezoneId: TIME_ZONE, viewport: { width: 1400, height: 900 } });
  await context.addInitScript(init);
  return context;
}

/**
 * In the page before its scripts: room for every fetch's timing, every long task, `__arm`,
 * and `__markPresent` (the elements there now are not counted as drawn at the next frame).
 */
export function probe() {
  performance.setResourceTimingBufferSize(100000);
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
  window.__markPresent = () => (window.__present = new WeakSet(document.querySelectorAll("*")));
  // The next event of this type (a click, an input) marks the start; read as `__since`.
  window.__arm = (type) => {
    window.__since = null;
    document.addEventListener(type, () => (window.__since = performance.now()), { capture: true, once: true });
  };
}

// In the page: resolves at the first frame where `ready()` holds, with that frame's time.
function frameWhenReady(ready) {
  return new Promise((resolve, reject) => {
    const limit = setTimeout(() => reject(new Error(`not drawn within 120 s: ${ready}`)), 120000);
    const tick = () => {
      if (ready()) {
        requestAnimationFrame(() => {
          clearTimeout(limit);
          resolve(performance.now());
          // The elements this frame shows that were not there at the last `__markPresent`.
          let drawn = 0;
          for (const e of document.querySelectorAll("*")) if (!window.__present?.has(e)) drawn++;
          window.__drawnElements = drawn;
        });
        return;
      }
      requestAnimationFrame(tick);
    };
    tick();
  });
}

// With `afterArmed`, frames before the armed event (see `arm`) do not count: the watcher can be
// started ahead of the action, and the first frame after it is checked like any other.
const watch = (page, ready, afterArmed) =>
  // Sent as source: `ready` is a function of the page, not of Node.
  page.evaluate(`(${frameWhenReady})(${afterArmed ? `() => window.__since != null && (${ready})()` : ready})`);

/** The page time of the first frame where `ready` (run in the page, no arguments) holds. */
export function frameWhen(page, ready, { afterArmed = false } = {}) {
  return watch(page, ready, afterArmed);
}

/** The page time of the first frame where every selector matches ("!selector": nothing may match it). */
export function frameWhenDrawn(page, selectors, { afterArmed = false } = {}) {
  const ready = `() => ${JSON.stringify(selectors)}.every((s) => (s.startsWith("!") ? !document.querySelector(s.slice(1)) : document.querySelector(s)))`;
  return watch(page, ready, afterArmed);
}

/** Marks the next event of `type` in the page as the start; `since(page)` reads it. */
export const arm = (page, type) => page.evaluate((t) => window.__arm(t), type);
export const since = (page) => page.evaluate(() => window.__since);
/**
 * Resolves once the page is idle and has fetched no new script for a moment: the screens'
 * chunks the app loads in the background after its first screen are in, as they are by the
 * time a person moves on from that screen.
 */
export async function settled(page) {
  let seen = -1;
  for (;;) {
    await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 5000 })));
    await page.waitForTimeout(300);
    const scripts = await page.evaluate(() => performance.getEntriesByType("resource").filter((e) => /\.js(\?|$)/.test(e.name)).length);
    if (scripts === seen) return;
    seen = scripts;
  }
}
