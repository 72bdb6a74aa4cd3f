import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { png } from "../tools/png.mjs";
import { fakeRuntime } from "./fakeRuntime.mjs";
import { BREAKPOINTS, control, eventually, launchBrowser, openPage, screenshotPath } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

/** The main view of a signed-in player, restored from the fake shell's stored token. */
async function signedIn(viewport = BREAKPOINTS[0], before = async () => {}) {
  // An installed, current game, as a player who has played before has it.
  const rt = fakeRuntime();
  Object.assign(rt.status, { prepared: true, installedVersion: "1.0.4", managedOstraleReady: true });
  const run = await openPage(browser, { viewport, shell: true, shellOverrides: rt.handlers });
  const { token } = await control("issue");
  run.native.storedToken = token;
  await before(run);
  await run.page.goto(run.url);
  await run.page.locator(".application .header").waitFor();
  return run;
}

const heroTitle = (page) => page.locator(".hero-content h1").textContent();

test("first start selects the community server with community bar, Play, news and stats", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    await page.locator(".hero-content h1", { hasText: "KORMEDA" }).waitFor();
    assert.equal(await page.locator(".community-bar .subnav").count(), 4);
    await page.locator(".hero-actions .play-button").waitFor();
    await page.locator(".update-section .news-compact-card h3").waitFor();
    const metrics = await page.locator(".home-metric").allTextContents();
    assert.deepEqual(metrics, ["128 hrs 52 minsPlay time", "184,213Blocks mined", "1,284,552 mDistance walked"]);
    assert.equal(await page.locator(".bv-card.current h3").textContent(), "KORMEDA");
    assert.equal(await page.locator(".footer").getByText("KORMEDA").count(), 1);
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});

test("search and filters narrow the catalog, and leaving home resets them", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    const names = () => page.locator(".bv-card h3").allTextContents();
    await page.locator(".bv-card").first().waitFor();
    assert.deepEqual(await names(), ["KORMEDA", "Amethyst Isles", "Iron Foundry", "Verdant Vale", "Frostspire", "Copper Valley", "Pixel Plaza"]);
    const search = page.getByRole("searchbox", { name: "Search servers..." });
    await search.fill("  market   TOWNY ");
    assert.deepEqual(await names(), ["Verdant Vale"]);
    await search.fill("foundry.test:25570");
    assert.deepEqual(await names(), ["Iron Foundry"]);
    await search.fill("");
    await page.getByRole("group", { name: "Server type" }).getByRole("button", { name: "Modded" }).click();
    assert.deepEqual(await names(), ["KORMEDA", "Iron Foundry", "Frostspire", "Copper Valley"]);
    await page.locator(".bv-card", { hasText: "Frostspire" }).getByRole("button", { name: "Favorites" }).click();
    await page.locator(".bv-groups").getByRole("button", { name: "Favorites" }).click();
    assert.deepEqual(await names(), ["Frostspire"]);
    await search.fill("nothing like this");
    await page.getByText("No matching servers.").waitFor();
    await page.screenshot({ animations: "disabled", path: screenshotPath("catalog-filtered-1280x900.png") });
    await page.getByRole("button", { name: "Updates", exact: true }).click();
    await page.getByRole("button", { name: "Overview" }).click();
    assert.equal(await page.getByRole("searchbox", { name: "Search servers..." }).inputValue(), "");
    assert.equal(await page.getByRole("group", { name: "Server type" }).getByRole("button", { name: "All" }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.locator(".bv-card", { hasText: "Frostspire" }).getByRole("button", { name: "Favorites" }).getAttribute("aria-pressed"), "true");
  } finally {
    await run.close();
  }
});

