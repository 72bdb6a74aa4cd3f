import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { png } from "../tools/png.mjs";
import { backgroundFolder } from "./fakeBackgrounds.mjs";
import { fakeRuntime } from "./fakeRuntime.mjs";
import { BREAKPOINTS, control, eventually, launchBrowser, openPage, screenshotPath } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

/** A landscape in two colours, so the preview shows which picture it holds. */
const picture = (sky, ground) => png(320, 180, 3, (x, y) => (y < 110 - Math.round(20 * Math.sin(x / 40)) ? sky : ground));
const DUSK = picture([92, 70, 160], [36, 30, 58]);
const DAWN = picture([238, 160, 92], [70, 96, 60]);

/** A signed-in player whose shell has an installed game and the given background folder. */
async function signedIn(viewport, folder = backgroundFolder()) {
  const rt = fakeRuntime();
  Object.assign(rt.status, { prepared: true, installedVersion: "1.0.4", managedOstraleReady: true });
  const run = await openPage(browser, { viewport, shell: true, shellOverrides: { ...rt.handlers, ...folder.handlers } });
  const { token } = await control("issue");
  run.native.storedToken = token;
  await run.page.goto(run.url);
  await run.page.locator(".application .header").waitFor();
  return run;
}

const size = ({ width, height }) => `${width}x${height}`;
const previewImage = (page) => page.locator(".background-preview").evaluate((box) => box.style.backgroundImage);
const heroImage = (page) => page.locator(".hero").evaluate((hero) => hero.style.backgroundImage);

for (const viewport of BREAKPOINTS) {
  test(`settings page at ${size(viewport)}: every panel, and the preview follows a newer PNG`, async () => {
    const folder = backgroundFolder();
    folder.files.set("dusk.png", { bytes: DUSK, mtime: Date.UTC(2026, 11, 1) });
    folder.files.set("notes.png.txt", { bytes: Buffer.from("not a picture"), mtime: Date.UTC(2026, 11, 24) });
    folder.files.set("old.PNG", { folder: true, mtime: Date.UTC(2026, 11, 24) });
    const run = await signedIn(viewport, folder);
    const { page } = run;
    try {
      await page.locator(".hero-content h1", { hasText: "KORMEDA" }).waitFor();
      const home = await eventually(async () => ((await heroImage(page)).startsWith('url("blob:') ? heroImage(page) : null), { what: "custom home background" });
      await page.screenshot({ animations: "disabled", path: screenshotPath(`home-custom-background-${size(viewport)}.png`) });
      await page.getByTitle("Settings").click();
      await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor();
      for (const heading of ["Language", "Game settings", "Minecraft account", "Account and security", "Devices & sessions", "Account security history", "Appearance"]) {
        await page.getByRole("heading", { name: heading }).waitFor();
      }
      await page.locator(".settings-panel .security-module").waitFor();
      await page.getByText("Brivel Hub · Windows 11", { exact: true }).waitFor();
      assert.equal(await previewImage(page), home, "the preview shows the same picture as the home page");
      assert.equal(await page.locator(".data-row", { hasText: "Active background" }).locator("span").last().textContent(), "dusk.png");
      await page.screenshot({ animations: "disabled", fullPage: true, path: screenshotPath(`settings-${size(viewport)}.png`) });

      folder.files.set("dawn.png", { bytes: DAWN, mtime: Date.UTC(2026, 11, 25) });
      await eventually(async () => (await page.locator(".data-row", { hasText: "Active background" }).textContent()).includes("dawn.png"), { timeout: 9_000, what: "the newer picture" });
      const newer = await previewImage(page);
      assert.notEqual(newer, home);
      const shown = await page.locator(".background-preview").evaluate(async (box) => {
        const address = box.style.backgroundImage.slice(5, -2);
        const image = new Image();
        image.src = address;
        await image.decode();
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        return [...context.getImageData(10, 5, 1, 1).data.slice(0, 3)];
      });
      assert.deepEqual(shown, [238, 160, 92]);
      await page.locator(".background-preview").scrollIntoViewIfNeeded();
      await page.screenshot({ animations: "disabled", path: screenshotPath(`settings-background-${size(viewport)}.png`) });

      await page.getByRole("button", { name: "Open background folder" }).click();
      await eventually(() => folder.opened.length === 1, { what: "the folder opened" });
      assert.deepEqual(folder.opened, [folder.folderPath]);

      folder.files.clear();
      await page.locator(".button-row", { hasText: "Open background folder" }).getByRole("button", { name: "Refresh" }).click();
      await eventually(async () => (await page.locator(".data-row", { hasText: "Active background" }).textContent()).endsWith("Default"), { what: "the default background" });
      assert.equal(await previewImage(page), "");
      assert.deepEqual(run.errors, []);
    } finally {
      await run.close();
    }
  });
}

