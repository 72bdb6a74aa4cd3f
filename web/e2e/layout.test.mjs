import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { control, coreApi, launchBrowser, openPage, screenshotPath } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

/** Opens the main view signed in through a stored token in the fake shell, in the player's saved language. */
async function signedIn(viewport, language = "en-GB") {
  const run = await openPage(browser, { viewport, shell: true });
  const { token } = await control("issue");
  run.native.storedToken = token;
  const saved = await fetch(`${coreApi}/api/v1/player/preferences`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ language }),
  });
  assert.equal(saved.status, 200);
  await run.page.goto(run.url);
  await run.page.locator(".application .header").waitFor();
  await run.page.waitForFunction((code) => document.documentElement.lang === code, language);
  return run;
}

const visible = (page, selector) => page.locator(selector).first().isVisible();

test("a page module shows Loading… on its first show and is there at once the second time", async () => {
  const run = await signedIn({ width: 1280, height: 900 });
  const { page } = run;
  try {
    const scripts = [];
    page.on("request", (request) => {
      if (request.resourceType() === "script") scripts.push(new URL(request.url()).pathname);
    });
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route("**/assets/Tickets-*.js", async (route) => {
      await held;
      await route.continue();
    });
    await page.getByRole("button", { name: "Tickets" }).click();
    const fallback = page.getByRole("status").filter({ hasText: "Loading…" });
    await fallback.waitFor();
    assert.equal(await fallback.evaluate((el) => getComputedStyle(el).opacity), "0.7");
    release();
    await page.getByRole("heading", { name: "Tickets" }).waitFor();
    assert.ok(scripts.some((path) => /\/assets\/Tickets-[\w-]+\.js$/.test(path)), "the module's own script was fetched");
    const head = await page.evaluate(() =>
      [...document.head.querySelectorAll("link")].map((link) => `${link.rel} ${new URL(link.href).pathname}`),
    );
    assert.ok(head.some((entry) => /^stylesheet \/assets\/Tickets-[\w-]+\.css$/.test(entry)), head.join(", "));
    assert.ok(head.some((entry) => /^modulepreload \/assets\/Tickets-[\w-]+\.js$/.test(entry)), head.join(", "));

    await page.getByRole("button", { name: "Overview" }).click();
    await page.getByRole("button", { name: "Tickets" }).click();
    assert.equal(await page.getByRole("status").filter({ hasText: "Loading…" }).count(), 0);
    assert.equal(await page.getByRole("heading", { name: "Tickets" }).count(), 1);
  } finally {
    await run.close();
  }
});

test("the window skeleton at 1280 × 900", async () => {
  const run = await signedIn({ width: 1280, height: 900 });
  const { page } = run;
  try {
    const header = await page.locator(".header").boundingBox();
    assert.equal(header?.height, 65);
    assert.equal(await visible(page, ".nav svg"), true);
    assert.equal(await visible(page, ".account-text"), true);
    assert.equal(await visible(page, ".footer .maker"), true);
    assert.equal(await visible(page, ".hero-content p"), true);
    const active = await page.locator(".nav.active").evaluate((el) => getComputedStyle(el, "::after").height);
    assert.equal(active, "2px");
    const footer = await page.locator(".footer").boundingBox();
    assert.equal(footer?.height, 36);
    assert.equal(Math.round((footer?.y ?? 0) + (footer?.height ?? 0)), 900);
    const scroll = await page.evaluate(() => [document.documentElement.scrollHeight <= innerHeight, getComputedStyle(document.body).overflow]);
    assert.deepEqual(scroll, [true, "hidden"]);
    await page.screenshot({ path: screenshotPath("main-view-1280x900.png") });
  } finally {
    await run.close();
  }
});

