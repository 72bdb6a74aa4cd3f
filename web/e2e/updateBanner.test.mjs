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