test("a vote counts and shows its countdown; another click is refused by the button", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    const card = page.locator(".bv-card", { hasText: "Verdant Vale" });
    const vote = card.locator(".bv-vote");
    await vote.waitFor();
    assert.equal(await vote.locator(".bv-count").textContent(), "257");
    await vote.click();
    await card.locator(".bv-vote.voted").waitFor();
    assert.equal(await vote.locator(".bv-count").textContent(), "258");
    const countdown = await vote.locator("small").textContent();
    assert.match(countdown, /^(01:59:5\d|02:00:0\d)$/);
    assert.equal(await vote.isDisabled(), true);
    assert.match(await vote.getAttribute("aria-label"), /^Next vote 0[12]:\d\d:\d\d$/);
    await eventually(async () => (await vote.locator("small").textContent()) !== countdown, { what: "the countdown moves" });
    const { requests } = await control("log");
    assert.equal(requests.filter((r) => r.method === "POST" && r.path.endsWith("/vote")).length, 1);
    // Verdant Vale now has more votes than Iron Foundry, which had as many before.
    assert.deepEqual((await page.locator(".bv-card h3").allTextContents()).slice(2, 4), ["Verdant Vale", "Iron Foundry"]);
  } finally {
    await run.close();
  }
});

test("selecting a partner server changes hero, background and Play; the selection outlives a reload", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    await page.locator(".hero-content h1", { hasText: "KORMEDA" }).waitFor();
    await page.locator(".bv-card-select", { hasText: "Amethyst Isles" }).click();
    assert.equal(await heroTitle(page), "Amethyst Isles");
    assert.equal(await page.locator(".community-bar").count(), 0);
    const background = await page.locator(".application").evaluate((el) => el.style.backgroundImage);
    assert.match(background, /^url\("data:image\/png;base64,/);
    assert.equal(await page.locator(".hero.bv-hero-framed").count(), 1);
    await page.locator(".hero-actions .play-button").waitFor();
    await page.getByRole("heading", { name: "Crystal market opens" }).waitFor();
    assert.equal(await page.locator(".bv-announcement").count(), 1, "the compact form shows the newest only");
    await page.reload();
    await page.locator(".hero-content h1", { hasText: "Amethyst Isles" }).waitFor();
  } finally {
    await run.close();
  }
});

test("a banned player sees the suspension notice and appeals it through Tickets; partner Play stays", async () => {
  const run = await signedIn(BREAKPOINTS[0], () =>
    control("player", { record: { ban: { punishmentId: 5120, reason: "Griefing at spawn", duration: "30 days", expiresAt: null } } }),
  );
  const { page } = run;
  try {
    const notice = page.locator(".punishment-screen");
    await notice.waitFor();
    assert.equal(await notice.getAttribute("role"), "alert");
    assert.match(await notice.textContent(), /Reason · Griefing at spawn.*Duration · 30 days.*Expires · Permanent.*Punishment ID #5120/);
    const suspended = page.locator(".punishment-play-button");
    assert.equal(await suspended.textContent(), "Game access suspended");
    assert.equal(await suspended.isDisabled(), true);
    assert.equal(await page.locator(".hero-actions .play-button").count(), 0);
    await page.screenshot({ animations: "disabled", path: screenshotPath("home-suspended-1280x900.png") });
    await notice.getByRole("button", { name: "Appeal with a ticket" }).click();
    await page.locator(".application.page-tickets").waitFor();
    await page.getByRole("button", { name: "Overview" }).click();
    await page.locator(".bv-card-select", { hasText: "Verdant Vale" }).click();
    await page.locator(".hero-actions .play-button").waitFor();
    assert.equal(await page.locator(".punishment-screen").count(), 0);
  } finally {
    await run.close();
  }
});

test("links a Minecraft account through the device code", async () => {
  const run = await signedIn(BREAKPOINTS[0], () => control("player", { record: { minecraft: null }, link: { interval: 5_000 } }));
  const { page } = run;
  try {
    await page.locator(".header-actions .icon-button").click();
    const panel = page.locator(".minecraft-account");
    await panel.getByText("Minecraft account not linked").waitFor();
    await panel.getByRole("button", { name: "Connect Microsoft account" }).click();
    const code = await panel.locator(".link-code").textContent();
    assert.match(code, /^[A-Z0-9]{4}-[A-Z0-9]{4}$/);
    await panel.getByRole("button", { name: "Open Microsoft" }).click();
    await eventually(() => run.native.callsOf("plugin:opener|open_url").length === 1, { what: "the opener call" });
    assert.deepEqual(run.native.callsOf("plugin:opener|open_url")[0].args, { url: "https://www.microsoft.com/link" });
    await page.screenshot({ animations: "disabled", path: screenshotPath("link-pending-1280x900.png") });
    await control("player", { approveLink: true });
    await panel.getByText("AdaBuilds").waitFor({ timeout: 15_000 });
    assert.equal(await panel.getByRole("button", { name: "Renew verification" }).isEnabled(), true);
    const polls = (await control("log")).requests.filter((r) => r.method === "POST" && r.path === "/api/v1/player/minecraft");
    assert.ok(polls.length >= 2, "start, then polls");
  } finally {
    await run.close();
  }
});

/** The width and height in a JPEG's first start-of-frame segment. */
function jpegSize(bytes) {
  for (let at = 2; at < bytes.length; ) {
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
    at += 2 + length;
  }
  return null;
}

test("uploads an avatar that the header and profile then show, with a toast", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    const saved = page.waitForRequest((request) => request.method() === "PUT" && request.url().endsWith("/player/preferences"));
    await page.locator(".account").click();
    await page.locator(".dropdown").getByRole("button", { name: "My profile" }).click();
    // A transparent 300 × 120 picture with an opaque middle square.
    const picture = png(300, 120, 4, (x) => (x >= 90 && x < 210 ? [240, 180, 60, 255] : [0, 0, 0, 0]));
    await page.getByLabel("Upload profile photo").setInputFiles({ name: "me.png", mimeType: "image/png", buffer: picture });
    const body = JSON.parse((await saved).postData());
    assert.ok(!body.avatar.startsWith("data:"), "the payload goes without the data URL prefix");
    const jpeg = Buffer.from(body.avatar, "base64");
    assert.deepEqual([jpeg[0], jpeg[1]], [0xff, 0xd8]);
    assert.deepEqual(jpegSize(jpeg), [96, 96]);
    await page.locator(".toast", { hasText: "Profile photo saved" }).waitFor();
    await page.locator(".header .avatar img").waitFor();
    await page.locator(".profile-avatar img").waitFor();
    const corner = await page.locator(".profile-avatar img").evaluate(async (img) => {
      const canvas = Object.assign(document.createElement("canvas"), { width: 96, height: 96 });
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      return [...context.getImageData(2, 2, 1, 1).data.slice(0, 3)];
    });
    // The middle square is the opaque part: no background shows at its corner.
    assert.ok(corner[0] > 200 && corner[2] < 120, `corner ${corner}`);
    await page.screenshot({ animations: "disabled", path: screenshotPath("profile-avatar-1280x900.png") });
    await page.locator(".toast").getByRole("button", { name: "Close" }).click();
    assert.equal(await page.locator(".toast").count(), 0);
  } finally {
    await run.close();
  }
});

