import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshotPath } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

test("the update banner shows over the sign-in card, reports a busy runtime and installs", async () => {
  let installs = 0;
  const run = await openPage(browser, {
    shell: true,
    shellOverrides: {
      install_hub_update: () => {
        installs += 1;
        if (installs === 1) throw "runtime_busy";
        return new Promise(() => {});
      },
    },
  });
  const { page, native } = run;
  try {
    native.updateOffer = "0.1.61";
    await page.goto(run.url);
    const banner = page.getByRole("complementary", { name: "Brivel Hub update available" });
    await banner.waitFor();
    await page.getByText("Sign in to BRIVEL").waitFor();
    assert.match(await banner.textContent(), /Brivel Hub update available 0\.1\.61/);
    const box = await banner.boundingBox();
    assert.ok(box && box.y + box.height <= 900 - 20 + 1, "banner sits 20 px above the bottom");
    await page.screenshot({ path: screenshotPath("update-banner-over-sign-in.png") });

    const button = banner.getByRole("button");
    await button.click();
    await banner.getByRole("alert").filter({ hasText: "Close Minecraft before updating Brivel Hub." }).waitFor();
    assert.equal(await button.isEnabled(), true);

    await button.click();
    await banner.getByRole("button", { name: "Updating…" }).waitFor();
    assert.equal(await button.isDisabled(), true);
    assert.equal(await banner.getByRole("alert").count(), 0);
    assert.deepEqual(native.callsOf("install_hub_update").map((c) => c.args), [{ expectedVersion: "0.1.61" }, { expectedVersion: "0.1.61" }]);
  } finally {
    await run.close();
  }
});

test("a long failure text without spaces wraps inside the banner's 420 px message", async () => {
  const detail = "E".repeat(400);
  const run = await openPage(browser, {
    viewport: { width: 780, height: 650 },
    shell: true,
    shellOverrides: {
      install_hub_update: () => {
        throw detail;
      },
    },
  });
  const { page, native } = run;
  try {
    native.updateOffer = "0.1.61";
    await page.goto(run.url);
    const banner = page.getByRole("complementary", { name: "Brivel Hub update available" });
    await banner.getByRole("button").click();
    const alert = banner.getByRole("alert");
    await alert.waitFor();
    assert.equal(await alert.textContent(), `Could not update Brivel Hub. ${detail}`);
    const message = await alert.boundingBox();
    const aside = await banner.boundingBox();
    assert.ok(message && message.width <= 420, `message width ${message?.width}`);
    const overflow = await alert.evaluate((el) => el.scrollWidth - el.clientWidth);
    assert.equal(overflow, 0, "the text breaks inside the message instead of running out of it");
    assert.ok(aside && aside.x >= 0 && aside.x + aside.width <= 780, `banner within the window: ${JSON.stringify(aside)}`);
  } finally {
    await run.close();
  }
});

test("a plain browser never checks and never shows the banner", async () => {
  const run = await openPage(browser);
  const { page } = run;
  try {
    await page.goto(run.url);
    await page.getByText("Sign in to BRIVEL").waitFor();
    assert.equal(await page.locator("aside").count(), 0);
  } finally {
    await run.close();
  }
});
