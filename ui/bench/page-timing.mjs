// Timing a screen in the app's own page: the moment a person's action reaches the page, the
// first frame that shows what it asked for, and the page's backend calls in between.
import { buildRegisterHarness, removeDir, serveHarness, startHost } from "../tests/browser/register-support.mjs";
import { launchBrowser, LOCALE, TIME_ZONE } from "../tests/browser/support.mjs";

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

/** How long `work` (async) takes, in ms. */
export async function timed(work) {
  const t0 = performance.now();
  await work();
  return performance.now() - t0;
}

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
      browser = await launchBrowser();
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

/** The register harness at `url` ("open=click"), painted and idle, its "open-register" button shown. */
export async function idleHarness(page, url) {
  await page.goto(url);
  await page.getByTestId("open-register").waitFor();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(() => r(), { timeout: 2000 })))));
}

/**
 * Prints one case of runs { page, call, node } (the page's time, its own fetch of `call`, the
 * same call from Node). What the page adds is taken run by run (each page beside its own call):
 * the call's time swings by hundreds of milliseconds between runs, so the difference of the two
 * medians would pair a page with another run's call.
 */
export function reportBesideCall(name, call, runs, target) {
  const p = median(runs.map((x) => x.page));
  const c = median(runs.map((x) => x.call));
  const n = median(runs.map((x) => x.node));
  const added = median(runs.map((x) => x.page - x.call));
  console.log(
    `${name.padEnd(6)} page ${p.toFixed(1).padStart(7)} ms | its ${call} fetch ${c.toFixed(1).padStart(7)} ms` +
      ` | same call from Node ${n.toFixed(1).padStart(7)} ms | page adds ${added.toFixed(1).padStart(6)} ms` +
      ` (target <= ${target}) ${added <= target ? "OK" : "OVER"}`,
  );
}

/** In the page before its scripts: room for every fetch's timing, and `__arm`. */
export function probe() {
  performance.setResourceTimingBufferSize(100000);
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
        });
        return;
      }
      requestAnimationFrame(tick);
    };
    tick();
  });
}

/** The page time of the first frame where `ready` (run in the page, no arguments) holds. */
export function frameWhen(page, ready) {
  // Sent as source: `ready` is a function of the page, not of Node.
  return page.evaluate(`(${frameWhenReady})(${ready})`);
}

/** The page time of the first frame where every selector matches ("!selector": nothing may match it). */
export function frameWhenDrawn(page, selectors) {
  const ready = `() => ${JSON.stringify(selectors)}.every((s) => (s.startsWith("!") ? !document.querySelector(s.slice(1)) : document.querySelector(s)))`;
  return page.evaluate(`(${frameWhenReady})(${ready})`);
}

/** Marks the next event of `type` in the page as the start; `since(page)` reads it. */
export const arm = (page, type) => page.evaluate((t) => window.__arm(t), type);
export const since = (page) => page.evaluate(() => window.__since);
/** Every backend fetch of the page so far with its start and end (read at once, not observed later). */
export const fetches = (page) =>
  page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .map((e) => ({ m: /\/__ipc\/invoke\/([a-z_]+)/.exec(e.name), start: e.startTime, end: e.responseEnd }))
      .filter((e) => e.m)
      .map((e) => ({ cmd: e.m[1], start: e.start, end: e.end })),
  );

/**
 * What the screen adds between `since` and `drawn`: the whole span less the time some backend
 * call of the page was in flight (calls overlap, so their union is taken). Also the calls'
 * names and their union.
 */
export function splitSpan(fetches, since, drawn) {
  const own = fetches.filter((f) => f.start >= since && f.start < drawn).sort((a, b) => a.start - b.start);
  let busy = 0;
  let until = since;
  for (const f of own) {
    const from = Math.max(f.start, until);
    const to = Math.min(f.end, drawn);
    if (to > from) busy += to - from;
    until = Math.max(until, Math.min(f.end, drawn));
  }
  if (process.env.QUILLORA_BENCH_VERBOSE) {
    const at = (t) => (t - since).toFixed(0);
    console.log(`  drawn at ${at(drawn)} ms; calls: ${own.map((f) => `${f.cmd} ${at(f.start)}-${at(f.end)}`).join(", ")}`);
  }
  return { calls: busy, added: drawn - since - busy, names: [...new Set(own.map((f) => f.cmd))] };
}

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
