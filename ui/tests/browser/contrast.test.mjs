// Text against what is behind it, in both themes, in the whole page against `quillora --serve`:
// the sidebar (dark in both sets), the register's body text, amounts, marks and the
// "Uncategorized" cell, the title bar's version and the recovery-key nudge with its button,
// measured as the browser draws them; every text, field, placeholder and control icon of every
// screen and its tabs over a ledger with bills, budgets, goals, a loan, trades and downloaded
// rows; and cut cells holding their full text as a tooltip.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { openApp, openRegister, registerRow } from "./app-support.mjs";
import { hostFolders, launchProfile, startServe } from "./support.mjs";
import { ipc, openFixtureLedger } from "./register-support.mjs";
import { openPage } from "./shell-support.mjs";
import { rmSync } from "node:fs";

/** Contrast ratios of the elements the selectors find: their colour on the first opaque background behind them. */
function contrasts(page, targets) {
  return page.evaluate((list) => {
    const rgb = (text) => {
      const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(text);
      return m ? { c: [Number(m[1]), Number(m[2]), Number(m[3])], a: m[4] === undefined ? 1 : Number(m[4]) } : null;
    };
    const lum = ([r, g, b]) => {
      const f = (v) => {
        const x = v / 255;
        return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const behind = (el) => {
      for (let n = el; n; n = n.parentElement) {
        const bg = rgb(getComputedStyle(n).backgroundColor);
        if (bg && bg.a >= 0.99) return bg.c;
      }
      return [255, 255, 255];
    };
    const out = {};
    for (const [name, selector, prop] of list) {
      const el = document.querySelector(selector);
      if (!el) {
        out[name] = "missing";
        continue;
      }
      const fg = rgb(getComputedStyle(el)[prop ?? "color"]).c;
      const a = lum(fg);
      const b = lum(behind(el));
      out[name] = Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 100) / 100;
    }
    return out;
  }, targets);
}

const TEXT = 4.5;
const ICON = 3;

describe("contrast in both themes", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking", "checking", -25], ["Visa", "credit_card", -120]] });
    page = app.page;
    await openRegister(page, "Checking");
    const entry = page.getByTestId("entry-row");
    await entry.getByLabel("Payee").fill("Unsorted");
    await entry.getByLabel("Payment").fill("1,000.00");
    await entry.getByLabel("Payment").press("Enter");
    await registerRow(page, "Unsorted").waitFor();
    await entry.getByLabel("Payee").fill("Cleared one");
    await entry.getByLabel("Deposit").fill("5");
    await entry.getByLabel("Deposit").press("Enter");
    await registerRow(page, "Cleared one").waitFor();
    const listed = await app.call("list_transactions", { filter: { accountId: app.ids.Checking, sortBy: "date", sortDir: "desc" } });
    await app.call("set_transaction_status", { id: listed.transactions.find((t) => t.payee === "Cleared one").id, status: "cleared" });
    await page.reload();
    await openRegister(page, "Checking");
    await registerRow(page, "Cleared one").locator('[data-status="cleared"]').waitFor();
    await registerRow(page, "Unsorted").evaluate((el) => el.setAttribute("data-probe", "uncleared"));
    await page.mouse.move(0, 0);
  });
  after(async () => app?.close());

  const targets = [
    ["sidebar account name", '[data-testid="sidebar-account"] span', "color", TEXT],
    ["sidebar negative balance", '[data-testid="sidebar-account"] span.tabular-nums', "color", TEXT],
    ["sidebar accounts heading", 'nav[aria-label="Sidebar"] h2', "color", TEXT],
    ["sidebar totals", '[data-testid="sidebar-totals"] dt', "color", TEXT],
    ["sidebar total amount", '[data-testid="sidebar-totals"] dd span', "color", TEXT],
    ["sidebar icon", 'nav[aria-label="Sidebar"] button[aria-label="Lock"]', "color", ICON],
    ["title bar version", '[data-testid="title-bar-version"]', "color", TEXT],
    ["body text (payee)", '[data-probe="uncleared"] [data-testid="cell-payee"]', "color", TEXT],
    ["negative amount on the uncleared tint", '[data-probe="uncleared"] [data-testid="cell-balance"]', "color", TEXT],
    ["amount", '[data-probe="uncleared"] [data-testid="cell-payment"]', "color", TEXT],
    ["Uncategorized", '[data-probe="uncleared"] [data-testid="cell-category"] span', "color", TEXT],
    ["cleared mark", '[data-status="cleared"]', "color", TEXT],
    ["footer", '[data-testid="footer-count"]', "color", TEXT],
    ["recovery nudge text", '[data-testid="recovery-nudge"] span', "color", TEXT],
    ["recovery nudge Set up button", '[data-testid="recovery-nudge"] button', "color", TEXT],
  ];

  for (const theme of ["light", "dark"]) {
    it(`every role reads in the ${theme} theme`, async () => {
      const now = await page.evaluate(() => document.documentElement.dataset.theme ?? "light");
      if (now !== theme) await page.getByRole("button", { name: "Toggle dark mode" }).click();
      await page.waitForFunction((t) => (document.documentElement.dataset.theme ?? "light") === t, theme);
      const uncategorized = await registerRow(page, "Unsorted").getByTestId("cell-category").textContent();
      assert.equal(uncategorized, "Uncategorized");
      const measured = await contrasts(page, targets.map(([name, sel, prop]) => [name, sel, prop]));
      const low = targets.filter(([name, , , need]) => !(measured[name] >= need)).map(([name, , , need]) => `${name}: ${measured[name]} < ${need}`);
      assert.deepEqual(low, []);
    });

    it(`a tooltip reads in the ${theme} theme`, async () => {
      const now = await page.evaluate(() => document.documentElement.dataset.theme ?? "light");
      if (now !== theme) await page.getByRole("button", { name: "Toggle dark mode" }).click();
      await page.waitForFunction((t) => (document.documentElement.dataset.theme ?? "light") === t, theme);
      await page.locator('nav[aria-label="Sidebar"] button[aria-label="Lock"]').hover();
      await page.getByRole("tooltip").waitFor();
      const measured = await contrasts(page, [["tooltip", '[role="tooltip"]', "color"]]);
      await page.mouse.move(0, 0);
      await page.getByRole("tooltip").waitFor({ state: "detached" });
      assert.ok(measured.tooltip >= TEXT, `tooltip: ${measured.tooltip} < ${TEXT}`);
    });
  }
});