test("the folder cannot be opened: a toast says so, and a refused file keeps the picture", async () => {
  const folder = backgroundFolder();
  folder.files.set("dusk.png", { bytes: DUSK, mtime: 5 });
  folder.handlers["plugin:opener|open_path"] = () => {
    throw "Not allowed to open path";
  };
  const run = await signedIn(BREAKPOINTS[0], folder);
  const { page } = run;
  try {
    await page.getByTitle("Settings").click();
    await page.getByText("dusk.png").waitFor();
    folder.files.set("huge.png", { bytes: Buffer.alloc(31_457_281, 1), mtime: 9 });
    await page.locator(".button-row", { hasText: "Open background folder" }).getByRole("button", { name: "Refresh" }).click();
    await eventually(() => run.native.callsOf("plugin:fs|stat").some((call) => call.args.path === "backgrounds/huge.png"), { what: "the big file seen" });
    await page.getByRole("button", { name: "Open background folder" }).click();
    await page.locator(".toast", { hasText: "Folder could not be opened." }).waitFor();
    assert.equal(await page.locator(".data-row", { hasText: "Active background" }).locator("span").last().textContent(), "dusk.png");
    assert.equal(run.native.callsOf("plugin:fs|read_file").filter((call) => call.args.path === "backgrounds/huge.png").length, 0);
  } finally {
    await run.close();
  }
});

test("revoking one session and then the others", async () => {
  const run = await signedIn(BREAKPOINTS[0]);
  const { page } = run;
  try {
    await page.getByTitle("Settings").click();
    const sessions = page.locator(".security-session");
    await page.getByText("Brivel Hub · Windows 11", { exact: true }).waitFor();
    assert.equal(await sessions.count(), 3);
    assert.equal(await page.locator(".security-session", { hasText: "Brivel Hub · Linux" }).getByRole("button", { name: "Revoke" }).count(), 0);
    await page.locator(".security-module").scrollIntoViewIfNeeded();
    await page.screenshot({ animations: "disabled", path: screenshotPath("security-sessions-1280x900.png") });
    await page.locator(".security-session", { hasText: "Windows 11" }).getByRole("button", { name: "Revoke" }).click();
    await eventually(async () => (await sessions.count()) === 2, { what: "one session ended" });
    await page.getByText(/Session revoked: Brivel Hub · Windows 11$/).waitFor();
    const dialogs = [];
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.message());
      void (dialogs.length === 1 ? dialog.dismiss() : dialog.accept());
    });
    const others = page.getByRole("button", { name: "Revoke other sessions" });
    await others.click();
    await eventually(() => dialogs.length === 1, { what: "the question" });
    assert.equal(await sessions.count(), 2);
    await others.click();
    await eventually(async () => (await sessions.count()) === 1, { what: "only this session left" });
    assert.deepEqual(dialogs, ["Revoke other sessions in this application?", "Revoke other sessions in this application?"]);
    assert.equal(await others.isDisabled(), true);
    await page.getByText(/Other sessions revoked$/).waitFor();
    const log = await control("log");
    assert.deepEqual(log.requests.filter((r) => r.method === "DELETE").map((r) => r.path), ["/api/v1/auth/sessions/102", "/api/v1/auth/sessions/others"]);
    await page.screenshot({ animations: "disabled", path: screenshotPath("security-revoked-1280x900.png") });
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});

for (const viewport of BREAKPOINTS) {
  test(`profile page at ${size(viewport)}: metrics, details, activity and an avatar upload`, async () => {
    const run = await signedIn(viewport);
    const { page } = run;
    try {
      await page.getByRole("button", { name: "View player profile" }).click();
      const main = page.getByRole("main", { name: "My profile" });
      await main.waitFor();
      assert.equal(await main.getAttribute("tabindex"), "0");
      await page.getByText("Minecraft account verified").waitFor();
      const cards = await page.locator(".metric-card").allTextContents();
      assert.deepEqual(cards, ["Play time128 hrs 52 mins", "Blocks mined184,213", "Distance walked1,284,552 m", "Mobs defeated6,418", "Deaths73"]);
      assert.deepEqual(await page.locator(".profile-activity li span").allTextContents(), ["Joined", "Left", "Joined"]);
      const avatar = png(120, 80, 3, (x) => (x < 60 ? [180, 150, 240] : [40, 30, 70]));
      await page.getByLabel("Upload profile photo").setInputFiles({ name: "me.png", mimeType: "image/png", buffer: avatar });
      await page.locator(".toast", { hasText: "Profile photo saved" }).waitFor();
      await page.locator(".profile-avatar img").waitFor();
      await page.locator(".toast").getByRole("button", { name: "Close" }).click();
      await page.screenshot({ animations: "disabled", fullPage: true, path: screenshotPath(`profile-${size(viewport)}.png`) });
      assert.deepEqual(run.errors, []);
    } finally {
      await run.close();
    }
  });
}

test("profile of a player without a linked Minecraft account", async () => {
  const run = await signedIn(BREAKPOINTS[1]);
  const { page } = run;
  try {
    await control("player", { record: { minecraft: null, records: [] } });
    await page.getByRole("button", { name: "View player profile" }).click();
    await page.getByText("Minecraft account not linked").waitFor({ timeout: 8_000 });
    const rows = Object.fromEntries(
      await page.locator(".profile-grid .data-row").evaluateAll((all) => all.map((row) => [row.firstElementChild.textContent, row.lastElementChild.textContent])),
    );
    assert.equal(rows["Minecraft name"], "Not linked");
    assert.equal(rows.UUID, "Not linked");
    assert.equal(await page.locator(".profile-activity").count(), 0);
    await page.getByText("No recorded activity yet.").waitFor();
    assert.deepEqual(await page.locator(".metric-card strong").allTextContents(), ["—", "—", "—", "—", "—"]);
    await page.screenshot({ animations: "disabled", fullPage: true, path: screenshotPath("profile-not-linked-1024x760.png") });
  } finally {
    await run.close();
  }
});