for (const viewport of BREAKPOINTS) {
  test(`home pages of the community server and a partner at ${viewport.width} × ${viewport.height}`, async () => {
    const run = await signedIn(viewport);
    const { page } = run;
    try {
      await page.locator(".hero-content h1", { hasText: "KORMEDA" }).waitFor();
      await page.locator(".update-section .news-compact-card h3").waitFor();
      await page.locator(".bv-card img").first().waitFor();
      const rows = await page.locator(".header > *").evaluateAll((items) => new Set(items.map((el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2))).size);
      assert.equal(rows, 1, "the header keeps one row");
      await page.screenshot({ animations: "disabled", path: screenshotPath(`home-community-${viewport.width}x${viewport.height}.png`) });
      await page.locator(".bv-card-select", { hasText: "Amethyst Isles" }).click();
      await page.getByRole("heading", { name: "Crystal market opens" }).waitFor();
      await page.screenshot({ animations: "disabled", path: screenshotPath(`home-partner-${viewport.width}x${viewport.height}.png`) });
      assert.deepEqual(run.errors, []);
    } finally {
      await run.close();
    }
  });
}

test("at rest on home the page holds nothing more from poll to poll", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    await page.locator(".bv-card h3", { hasText: "Pixel Plaza" }).waitFor();
    await page.locator(".update-section .news-compact-card h3").waitFor();
    const cdp = await page.context().newCDPSession(page);
    const liveHeap = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    };
    const before = await liveHeap();
    // Two catalog polls with their data: pictures, seven news polls and fifteen unread counts.
    await new Promise((resolve) => setTimeout(resolve, 31_000));
    const grown = (await liveHeap()) - before;
    assert.ok(grown < 400_000, `the live heap grew by ${grown} bytes at rest`);
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});
