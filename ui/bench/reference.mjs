// What a screen adds, against what the reference page adds with the same requests and as many
// elements, in pairs of fresh contexts run one after the other; beside the time, the work that
// does not depend on the machine's speed: long tasks, layouts and style recalculations, the
// renderer's page faults, the elements drawn.
//
// The reference page (reference.html) is not part of the program: the benchmark answers one
// navigation of its own context with it, under the origin the screen was served from, and
// drops that answer before the page sends anything, so its requests go to the host exactly as
// the screen's did (same origin, same token, same bodies, captured from the screen's run).
import { appendFileSync, readFileSync, readdirSync } from "node:fs";
import { arm, benchContext, frameWhen, frameWhenDrawn, median, probe, since as armedSince } from "./page-timing.mjs";

export const RATIO_TARGET = 1.5;
const REFERENCE_HTML = readFileSync(new URL("./reference.html", import.meta.url), "utf8");

// ---- Counted work ----------------------------------------------------------------------

/** Page faults (minor + major) of every renderer process of the browsers this process started, by pid. */
function rendererFaults() {
  const parent = new Map();
  const faults = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(name), Number(f[1]));
      if (readFileSync(`/proc/${name}/cmdline`, "utf8").includes("--type=renderer")) faults.set(Number(name), Number(f[7]) + Number(f[9]));
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 16; p = parent.get(p) ?? 0, hops++) if (p === process.pid) return true;
    return false;
  };
  return new Map([...faults].filter(([pid]) => ours(pid)));
}

/**
 * Counts the page's layouts and style recalculations (the renderer's own counters) and its
 * renderer's page faults between `start()` and `stop()`. Only one page runs at a time, so the
 * faults of every renderer that lives through the span are the page's.
 */
export async function workMeter(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const read = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    return { layouts: m.LayoutCount, styles: m.RecalcStyleCount, faults: rendererFaults() };
  };
  let from;
  return {
    start: async () => (from = await read()),
    async stop() {
      const to = await read();
      let faults = 0;
      for (const [pid, n] of to.faults) faults += n - (from.faults.get(pid) ?? 0);
      return { layouts: to.layouts - from.layouts, styles: to.styles - from.styles, faults };
    },
  };
}

/**
 * The page's long tasks between `since` and `drawn`: count, total, and the longest of those
 * still running after `dataAt` (the last reply), and the elements the frame drew.
 */
export const pageWork = (page, since, drawn, dataAt) =>
  page.evaluate(
    ([since, drawn, dataAt]) => {
      const tasks = window.__longTasks.filter((t) => t.start + t.duration > since && t.start < drawn);
      const after = tasks.filter((t) => t.start + t.duration > dataAt);
      return {
        longTasks: tasks.length,
        longTotal: tasks.reduce((s, t) => s + t.duration, 0),
        longestAfterData: Math.max(0, ...after.map((t) => t.duration)),
        elements: window.__drawnElements,
      };
    },
    [since, drawn, dataAt],
  );

// ---- The screen's requests -------------------------------------------------------------

/**
 * Follows the page's (and its workers') command requests; `during(since, drawn)` resolves with
 * those sent and answered within that span of page time ({ path, body, start, end }), in order
 * of sending. The page's own resource timings are used where they cover every request of a
 * path (they miss its workers' requests), else the browser's: those of a request with a long
 * body start when the body has reached the debugging client, seconds after the page sent it.
 */
export function captureRequests(page) {
  const open = new Set();
  const done = [];
  const isCommand = (r) => r.method() === "POST" && r.url().includes("/__ipc/invoke/");
  page.on("request", (r) => isCommand(r) && open.add(r));
  const finish = (r) => {
    if (!open.delete(r)) return;
    done.push(r);
  };
  page.on("requestfinished", finish);
  page.on("requestfailed", (r) => open.delete(r));
  return {
    async during(since, drawn, expected) {
      // A request answered before the frame may be reported a moment after it: wait until the
      // answered ones stop coming (or as many as expected have come).
      for (let seen = -1, polls = 0; polls < 100; polls++) {
        if (expected !== undefined ? done.length >= expected : seen === done.length) break;
        seen = done.length;
        await new Promise((r) => setTimeout(r, 50));
      }
      const origin = await page.evaluate(() => performance.timeOrigin);
      const list = done
        .map((r) => {
          const t = r.timing();
          if (t.responseEnd < 0) return null;
          return { path: new URL(r.url()).pathname, body: r.postData() ?? "", start: t.startTime - origin, end: t.startTime - origin + t.responseEnd };
        })
        .filter(Boolean);
      const own = await page.evaluate(() =>
        performance
          .getEntriesByType("resource")
          .filter((e) => e.name.includes("/__ipc/invoke/"))
          .map((e) => ({ path: new URL(e.name).pathname, start: e.startTime, end: e.responseEnd })),
      );
      for (const path of new Set(list.map((x) => x.path))) {
        const seen = list.filter((x) => x.path === path).sort((a, b) => a.start - b.start);
        const timed = own.filter((x) => x.path === path).sort((a, b) => a.start - b.start);
        if (timed.length !== seen.length) continue;
        seen.forEach((x, i) => Object.assign(x, { start: timed[i].start, end: timed[i].end }));
      }
      return list.filter((x) => x.start >= since && x.end <= drawn).sort((a, b) => a.start - b.start);
    },
  };
}

