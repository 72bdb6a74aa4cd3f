import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { fakeRuntime } from "./fakeRuntime.mjs";
import { control, coreApi, eventually, installFakeShell, launchBrowser, openPage, screenshotPath } from "./harness.mjs";

const ASSET_HOST = "https://assets.brivel.test";
const SIZES = [
  [1280, 900],
  [1024, 768],
  [780, 650],
];

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

/** Uploaded pictures are named on an https host; this answers it from the fake Core API, as a CDN would. */
async function serveAssets(context) {
  await context.route(`${ASSET_HOST}/**`, async (route) => {
    const { pathname } = new URL(route.request().url());
    const answer = await fetch(`${coreApi}${pathname}`);
    await route.fulfill({
      status: answer.status,
      headers: { "Content-Type": answer.headers.get("content-type") ?? "application/octet-stream", "Access-Control-Allow-Origin": "*" },
      body: Buffer.from(await answer.arrayBuffer()),
    });
  });
}

/** Watches for content security policy violations in the page. */
async function watchPolicy(page) {
  const violations = [];
  await page.exposeFunction("__policyViolation", (uri, directive) => violations.push(`${directive} ${uri}`));
  await page.addInitScript(() =>
    document.addEventListener("securitypolicyviolation", (event) => window.__policyViolation(event.blockedURI, event.violatedDirective)),
  );
  return violations;
}

/** A picture drawn by the browser itself, handed back as file bytes. */
async function drawnPicture(page, width, height, type, hue) {
  const base64 = await page.evaluate(
    async ([w, h, mime, tint]) => {
      const canvas = Object.assign(document.createElement("canvas"), { width: w, height: h });
      const context = canvas.getContext("2d");
      const sky = context.createLinearGradient(0, 0, w, h);
      sky.addColorStop(0, `hsl(${tint} 55% 28%)`);
      sky.addColorStop(1, `hsl(${tint + 60} 60% 12%)`);
      context.fillStyle = sky;
      context.fillRect(0, 0, w, h);
      for (let i = 0; i < 14; i += 1) {
        context.fillStyle = `hsl(${tint + i * 9} 70% ${45 + (i % 4) * 8}% / 0.8)`;
        const size = (Math.min(w, h) / 9) * (1 + (i % 3));
        context.fillRect(((i * 37) % 100) * (w / 100), ((i * 53) % 100) * (h / 100), size, size);
      }
      context.fillStyle = "#f8f7fb";
      context.font = `bold ${Math.round(h / 6)}px sans-serif`;
      context.fillText("AH", w * 0.38, h * 0.58);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, mime, 0.95));
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = "";
      for (const byte of bytes) text += String.fromCharCode(byte);
      return btoa(text);
    },
    [width, height, type, hue],
  );
  return Buffer.from(base64, "base64");
}