/**
 * Every text node, field value, placeholder and icon of a control on the page whose colour, as
 * drawn over the backgrounds and opacities of its ancestors, reads below its need: 4.5:1 for
 * text, 3:1 for large text (24 px, or 18.66 px bold) and icons. Disabled controls, hidden
 * elements and the word mark are left out, as the reading rules leave them out. `probes` are
 * texts whose lowest ratio is returned whether or not it passes, so a test knows they were seen.
 */
function lowContrast(page, probes = []) {
  return page.evaluate((probeTexts) => {
    const ctx = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
    const cache = new Map();
    // The canvas reads every colour syntax the browser may answer with (rgb, oklab, color-mix).
    const parse = (text) => {
      if (!cache.has(text)) {
        ctx.clearRect(0, 0, 1, 1);
        ctx.fillStyle = "rgba(0, 0, 0, 0)";
        ctx.fillStyle = text;
        ctx.fillRect(0, 0, 1, 1);
        const d = ctx.getImageData(0, 0, 1, 1).data;
        cache.set(text, [d[0], d[1], d[2], d[3] / 255]);
      }
      return cache.get(text);
    };
    const over = (top, below) => {
      const a = top[3] + below[3] * (1 - top[3]);
      if (a === 0) return [0, 0, 0, 0];
      const ch = (i) => (top[i] * top[3] + below[i] * below[3] * (1 - top[3])) / a;
      return [ch(0), ch(1), ch(2), a];
    };
    // A colour painted inside `node`, through each ancestor's background and group opacity.
    const paint = (node, c) => {
      for (let n = node; n; n = n.parentElement) {
        const s = getComputedStyle(n);
        c = over(c, parse(s.backgroundColor));
        const op = Number(s.opacity);
        if (op < 1) c = [c[0], c[1], c[2], c[3] * op];
      }
      return over(c, [255, 255, 255, 1]);
    };
    const lum = ([r, g, b]) => {
      const f = (v) => {
        const x = v / 255;
        return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const ratio = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
    const hidden = (el) => {
      if (!el.checkVisibility({ visibilityProperty: true, opacityProperty: true })) return true;
      const r = el.getBoundingClientRect();
      return r.width < 2 || r.height < 2;
    };
    const inactive = (el) => el.closest(':disabled, [aria-disabled="true"], [inert]') !== null;
    const large = (s) => parseFloat(s.fontSize) >= 24 || (parseFloat(s.fontSize) >= 18.66 && Number(s.fontWeight) >= 700);
    const wordMark = (el) => el.parentElement?.textContent.trim() === "QuillOra";
    const low = [];
    const seen = new Set();
    const lowest = {};
    const measure = (kind, el, text, fg, need) => {
      if (fg[3] === 0) return;
      const r = Math.round(ratio(paint(el, fg), paint(el, [0, 0, 0, 0])) * 100) / 100;
      for (const p of probeTexts) if (text.includes(p)) lowest[p] = Math.min(lowest[p] ?? Infinity, r);
      const key = `${kind}|${text}|${r}`;
      if (r >= need || seen.has(key)) return;
      seen.add(key);
      low.push(`${kind} "${text.slice(0, 40)}" ${r} < ${need} (${el.closest("[data-testid]")?.getAttribute("data-testid") ?? el.tagName})`);
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const text = t.textContent.trim();
      const el = t.parentElement;
      if (!text || !el || hidden(el) || inactive(el) || wordMark(el)) continue;
      const s = getComputedStyle(el);
      const chart = el.closest("svg") !== null;
      measure(chart ? "chart text" : "text", el, text, parse(chart ? s.fill : s.color), large(s) ? 3 : 4.5);
    }
    for (const el of document.querySelectorAll("input, select, textarea")) {
      if (hidden(el) || inactive(el) || ["checkbox", "radio", "range", "color", "hidden"].includes(el.type)) continue;
      const s = getComputedStyle(el);
      if (el.value) measure("field", el, el.value, parse(s.color), large(s) ? 3 : 4.5);
      else if (el.placeholder) measure("placeholder", el, el.placeholder, parse(getComputedStyle(el, "::placeholder").color), 4.5);
    }
    // Icons that carry meaning: those of controls and those with a label of their own.
    for (const el of document.querySelectorAll("svg.lucide")) {
      if (hidden(el) || inactive(el) || !el.closest('button, a, [role="button"], [role="img"], [aria-label]')) continue;
      const name = el.closest("[aria-label]")?.getAttribute("aria-label") ?? el.getAttribute("class");
      measure("icon", el, name, parse(getComputedStyle(el).color), 3);
    }
    return { low, lowest };
  }, probes);
}

describe("every screen in both themes", () => {
  let host;
  let context;
  let page;
  let folders;
  before(async () => {
    folders = hostFolders("quillora-contrast-");
    host = await startServe({ dataDir: folders.dataDir, home: folders.home });
    // Bills, budgets and categories around today, three downloaded rows (a match, a suggestion
    // and a new one), a loan and an account with trades.
    const [checking] = await openFixtureLedger(host, [["Checking", "300+3"], ["loan:Mortgage", 24], ["brokerage:Brokerage", 40]], ["--planning"]);
    await ipc(host, "create_savings_goal", { input: { name: "Old trip", accountId: checking, targetAmount: 1000, targetDate: "2020-01-01" } });
    context = await launchProfile(folders.profile);
    page = await openPage(context, host.url);
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
  });
  after(async () => {
    await context?.close();
    await host?.stop();
    if (folders) rmSync(folders.root, { recursive: true, force: true });
  });

  const nav = (label) => page.locator('nav[aria-label="Sidebar"]').getByRole("button", { name: label, exact: true }).click();
  const account = (name) => page.getByTestId("sidebar-account").filter({ hasText: name }).click();
  const tab = (name) => page.getByRole("tab", { name }).click();
  // Colour transitions started by the theme switch or a hover run to their end.
  const colorsSettled = () =>
    page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
  const settle = () => page.waitForFunction(() => !document.querySelector('[aria-busy="true"]') && !/Loading…/.test(document.body.innerText));

  // Each step shows a screen (or a tab or dialog of one), then names what must be on it.
  const tour = [
    ["register with downloaded rows", async () => {
      await account("Checking");
      await page.getByTestId("pending-row").first().waitFor();
    }, ["Suggest", "review needed", "Accept"]],
    ["dashboard", () => nav("Dashboard"), []],
    ["bills: upcoming", async () => {
      await nav("Bills & Projections");
      await page.getByRole("tab", { name: /^Upcoming/ }).waitFor();
    }, []],
    ["bills: calendar", () => tab("Calendar"), []],
    ["bills: next month's calendar", async () => {
      await page.getByRole("button", { name: "Next month" }).click();
      await page.getByTestId(/^day-/).first().waitFor();
    }, []],
    ["bills: chart", () => tab("Chart"), []],
    ["bills: manage", () => tab("Manage Bills"), ["New Bill"]],
    ["bills: new bill", () => page.getByRole("button", { name: "New Bill" }).click(), []],
    ["budgets", async () => {
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await nav("Budgets");
      await page.getByTestId("budget-grid").waitFor();
    }, []],
    ["goals", () => nav("Goals"), ["Target date passed"]],
    ["reports: spending", () => nav("Reports"), []],
    ["reports: cash flow grid", () => tab(/^Cash Flow/), []],
    ["reports: month in review", () => tab("Month in Review"), []],
    ["reports: net worth", () => tab("Net Worth"), []],
    ["reports: tax", () => tab(/^Tax/), []],
    ["reports: investments", () => tab("Investments"), []],
    ["holdings", () => account("Brokerage"), []],
    ["investments: activity", () => tab("Activity"), []],
    ["investments: cash", () => tab("Cash"), []],
    ["loan", () => account("Mortgage"), []],
    ["accounts", () => page.getByRole("button", { name: "Manage accounts & bank connections" }).click(), []],
    ["bank connections", () => tab("Bank Connections"), []],
    ["settings: general", () => nav("Settings"), []],
    ["settings: payee rules", () => tab("Payee Rules"), []],
    ["settings: categories", () => tab("Categories"), []],
    ["settings: import / export", () => tab("Import / Export"), []],
    ["settings: backups", () => tab("Backups"), []],
    ["settings: investing", () => tab("Investing"), []],
    ["settings: updates", () => tab("Updates"), []],
  ];

  for (const [name, show, probes] of tour) {
    it(`${name} reads in both themes`, async () => {
      await show();
      await settle();
      const low = [];
      for (const theme of ["light", "dark"]) {
        // The sidebar's button, pressed past an open dialog's overlay.
        await page.evaluate((t) => {
          if ((document.documentElement.dataset.theme ?? "light") !== t) document.querySelector('[aria-label="Toggle dark mode"]').click();
        }, theme);
        await page.waitForFunction((t) => (document.documentElement.dataset.theme ?? "light") === t, theme);
        await colorsSettled();
        const found = await lowContrast(page, probes);
        low.push(...found.low.map((l) => `${theme}: ${l}`));
        for (const p of probes) assert.ok(found.lowest[p] !== undefined, `"${p}" is on the ${name} screen`);
      }
      assert.deepEqual(low, []);
    });
  }

  it("the lock screen reads", async () => {
    await page.locator('nav[aria-label="Sidebar"]').getByRole("button", { name: "Lock" }).click();
    await page.getByLabel(/password/i).first().waitFor();
    const found = await lowContrast(page);
    assert.deepEqual(found.low, []);
  });
});

describe("cut cells", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]], viewport: { width: 800, height: 600 } });
    page = app.page;
    await openRegister(page, "Checking");
  });
  after(async () => app?.close());

  it("a cut payee, memo or category holds its full text as a tooltip", async () => {
    const payee = "A payee whose name is much too long for its column";
    const memo = "a memo that goes on well past the width of the memo column";
    const entry = page.getByTestId("entry-row");
    await entry.getByLabel("Payee").fill(payee);
    await entry.getByLabel("Memo").fill(memo);
    await entry.getByLabel("Payment").fill("3");
    await entry.getByLabel("Payment").press("Enter");
    const row = registerRow(page, "A payee whose");
    await row.waitFor();
    const cut = await row.evaluate((el) =>
      ["cell-payee", "cell-memo"].map((id) => {
        const c = el.querySelector(`[data-testid="${id}"]`);
        return { cut: c.scrollWidth > c.clientWidth, title: c.getAttribute("title") };
      }),
    );
    assert.deepEqual(cut, [
      { cut: true, title: payee },
      { cut: true, title: memo },
    ]);
    assert.equal(await row.getByTestId("cell-category").locator("[title]").getAttribute("title"), "Uncategorized");
  });
});