/** Each request with the ones it waited for (`after`: those answered before it was sent), as the reference replays them. */
const withWaits = (list) => list.map((x, j) => ({ ...x, after: list.flatMap((y, i) => (i < j && y.end <= x.start ? [i] : [])) }));

// ---- The reference page ----------------------------------------------------------------

/**
 * One run of the reference page in a fresh context at `origin`: sends `requests` as the screen
 * did, draws `elements` elements; resolves with what it adds (after its last reply, or its
 * whole span less its calls when `fromReply` is false) and its counted work.
 */
export async function referenceRun(browser, { origin, token, requests, elements, fromReply }) {
  const context = await benchContext(browser, probe);
  try {
    const page = await context.newPage();
    const url = `${origin}/bench-reference.html`;
    await page.route(url, (route) => route.fulfill({ status: 200, contentType: "text/html", body: REFERENCE_HTML }));
    await page.goto(url);
    await page.unroute(url);
    await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 2000 })));
    const capture = captureRequests(page);
    const meter = await workMeter(page);
    await meter.start();
    const drawnAt = frameWhen(page, () => window.__referenceDrawn === true);
    drawnAt.catch(() => {}); // a failed run reports its own error
    const since = await page.evaluate(
      (spec) => {
        window.__markPresent();
        return window.__reference.run(spec);
      },
      { requests, elements, token },
    );
    const drawn = await drawnAt;
    const work = await meter.stop();
    // Every request of the reference was answered before it drew.
    const own = await capture.during(since, Infinity, requests.length);
    if (own.length !== requests.length) throw new Error(`the reference sent ${requests.length} requests, ${own.length} were timed`);
    const span = added(own, since, drawn, fromReply);
    return { ...span, ...work, ...(await pageWork(page, since, drawn, span.dataAt)) };
  } finally {
    await context.close();
  }
}

/**
 * What a page adds between `since` and `drawn` over its calls `own` ({ start, end }): after the
 * last reply (`fromReply`), or the span less the time some call was in flight; with the calls'
 * union and the last reply's time.
 */
export function added(own, since, drawn, fromReply) {
  const calls = own.filter((f) => f.start >= since && f.start < drawn).sort((a, b) => a.start - b.start);
  const dataAt = Math.max(since, ...calls.map((f) => Math.min(f.end, drawn)));
  let busy = 0;
  let until = since;
  for (const f of calls) {
    const from = Math.max(f.start, until);
    const to = Math.min(f.end, drawn);
    if (to > from) busy += to - from;
    until = Math.max(until, to);
  }
  return { added: fromReply ? drawn - dataAt : drawn - since - busy, calls: busy, dataAt, span: drawn - since };
}

// ---- The screen's runs --------------------------------------------------------------

/**
 * One run of a screen in a fresh context: the page at `url`, `prepare(page)` brings it to the
 * moment before the action, `act(page)` does it (its first `event` the start; without `act` the
 * page's load is the action), up to the first frame where `ready` holds (a function of the page,
 * or selectors as for `frameWhenDrawn`). Resolves with what the screen adds (after its last
 * reply with `fromReply`, else the span less its calls), its counted work, and the requests and
 * elements the reference is to send and draw. `inspect(page)` may read the page before it goes.
 * Commands in `background` (the page's own work that the frame does not wait for, such as the
 * registers' prefetch once the page is idle) are neither the screen's data nor sent again.
 */
export async function appRun(browser, { url, prepare, act, event = "click", ready, fromReply, inspect, background = [] }) {
  const context = await benchContext(browser, probe);
  try {
    const page = await context.newPage();
    const capture = captureRequests(page);
    const meter = await workMeter(page);
    const frame = (options) => (Array.isArray(ready) ? frameWhenDrawn(page, ready, options) : frameWhen(page, ready, options));
    let since = 0;
    let drawn;
    if (!act) {
      await meter.start();
      await page.goto(url);
      drawn = await frame();
    } else {
      await page.goto(url);
      await prepare?.(page);
      await page.evaluate(() => window.__markPresent());
      await arm(page, event);
      await meter.start();
      // The frames are watched from before the action: Playwright's click returns only once the
      // page has handled it, often a frame or more after the one that shows its result, and a
      // watcher started then took a later frame than the reference's (which watches throughout).
      const drawnAt = frame({ afterArmed: true });
      drawnAt.catch(() => {}); // a failed action reports its own error
      await act(page);
      drawn = await drawnAt;
      since = await armedSince(page);
      if (since === null) throw new Error(`no ${event} reached the page`);
    }
    const work = await meter.stop();
    const requests = withWaits((await capture.during(since, drawn)).filter((r) => !background.includes(r.path.split("/").pop())));
    const span = added(requests, since, drawn, fromReply);
    const counted = await pageWork(page, since, drawn, span.dataAt);
    const extra = (await inspect?.(page)) ?? {};
    return { ...span, ...work, ...counted, ...extra, requests };
  } finally {
    await context.close();
  }
}

