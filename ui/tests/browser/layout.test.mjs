// Nothing cut or drawn over in a small window and at the largest text size, against
// `quillora --serve` on a ledger with downloaded rows, bills, budgets, a loan and trades: the
// sidebar's accounts show above its totals; in the downloaded-rows table, Manage Bills, Holdings
// and the Settings and Reports tab strips no box lies over another's text, and what does not fit
// scrolls sideways with a shadow at the edge; the dashboard's panel titles and category names
// keep their whole text; the budget grid's header rows and Category column are opaque, pinned
// to the very edge of their scroller and keep the line under them.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { inflateSync } from "node:zlib";
import { frames, hostFolders, launchProfile, startServe } from "./support.mjs";
import { ipc, openFixtureLedger } from "./register-support.mjs";
import { openPage } from "./shell-support.mjs";

function localIsoDay(offset) {
  const t = new Date(new Date().toLocaleString("en-US", { timeZone: "America/New_York" }));
  const d = new Date(t.getFullYear(), t.getMonth(), t.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/**
 * The texts inside `selector` that another element is drawn over, at the scroll positions asked
 * for (0 and the far end by default): for each text's visible part, the element hit at its middle
 * and at both ends must hold the text or be held by it. The narrow layout's floating "New
 * transaction" button floats over every list by design and is left out.
 */
function coveredTexts(page, selector) {
  return page.evaluate((sel) => {
    const root = document.querySelector(sel);
    if (!root) return [`${sel} is missing`];
    let s = root;
    while (s && !["auto", "scroll"].includes(getComputedStyle(s).overflowX)) s = s.parentElement;
    s = s ?? root;
    const out = [];
    for (const left of [0, s.scrollWidth]) {
      s.scrollLeft = left;
      const view = s.getBoundingClientRect();
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        const el = t.parentElement;
        if (!t.textContent.trim() || !el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
        const range = document.createRange();
        range.selectNodeContents(t);
        // What of the text shows: inside every box on the way up that clips it.
        let clip = view;
        for (let n = el; n && n !== s; n = n.parentElement) {
          if (getComputedStyle(n).overflowX === "visible") continue;
          const b = n.getBoundingClientRect();
          clip = { left: Math.max(clip.left, b.left), right: Math.min(clip.right, b.right), top: Math.max(clip.top, b.top), bottom: Math.min(clip.bottom, b.bottom) };
        }
        for (const r of range.getClientRects()) {
          const x0 = Math.max(r.left, clip.left) + 1;
          const x1 = Math.min(r.right, clip.right) - 1;
          const y0 = Math.max(r.top, clip.top);
          const y1 = Math.min(r.bottom, clip.bottom);
          if (x1 <= x0 || y1 <= y0) continue;
          const y = (y0 + y1) / 2;
          for (const x of [x0, (x0 + x1) / 2, x1]) {
            const hit = document.elementFromPoint(x, y);
            if (!hit || el.contains(hit) || hit.contains(el) || hit.closest('[aria-label="New transaction"]')) continue;
            out.push(`"${t.textContent.trim()}" under ${hit.tagName.toLowerCase()} "${(hit.getAttribute("aria-label") ?? hit.textContent).trim().slice(0, 30)}" (scroll ${left})`);
            break;
          }
        }
      }
    }
    s.scrollLeft = 0;
    return [...new Set(out)];
  }, selector);
}

/**
 * The elements `selector` finds that are not whole in view inside their scroller, unless that
 * scroller scrolls sideways and draws the edge shadow that says so.
 */
function cutWithoutCue(page, selector) {
  return page.evaluate((sel) => {
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      let s = el.parentElement;
      while (s && !["auto", "scroll", "hidden"].includes(getComputedStyle(s).overflowX)) s = s.parentElement;
      if (!s) continue;
      const v = s.getBoundingClientRect();
      const r = el.getBoundingClientRect();
      const whole = r.left >= v.left - 0.5 && r.right <= v.right + 0.5;
      const cue = s.scrollWidth > s.clientWidth && /gradient/.test(getComputedStyle(s).backgroundImage);
      if (!whole && !cue) out.push(`"${(el.getAttribute("aria-label") ?? el.textContent).trim().slice(0, 30)}" cut at ${Math.round(v.right)}`);
    }
    return out;
  }, selector);
}

/** The tabs of a tab strip not whole inside it, or the strip itself not whole inside the window. */
function cutTabs(strip) {
  return strip.evaluate((list) => {
    const v = list.getBoundingClientRect();
    const cut = [...list.querySelectorAll('[role="tab"]')].filter((t) => {
      const r = t.getBoundingClientRect();
      return r.left < v.left - 0.5 || r.right > v.right + 0.5 || t.scrollWidth > t.clientWidth;
    }).map((t) => t.textContent);
    if (v.left < -0.5 || v.right > innerWidth + 0.5) cut.push(`the strip, ${Math.round(v.left)} to ${Math.round(v.right)} of ${innerWidth}`);
    return cut;
  });
}

/** The pixels of a PNG screenshot (8-bit RGB or RGBA, not interlaced): `rgb(x, y)`. */
function pngPixels(png) {
  let width = 0;
  let height = 0;
  let channels = 3;
  const data = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString("ascii", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
      const guess = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[y * stride + x] = (raw[y * (stride + 1) + 1 + x] + guess) & 255;
    }
  }
  return { width, height, rgb: (x, y) => [...out.subarray(y * stride + x * channels, y * stride + x * channels + 3)] };
}