async function shootAtEverySize(page, name) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(250);
    await page.screenshot({ path: screenshotPath(`portal-${name}-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: SIZES[0][0], height: SIZES[0][1] });
}

/** Chooses a picture for one image field, moves the crop and uploads it; answers the record's new URL. */
async function cropAndUpload(page, label, file, move) {
  const field = page.getByRole("region", { name: label });
  await field.locator('input[type="file"]').setInputFiles(file);
  const dialog = page.locator("dialog.bv-crop-dialog");
  await dialog.waitFor();
  await move(dialog);
  await dialog.getByRole("button", { name: "Use crop" }).click();
  await dialog.waitFor({ state: "detached" });
  const picture = field.locator(".bv-image-preview img");
  await eventually(() => picture.evaluate((img) => img.complete && img.naturalWidth > 0).catch(() => false), { what: `${label} preview` });
  return picture.getAttribute("src");
}

async function signedInContext(player, shellOverrides) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: "en-GB", timezoneId: "UTC" });
  const native = await installFakeShell(context, shellOverrides);
  native.storedToken = (await control("issue", player ? { player } : {})).token;
  await serveAssets(context);
  return context;
}

test("the query keys open the partner portal with its wizard and no Back, the admin mode without it", async () => {
  const run = await openPage(browser, { shell: true });
  const { page } = run;
  try {
    run.native.storedToken = (await control("issue")).token;
    await page.goto(`${run.url}?portal=partner&register=1`);
    await page.getByRole("heading", { name: "Brivel Partner Portal" }).waitFor();
    await page.getByText("1 / 6").waitFor();
    assert.deepEqual(await page.locator(".bv-portal-header button").allTextContents(), [" Refresh", " Sign out"]);
    await page.goto(`${run.url}?portal=admin&register=1`);
    await page.getByRole("heading", { name: "Brivel Platform Admin" }).waitFor();
    await page.getByRole("alert").filter({ hasText: "Error: Administrator access required" }).waitFor();
    assert.equal(await page.locator(".bv-wizard").count(), 0);
    assert.equal(await page.locator(".panel").count(), 0, "a refused user sees nothing but the refusal");
    await page.goto(`${run.url}?portal=Partner`);
    await page.locator(".application .header").waitFor();
  } finally {
    await run.close();
  }
});

test("a partner registers, crops, publishes and ships a modded server; the administrator reviews it", async () => {
  const run = await openPage(browser, { shell: true });
  await run.page.close();
  const partner = await signedInContext();
  const admin = await signedInContext("admin");
  // A player's main window on the same Core API, with the game installed as a returning player has it.
  const rt = fakeRuntime();
  Object.assign(rt.status, { prepared: true, installedVersion: "1.0.4", managedOstraleReady: true });
  const player = await signedInContext(undefined, rt.handlers);
  const page = await partner.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  const violations = await watchPolicy(page);
  try {
    await page.goto(`${run.url}?portal=partner&register=1`);
    await page.getByText("1 / 6").waitFor();
    const logo = { name: "logo.png", mimeType: "image/png", buffer: await drawnPicture(page, 1000, 1000, "image/png", 262) };
    const card = { name: "CARD.JPG", mimeType: "", buffer: await drawnPicture(page, 4000, 3000, "image/jpeg", 280) };
    const hero = { name: "hero.webp", mimeType: "image/webp", buffer: await drawnPicture(page, 2400, 1200, "image/webp", 300) };

    await page.getByLabel("Server name").fill("Amber Hills");
    await page.getByLabel("Server slug").fill("amber-hills");
    await page.getByLabel("Short description").fill("Modded towns among amber cliffs");
    await page.getByLabel("Keywords").fill("towns, create, economy");
    await page.getByLabel("Description", { exact: true }).fill("A friendly modded survival server.");
    await shootAtEverySize(page, "wizard");

    const logoUrl = await cropAndUpload(page, "Server logo", logo, async (dialog) => {
      await dialog.getByRole("slider").fill("2");
      assert.equal(await dialog.locator("output").textContent(), "200%");
      const frame = dialog.locator(".bv-crop-frame");
      const box = await frame.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 3, box.y + box.height * 3, { steps: 6 });
      assert.equal(await frame.getAttribute("class"), "bv-crop-frame dragging");
      await page.mouse.up();
      // Dragged far past the top left corner: the crop stops at the picture's top left, the picture at the frame's.
      assert.deepEqual(await frame.locator("img").evaluate((img) => [img.style.left, img.style.top, img.style.width]), ["0%", "0%", "200%"]);
      await shootAtEverySize(page, "crop-dialog");
      await dialog.getByRole("button", { name: "Reset crop" }).click();
      assert.equal(await dialog.locator("output").textContent(), "100%");
      await dialog.getByRole("slider").fill("2");
    });
    assert.match(logoUrl, /^https:\/\/assets\.brivel\.test\/assets\/logo-\d+\.png$/);
    const cardUrl = await cropAndUpload(page, "Card image", card, async (dialog) => {
      assert.deepEqual(await dialog.locator(".bv-crop-frame img").evaluate((img) => [img.style.width, img.style.height, img.style.top]), ["100%", "187.5%", "-43.75%"]);
    });
    const heroUrl = await cropAndUpload(page, "Hero background", hero, async (dialog) => {
      await dialog.locator(".bv-crop-frame").focus();
      for (let i = 0; i < 4; i += 1) await page.keyboard.press("ArrowDown");
    });
    const uploads = (await control("log")).requests.filter((entry) => entry.path === "/api/v1/brivel/partner/assets");
    assert.equal(uploads.length, 3);

    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("2 / 6").waitFor();
    await page.getByLabel("IP address or domain").fill("play.amberhills.test");
    await page.getByLabel("Server type").selectOption("modded");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("3 / 6").waitFor();
    assert.equal(await page.getByLabel("Modloader version").inputValue(), "0.20.1");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByLabel("Website URL").fill("https://amberhills.test");
    await page.getByRole("button", { name: "Save draft" }).click();

    await page.getByRole("status").filter({ hasText: "Draft created" }).waitFor();
    await page.getByText(/^brivel=[0-9a-f]{24}$/).waitFor();
    await page.getByRole("button", { name: "Verify", exact: true }).click();
    await page.getByRole("status").filter({ hasText: "Ownership verified" }).waitFor();
    await page.getByRole("heading", { name: "Review & publish" }).waitFor();
    assert.equal(await page.locator(".bv-preview-card img").getAttribute("src"), cardUrl);
    await page.getByRole("button", { name: "Publish server" }).click();
    await page.getByRole("status").filter({ hasText: "Server published" }).waitFor();
    await page.getByRole("button", { name: "Amber Hills · published" }).waitFor();

    // A fresh field has no upload of its own: Adjust crop re-reads the picture from its https host.
    await page.getByRole("button", { name: "Appearance" }).click();
    const logoField = page.getByRole("region", { name: "Server logo" });
    await logoField.getByRole("button", { name: "Adjust crop" }).click();
    const reread = page.locator("dialog.bv-crop-dialog");
    await reread.waitFor();
    assert.equal(await reread.locator("output").textContent(), "100%");
    await reread.locator(".bv-crop-footer").getByRole("button", { name: "Cancel" }).click();
    await reread.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Updates" }).click();
    await page.getByLabel("Modrinth project").fill("https://modrinth.com/modpack/ostrale-plus");
    await page.getByRole("button", { name: "Load versions" }).click();
    await page.getByRole("status").filter({ hasText: "Versions loaded" }).waitFor();
    await page.getByLabel("Production version").selectOption("op-120");
    await page.getByRole("button", { name: "Import selected version" }).click();
    await page.getByRole("status").filter({ hasText: "Package imported" }).waitFor();
    assert.equal(await page.getByLabel("Version", { exact: true }).inputValue(), "1.2.0");
    assert.match(await page.getByLabel("Manifest JSON").inputValue(), /"path": "mods\/sodium-fabric-0\.6\.5\.jar"/);
    await page.getByLabel("Changelog").fill("Sodium and Lithium for smoother towns.");
    // Enter in the project field is not a release form's Enter: only the button below creates one.
    await page.getByLabel("Modrinth project").press("Enter");
    await page.getByRole("button", { name: "Create new release" }).click();
    await page.getByRole("status").filter({ hasText: "Release created" }).waitFor();
    const releasePosts = (await control("log")).requests.filter((entry) => entry.method === "POST" && entry.path.endsWith("/amber-hills/releases"));
    assert.equal(releasePosts.length, 1);
    const releaseRow = page.locator(".bv-row").filter({ hasText: "1.2.0 · draft · pending" });
    await releaseRow.waitFor();
    assert.deepEqual(await releaseRow.getByRole("button").allTextContents(), ["Testing", "Archive"]);

    await page.getByRole("button", { name: "Team" }).click();
    await page.getByLabel("Minecraft username").fill("Bram");
    await page.getByLabel("Role").selectOption("editor");
    await page.getByRole("button", { name: "Invite" }).click();
    await page.getByRole("status").filter({ hasText: "Invitation sent" }).waitFor();
    await page.getByText("Bram · editor · Pending").waitFor();

    await page.getByRole("button", { name: "Announcements" }).click();
    await page.getByLabel("Title").fill("Opening night");
    await page.getByLabel("Message").fill("The gates open on Friday at 20:00.");
    await page.getByRole("button", { name: "Publish", exact: true }).click();
    await page.getByRole("status").filter({ hasText: "Announcement published" }).waitFor();

    // The administrator approves the release, suspends the other partner's server and resolves its report.
    const adminPage = await admin.newPage();
    adminPage.on("pageerror", (error) => errors.push(error));
    await adminPage.goto(`${run.url}?portal=admin`);
    await adminPage.getByRole("heading", { name: "Server registry" }).waitFor();
    const review = adminPage.locator("details.bv-review").filter({ hasText: "amber-hills · 1.2.0 · pending" });
    await review.locator("summary").click();
    assert.match(await review.locator("pre").textContent(), /"url": "https:\/\/cdn\.modrinth\.com\/data\/AANobbMI/);
    await review.getByRole("button", { name: "Approve" }).click();
    await adminPage.getByRole("status").filter({ hasText: "Saved" }).waitFor();
    await adminPage.locator("details.bv-review").filter({ hasText: "amber-hills · 1.2.0 · approved" }).waitFor();
    const listedBefore = await (await fetch(`${coreApi}/api/v1/brivel/servers`, { headers: { Authorization: `Bearer ${(await control("issue")).token}` } })).json();
    assert.equal(listedBefore.servers.some((server) => server.slug === "copper-valley"), true);
    const mainView = await player.newPage();
    mainView.on("pageerror", (error) => errors.push(error));
    const mainViolations = await watchPolicy(mainView);
    await mainView.goto(run.url);
    const cardNames = () => mainView.locator(".bv-card h3").allTextContents();
    await mainView.locator(".bv-card", { hasText: "Amber Hills" }).waitFor();
    assert.equal((await cardNames()).includes("Copper Valley"), true);
    const copper = adminPage.locator(".bv-registry-row").filter({ hasText: "copper-valley" });
    await copper.getByRole("button", { name: "Suspend" }).click();
    await copper.getByText("copper-valley · suspended · Verified · Bram").waitFor();
    const report = adminPage.locator(".bv-row").filter({ hasText: "Advertising in the server description" });
    await report.getByRole("button", { name: "Resolve" }).click();
    await report.getByText("copper-valley · Advertising in the server description · resolved").waitFor();
    assert.equal(await report.getByRole("button").count(), 0);
    await adminPage.locator(".bv-audit li").filter({ hasText: "admin.report.resolve · copper-valley" }).waitFor();
    await adminPage.locator("main.bv-partner").evaluate((main) => main.scrollTo(0, 0));
    await shootAtEverySize(adminPage, "admin-overview");

    await page.getByRole("button", { name: "Updates" }).click();
    await page.getByRole("button", { name: "Refresh" }).click();
    const approved = page.locator(".bv-row").filter({ hasText: "1.2.0 · draft · approved" });
    await approved.waitFor();
    assert.deepEqual(await approved.getByRole("button").allTextContents(), ["Testing", "Publish", "Archive"]);
    await approved.getByRole("button", { name: "Publish" }).click();
    await page.locator(".bv-row").filter({ hasText: "1.2.0 · published · approved" }).waitFor();
    await page.getByRole("button", { name: "Statistics" }).click();
    await page.getByRole("img", { name: "Vote history" }).waitFor();
    await page.mouse.move(0, 0);
    await page.waitForTimeout(250);
    await page.screenshot({ path: screenshotPath("portal-statistics-1280x900.png") });

    const catalog = await (await fetch(`${coreApi}/api/v1/brivel/servers`, { headers: { Authorization: `Bearer ${(await control("issue")).token}` } })).json();
    const listed = catalog.servers.find((server) => server.slug === "amber-hills");
    assert.deepEqual(
      [listed?.name, listed?.kind, listed?.logo, listed?.artwork, listed?.background, listed?.releaseVersion],
      ["Amber Hills", "modded", logoUrl, cardUrl, heroUrl, "1.2.0"],
    );
    assert.equal(catalog.servers.some((server) => server.slug === "copper-valley"), false, "a suspended server leaves the catalog");

    // The player's main window, reloaded, lists the new server with its own pictures and no longer the suspended one.
    await mainView.reload();
    const amberCard = mainView.locator(".bv-card", { hasText: "Amber Hills" });
    await amberCard.waitFor();
    assert.equal((await cardNames()).includes("Copper Valley"), false, "the suspended server is gone from the player's catalog");
    assert.equal(await amberCard.locator("h3").textContent(), "Amber Hills");
    assert.equal(await amberCard.locator(".bv-card-description").textContent(), "Modded towns among amber cliffs");
    assert.equal(await amberCard.locator(".bv-type").textContent(), "MODDED");
    assert.equal(await amberCard.locator(".bv-art").evaluate((art) => art.style.backgroundImage), `url("${cardUrl}")`);
    const cardLogo = amberCard.locator(".bv-logo img");
    assert.equal(await cardLogo.getAttribute("src"), logoUrl);
    await eventually(() => cardLogo.evaluate((img) => img.complete && img.naturalWidth > 0), { what: "the card's logo loads" });
    await amberCard.locator(".bv-card-select").click();
    await mainView.locator(".hero-content h1", { hasText: "Amber Hills" }).waitFor();
    assert.equal(await mainView.locator(".bv-card.current h3").textContent(), "Amber Hills");
    assert.equal(await mainView.locator(".community-bar").count(), 0);
    assert.equal(await mainView.locator(".hero.bv-hero-framed").count(), 1);
    assert.equal(await mainView.locator(".application").evaluate((el) => el.style.backgroundImage), `url("${heroUrl}")`);
    const heroLogo = mainView.locator(".bv-hero-logo");
    assert.equal(await heroLogo.getAttribute("src"), logoUrl);
    await eventually(() => heroLogo.evaluate((img) => img.complete && img.naturalWidth > 0), { what: "the hero's logo loads" });
    const play = mainView.locator(".hero-actions.play-block");
    assert.equal(await play.locator(".play-button").isEnabled(), true, "a published release makes the server playable");
    assert.match(await play.locator(".server-status").textContent(), /· play\.amberhills\.test:25565$/);
    assert.equal(await play.locator(".play-note").first().textContent(), "Minecraft 26.3 · fabric 0.20.1 · 1.2.0");
    assert.equal(await play.getByText("Game package could not be verified.").count(), 0);
    await mainView.evaluate(() => window.scrollTo(0, 0));
    await mainView.screenshot({ animations: "disabled", path: screenshotPath("portal-published-in-main-view-1280x900.png") });
    assert.deepEqual(mainViolations, []);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
  } finally {
    await player.close();
    await admin.close();
    await partner.close();
    await run.close();
  }
});