// ---- Pairs and the report --------------------------------------------------------------

/**
 * Runs `pairs` pairs: `app()` (one screen run in a fresh context, resolving with its measure
 * and `{ requests, elements }` of that run), then the reference with that run's requests.
 */
export async function pairsOf(pairs, browser, { origin, token, fromReply }, app) {
  const out = [];
  for (let i = 0; i < pairs; i++) {
    const a = await app(i);
    const r = await referenceRun(browser, { origin, token, requests: a.requests, elements: a.elements, fromReply });
    out.push({ app: a, ref: r });
    if (process.env.QUILLORA_BENCH_VERBOSE) {
      const calls = (x) => x.requests?.map((q) => q.path.split("/").pop()).join(", ") ?? "";
      console.log(`  pair ${i}: screen adds ${a.added.toFixed(0)} ms (${calls(a)}), reference adds ${r.added.toFixed(0)} ms`);
    }
  }
  return out;
}

const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toLocaleString("en-US", { minimumFractionDigits: d, maximumFractionDigits: d }) : String(x));
const counts = (xs) => {
  const m = (k) => median(xs.map((x) => x[k]));
  return (
    `long tasks ${fmt(m("longTasks"), 0)} (${fmt(m("longTotal"))} ms, longest after its data ${fmt(m("longestAfterData"))} ms)` +
    ` | layouts ${fmt(m("layouts"), 0)} | style recalcs ${fmt(m("styles"), 0)} | renderer page faults ${fmt(m("faults"), 0)} | elements ${fmt(m("elements"), 0)}`
  );
};

const targetLines = [];

/**
 * A target's line, as every benchmark of the project writes it ("<name> <ratio> target <target>
 * met|MISSED"); kept for `endReport`.
 */
export function ratioLine(name, ratio, target) {
  const met = Number.isFinite(ratio) && ratio <= target;
  const line = `  ${name.padEnd(48)} ${ratio.toFixed(2).padStart(6)}  target ${target.toFixed(2).padStart(5)}  ${met ? "met" : "MISSED"}`;
  targetLines.push({ name, line, met });
  return line.trim();
}

/**
 * Prints a case of pairs: medians of both sides with their counted work, and the median of the
 * per-pair ratios of what each adds against the target; with `longestTask`, also the ratio of
 * their longest tasks after the data. Returns whether the first met its target.
 */
export function reportPairs(name, pairs, { target = RATIO_TARGET, longestTask = false } = {}) {
  const app = pairs.map((p) => p.app);
  const ref = pairs.map((p) => p.ref);
  const ratio = median(pairs.map((p) => p.app.added / p.ref.added));
  console.log(`${name}, median of ${pairs.length} pairs:`);
  console.log(`  screen    adds ${fmt(median(app.map((x) => x.added))).padStart(8)} ms (calls ${fmt(median(app.map((x) => x.calls)))} ms) | ${counts(app)}`);
  console.log(`  reference adds ${fmt(median(ref.map((x) => x.added))).padStart(8)} ms (calls ${fmt(median(ref.map((x) => x.calls)))} ms) | ${counts(ref)}`);
  console.log(`  ${ratioLine(name, ratio, target)}`);
  if (longestTask) {
    // Long tasks are those over 50 ms: a reference with none counts as 50.
    const tasks = median(pairs.map((p) => p.app.longestAfterData / Math.max(50, p.ref.longestAfterData)));
    console.log(`  ${ratioLine(`${name}: longest task after its data`, tasks, target)}`);
  }
  return Number.isFinite(ratio) && ratio <= target;
}

/**
 * Ends a benchmark's output: every target's line again, then "all targets met" or the misses;
 * with QUILLORA_BENCH_TARGETS set, the lines are also appended to that file, which `make bench`
 * reads back at the end of the whole run (targets.mjs). Exits with 3 on a miss (1 is a failure).
 */
export function endReport() {
  const missed = targetLines.filter((t) => !t.met).map((t) => t.name);
  console.log("\nRatios to their references (each at most its target):");
  for (const t of targetLines) console.log(t.line);
  console.log(missed.length ? `targets missed (${missed.length}): ${missed.join(", ")}` : "all targets met");
  if (process.env.QUILLORA_BENCH_TARGETS) appendFileSync(process.env.QUILLORA_BENCH_TARGETS, targetLines.map((t) => `${t.line}\n`).join(""));
  if (missed.length) process.exitCode = 3;
}