for (const [label, viewport, zoom] of [
  ["800 x 600", { width: 800, height: 600 }, 1],
  ["800 x 600 at 150 % text", { width: 800, height: 600 }, 1.5],
  ["1400 x 900 at 150 % text", { width: 1400, height: 900 }, 1.5],
]) {
  describe(`the named screens at ${label}`, () => {
    let host;
    let context;
    let page;
    let folders;
    before(async () => {
      folders = hostFolders("quillora-layout-");
      host = await startServe({ dataDir: folders.dataDir, home: folders.home });
      const [checking] = await openFixtureLedger(host, [["Checking", "300+3"], ["loan:Mortgage", 24], ["brokerage:Brokerage", 40]], ["--planning"]);
      // Spending of the last 30 days in categories with long names, for the dashboard's bars.
      for (const [i, name] of ["Household Repairs and Maintenance", "Children's Activities and Lessons", "Subscriptions and Memberships"].entries()) {
        const c = await ipc(host, "create_category", { input: { name, categoryType: "expense" } });
        await ipc(host, "create_transaction", { input: { accountId: checking, date: localIsoDay(-2 - i), payee: `Shop ${i}`, amount: -(1234.56 + i * 100), categoryId: c.id } });
      }
      context = await launchProfile(folders.profile);
      page = await openPage(context, host.url);
      await page.setViewportSize(viewport);
      if (zoom !== 1) {
        await page.evaluate((z) => localStorage.setItem("qr-zoom", String(z)), zoom);
        await page.reload();
      }
      await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
    });
    after(async () => {
      await context?.close();
      await host?.stop();
      if (folders) rmSync(folders.root, { recursive: true, force: true });
    });

    /** Through the sidebar, opened from its button first in the narrow layout. */
    async function sidebar() {
      const toggle = page.getByRole("button", { name: "Show sidebar" });
      if ((await toggle.count()) > 0 && (await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
      return page.locator('nav[aria-label="Sidebar"]');
    }
    const press = async (locator) => {
      await locator.focus();
      await page.keyboard.press("Enter");
    };
    const nav = async (name) => press((await sidebar()).getByRole("button", { name, exact: true }));
    const account = async (name) => press((await sidebar()).getByTestId("sidebar-account").filter({ hasText: name }));

    it("the sidebar shows its accounts above the totals, several at once, with nothing over them", async () => {
      const found = await (await sidebar()).evaluate((bar) => {
        const list = bar.querySelector('[data-testid="sidebar-accounts"]');
        const rows = [...list.querySelectorAll('[data-testid="sidebar-account"]')];
        const hidden = [];
        for (const row of rows) {
          row.scrollIntoView({ block: "nearest" });
          const r = row.getBoundingClientRect();
          // Its top, middle and bottom all show the row itself.
          const seen = r.height > 4 && [r.top + 2, (r.top + r.bottom) / 2, r.bottom - 2].every((y) => row.contains(document.elementFromPoint((r.left + r.right) / 2, y)));
          if (!seen) hidden.push(row.textContent);
        }
        const rowPx = rows[0].getBoundingClientRect().height;
        return { hidden, atOnce: Math.min(3, Math.floor(list.getBoundingClientRect().height / rowPx)) };
      });
      assert.deepEqual(found, { hidden: [], atOnce: 3 });
      await (await sidebar()).getByTestId("sidebar-totals").evaluate((t) => t.scrollIntoView({ block: "nearest" }));
      assert.deepEqual(await coveredTexts(page, '[data-testid="sidebar-totals"]'), []);
    });

    it("the downloaded rows keep their table's width and scroll sideways under nothing", async () => {
      await account("Checking");
      await page.getByTestId("pending-row").first().waitFor();
      const width = await page.getByRole("table", { name: "Downloaded transactions" }).evaluate((t) => t.getBoundingClientRect().width);
      assert.ok(width >= 720, `table ${width} px wide`);
      assert.deepEqual(await coveredTexts(page, '[data-testid="pending-list"]'), []);
      assert.deepEqual(await cutWithoutCue(page, '[data-testid="pending-amount"], [data-testid="pending-row"] [data-row-action]'), []);
    });

    it("Manage Bills keeps Amount and the row buttons whole or shows that it scrolls", async () => {
      await nav("Bills & Projections");
      await press(page.getByRole("tab", { name: "Manage Bills" }));
      await page.getByTestId("bills-table").locator("tbody tr").first().waitFor();
      assert.deepEqual(await coveredTexts(page, '[data-testid="bills-table"]'), []);
      assert.deepEqual(await cutWithoutCue(page, '[data-testid="bills-table"] td:nth-last-child(2), [data-testid="bills-table"] td:last-child button'), []);
    });

    it("Holdings keeps Gain/Loss whole or shows that it scrolls", async () => {
      await account("Brokerage");
      await page.getByTestId("holdings-table").locator("tbody tr").first().waitFor();
      assert.deepEqual(await coveredTexts(page, '[data-testid="holdings-table"]'), []);
      assert.deepEqual(await cutWithoutCue(page, '[data-testid="holdings-table"] tr > :nth-child(7)'), []);
    });

    it("the Settings tab strip shows every tab whole", async () => {
      await nav("Settings");
      const strip = page.getByTestId("settings").getByRole("tablist");
      await strip.waitFor();
      assert.deepEqual(await cutTabs(strip), []);
      assert.deepEqual(await coveredTexts(page, '[data-testid="settings"] [role="tablist"]'), []);
    });

    it("the Reports tab strip shows every tab whole", async () => {
      await nav("Reports");
      const strip = page.getByRole("tablist", { name: "Reports" });
      await strip.waitFor();
      assert.deepEqual(await cutTabs(strip), []);
      assert.deepEqual(await coveredTexts(page, '[data-testid="reports-screen"] [role="tablist"]'), []);
    });

    it("the dashboard's panel titles and category names keep their whole text", async () => {
      await nav("Dashboard");
      await page.getByTestId("spending-bar").first().waitFor();
      const cut = await page.getByTestId("dashboard").evaluate((d) =>
        [...d.querySelectorAll("section > div > h2"), ...d.querySelectorAll('[data-testid="spending-bar"] span[title]')]
          .filter((el) => el.scrollWidth > el.clientWidth + 0.5)
          .map((el) => el.textContent),
      );
      assert.deepEqual(cut, []);
    });

    it("the budget grid's header rows and Category column are opaque, pinned to the edge and keep the line under them", async () => {
      await nav("Budgets");
      const grid = page.getByTestId("budget-grid");
      await grid.locator("tbody tr td").first().waitFor();
      // However much the header and the forecast question take, rows show below the grid's header.
      const high = await grid.evaluate((g) => {
        let s = g.parentElement;
        while (s && !["auto", "scroll"].includes(getComputedStyle(s).overflowY)) s = s.parentElement;
        return s.clientHeight;
      });
      assert.ok(high >= 200, `the grid's scroller is ${high} px high`);
      const notNow = page.getByRole("button", { name: "Not now" });
      if ((await notNow.count()) > 0) {
        await press(notNow);
        await notNow.waitFor({ state: "detached" });
      }
      const scroller = (g) => {
        let s = g.parentElement;
        while (s && !["auto", "scroll"].includes(getComputedStyle(s).overflowY)) s = s.parentElement;
        return s;
      };
      await grid.evaluate((g, find) => {
        const s = new Function(`return ${find}`)()(g);
        s.scrollTop = 200;
        s.scrollLeft = 300;
      }, scroller.toString());
      // The rows of the new place are drawn on the frames after the scroll.
      await frames(page);
      const found = await grid.evaluate((g, find) => {
        const s = new Function(`return ${find}`)()(g);
        const v = s.getBoundingClientRect();
        const head = g.querySelector("thead").getBoundingClientRect();
        const column = [...g.querySelectorAll('tr[id^="budget-row-"] > td:first-child')].find((td) => td.getBoundingClientRect().top > head.bottom);
        if (!column) return { see: [`no row below the header in a scroller ${Math.round(v.height)} px high`] };
        const category = g.querySelector("thead th");
        const see = [];
        for (const el of [...g.querySelectorAll("thead th"), column]) {
          const bg = getComputedStyle(el).backgroundColor;
          const alpha = /rgba\(.*,\s*([\d.]+)\)/.exec(bg)?.[1];
          if (alpha !== undefined && Number(alpha) < 1) see.push(`${el.tagName} "${el.textContent.trim()}" ${bg}`);
          const r = el.getBoundingClientRect();
          const x0 = Math.max(r.left, v.left);
          const x1 = Math.min(r.right, v.right);
          if (x1 <= x0) continue;
          const hit = document.elementFromPoint((x0 + x1) / 2, r.top + r.height / 2);
          // The pinned cells show only themselves; a header cell at most the pinned one beside it.
          const pinned = el === column || el === category;
          if (hit && (pinned ? !el.contains(hit) : hit.closest("tbody") !== null)) see.push(`over ${el.tagName} "${el.textContent.trim()}": ${hit.textContent.trim().slice(0, 20)}`);
        }
        return { see, headGap: Math.round(head.top - v.top), columnGap: Math.round(column.getBoundingClientRect().left - v.left) };
      }, scroller.toString());
      assert.deepEqual(found, { see: [], headGap: 0, columnGap: 0 });

      // The line under the header rows is drawn along their bottom edge where they are pinned:
      // under the Category heading and under the month headings beside it.
      const edge = await grid.evaluate((g, find) => {
        const head = g.querySelector("thead").getBoundingClientRect();
        const category = g.querySelector("thead th").getBoundingClientRect();
        const view = new Function(`return ${find}`)()(g).getBoundingClientRect();
        const months = [...g.querySelectorAll("thead tr:last-child th")]
          .map((th) => th.getBoundingClientRect())
          .filter((r) => r.left > category.right && r.right < view.right)
          .slice(0, 2);
        return {
          xs: [category, ...months].map((r) => Math.round((r.left + r.right) / 2)),
          bottom: head.bottom,
          line: getComputedStyle(g).getPropertyValue("--qv-border-strong").trim(),
        };
      }, scroller.toString());
      assert.equal(edge.xs.length, 3, `header cells in view: ${edge.xs}`);
      const want = edge.line.match(/[\da-f]{2}/gi).map((h) => parseInt(h, 16));
      const missing = [];
      for (const x of edge.xs) {
        const strip = pngPixels(await page.screenshot({ clip: { x, y: Math.round(edge.bottom) - 4, width: 1, height: 6 } }));
        const near = Math.min(...Array.from({ length: strip.height }, (_, y) => Math.max(...strip.rgb(0, y).map((v, i) => Math.abs(v - want[i])))));
        if (near > 20) missing.push(`at x ${x}: nearest colour ${near} off ${edge.line}`);
      }
      assert.deepEqual(missing, []);
    });
  });
}
