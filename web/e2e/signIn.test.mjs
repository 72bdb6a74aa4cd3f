import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { control, eventually, launchBrowser, openPage, screenshotPath } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

const TOKEN = /^[0-9a-f]{64}$/;

async function signInWithDeviceCode(page) {
  await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
  const code = await page.locator("code.device-code").textContent();
  assert.match(code ?? "", /^[A-Z]{4}-[A-Z]{4}$/);
  await control("approve");
  await page.locator(".application .header").waitFor({ timeout: 15_000 });
}

test("plain browser: the whole device-code sign-in, then a reload starts at the card", async () => {
  const run = await openPage(browser);
  const { page } = run;
  try {
    await page.goto(run.url);
    const card = page.getByRole("region", { name: "BRIVEL HUB" });
    await card.waitFor();
    assert.equal(await page.getByText("Keep me signed in on this device").count(), 0);
    assert.equal(await page.locator("aside").count(), 0);
    assert.equal(await page.getByText("0.1.60 · Core API").count(), 1);
    await page.screenshot({ path: screenshotPath("sign-in-card.png") });

    await signInWithDeviceCode(page);
    assert.equal(await page.locator(".account-text strong").textContent(), "Ada");
    await page.screenshot({ path: screenshotPath("main-view.png") });

    const log = await control("log");
    const poll = log.requests.filter((r) => r.path === "/api/v1/auth/microsoft");
    assert.ok(poll.length >= 2, "start and at least one poll");
    const me = log.requests.find((r) => r.path === "/api/v1/auth/me");
    assert.match(me.authorization, /^Bearer [0-9a-f]{64}$/);

    await page.reload();
    await card.waitFor();
    assert.equal(await page.locator(".application").count(), 0);
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});

test("plain browser: sign-out returns to the card and ends the session at the server", async () => {
  const run = await openPage(browser);
  const { page } = run;
  try {
    await page.goto(run.url);
    await signInWithDeviceCode(page);
    const { tokens } = await control("log");
    assert.equal(tokens.length, 1);
    await page.locator("button.account").click();
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByText("Sign in to BRIVEL").waitFor();
    assert.deepEqual((await control("log")).tokens, []);
  } finally {
    await run.close();
  }
});

test("desktop shell: the token is saved, restored on reload, and a 401 on the 30 s check forgets it", async () => {
  const run = await openPage(browser, { shell: true });
  const { page, native } = run;
  try {
    await page.clock.install();
    await page.goto(run.url);
    const keep = page.getByLabel("Keep me signed in on this device");
    await keep.waitFor();
    assert.equal(await keep.isChecked(), true);
    await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
    await page.locator("code.device-code").waitFor();
    await control("approve");
    await page.clock.fastForward(5_000);
    await page.locator(".application .header").waitFor();

    const saved = native.callsOf("save_hub_session");
    assert.equal(saved.length, 1);
    assert.match(saved[0].args.token, TOKEN);
    assert.equal(native.storedToken, saved[0].args.token);

    await page.reload();
    await page.locator(".application .header").waitFor();
    assert.equal(native.callsOf("load_hub_session").length >= 2, true);
    assert.equal(await page.getByText("Sign in to BRIVEL").count(), 0);

    await control("revoke", { token: native.storedToken });
    await page.clock.fastForward(30_000);
    await page.getByText("Sign in to BRIVEL").waitFor();
    await eventually(() => native.storedToken === null, { what: "stored token forgotten" });
    assert.deepEqual(native.callsOf("forget_hub_session").map((c) => c.args.token), [saved[0].args.token]);
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});

test("desktop shell: keep signed in off removes a token stored by an earlier sign-in", async () => {
  const run = await openPage(browser, { shell: true });
  const { page, native } = run;
  try {
    native.storedToken = "f".repeat(64);
    await page.goto(run.url);
    await page.getByLabel("Keep me signed in on this device").uncheck();
    await signInWithDeviceCode(page);
    assert.deepEqual(native.callsOf("save_hub_session").map((c) => c.args), [{ token: null }]);
    assert.equal(native.storedToken, null);
  } finally {
    await run.close();
  }
});

test("the language kept in local storage translates the sign-in card and the document language", async () => {
  const run = await openPage(browser);
  const { page } = run;
  try {
    await page.addInitScript(() => window.localStorage.setItem("kormeda-hub.language", "cs-CZ"));
    await page.goto(run.url);
    await page.getByText("Přihlas se do BRIVEL").waitFor();
    assert.equal(await page.getByRole("button", { name: "Přihlásit se přes Microsoft" }).count(), 1);
    assert.equal(await page.evaluate(() => document.documentElement.lang), "cs-CZ");
  } finally {
    await run.close();
  }
});