test("the window skeleton at the smallest window, 780 × 650", async () => {
  const run = await signedIn({ width: 780, height: 650 });
  const { page } = run;
  try {
    const header = await page.locator(".header").boundingBox();
    assert.equal(header?.height, 65);
    const rows = await page.locator(".header > *").evaluateAll((items) => new Set(items.map((el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2))).size);
    assert.equal(rows, 1, "header items stay on one row");
    assert.equal(await visible(page, ".nav svg"), false);
    assert.equal(await visible(page, ".account-text"), false);
    assert.equal(await visible(page, ".avatar"), true);
    assert.equal(await visible(page, ".footer .maker"), false);
    assert.equal(await visible(page, ".hero-content p"), false);
    assert.equal(await page.locator(".community-bar nav").evaluate((el) => getComputedStyle(el).columnGap), "3px");
    assert.equal(await page.locator(".wordmark").evaluate((el) => getComputedStyle(el).fontSize), "16px");
    await page.screenshot({ path: screenshotPath("main-view-780x650.png") });
  } finally {
    await run.close();
  }
});

test("the shared muted text and button row, wrapping on the settings page only", async () => {
  const run = await signedIn({ width: 1280, height: 900 });
  const { page } = run;
  try {
    const probe = () =>
      page.evaluate(() => {
        const host = document.querySelector(".application main");
        const text = Object.assign(document.createElement("p"), { className: "muted", textContent: "probe" });
        const row = Object.assign(document.createElement("div"), { className: "button-row" });
        row.append(document.createElement("button"), document.createElement("button"));
        host.append(text, row);
        const t = getComputedStyle(text);
        const r = getComputedStyle(row);
        const values = [t.color, t.fontSize, t.lineHeight, r.display, r.columnGap, r.marginTop, r.flexWrap];
        text.remove();
        row.remove();
        return values;
      });
    assert.deepEqual(await probe(), ["rgb(146, 145, 159)", "12px", "21.6px", "flex", "10px", "20px", "nowrap"]);
    await page.locator(".header-actions .icon-button").first().click();
    await page.locator(".application.page-settings").waitFor();
    assert.equal((await probe())[6], "wrap");
  } finally {
    await run.close();
  }
});

/** What does not fit on the home page: cut statistics, and card badges that run into each other or out of the card. */
function homeMisfits(page) {
  return page.evaluate(() => {
    const misfits = [];
    const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;
    for (const cell of document.querySelectorAll(".home-metric")) {
      for (const part of cell.querySelectorAll("strong, span")) {
        if (part.scrollWidth > part.clientWidth + 0.5 || !inside(part.getBoundingClientRect(), cell.getBoundingClientRect())) misfits.push(`metric ${part.textContent}`);
      }
    }
    for (const art of document.querySelectorAll(".bv-art")) {
      const box = art.getBoundingClientRect();
      const [status, kind] = [art.querySelector(".bv-status"), art.querySelector(".bv-type")].map((badge) => badge.getBoundingClientRect());
      const apart = status.right <= kind.left || status.bottom <= kind.top;
      if (!apart || !inside(status, box) || !inside(kind, box)) misfits.push(`badges ${art.textContent}`);
    }
    return misfits;
  });
}

test("statistics and card badges fit at the window's sizes in every language", async () => {
  for (const language of ["en-GB", "cs-CZ", "sk-SK", "ru-RU", "uk-UA", "ja-JP"]) {
    const run = await signedIn({ width: 1280, height: 900 }, language);
    const { page } = run;
    try {
      await page.locator(".home-metric strong").first().waitFor();
      await page.locator(".bv-art .bv-status.maintenance").waitFor();
      for (const [width, height] of [
        [1280, 900],
        [1280, 800],
        [1024, 768],
        [780, 650],
      ]) {
        await page.setViewportSize({ width, height });
        assert.deepEqual(await homeMisfits(page), [], `${language} at ${width} × ${height}`);
        for (const [part, selector] of [
          ["cards", ".bv-art .bv-status.maintenance"],
          ["stats", ".stats-section"],
        ]) {
          await page.locator(selector).scrollIntoViewIfNeeded();
          await page.screenshot({ path: screenshotPath(`home-${part}-${language}-${width}x${height}.png`) });
        }
      }
    } finally {
      await run.close();
    }
  }
});
