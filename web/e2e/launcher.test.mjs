import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { fakeRuntime } from "./fakeRuntime.mjs";
import { control, eventually, launchBrowser, openPage, screenshotPath } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

const release = (fields = {}) => ({
  installationEnabled: true,
  launchEnabled: true,
  release: { version: "1.0.4", minecraftVersion: "1.21.1", fabricVersion: "0.16.14", javaMajor: 21 },
  installedProfile: { minecraftVersion: "26.3", fabricVersion: "0.20.1" },
  managedOstrale: false,
  ...fields,
});

/** The signed-in main view over a scripted runtime; `prepare` sets up the runtime before the page loads. */
async function launcherPage({ viewport = { width: 1280, height: 900 }, record = release(), runtime = {}, prepare = () => {} } = {}) {
  const rt = fakeRuntime(runtime);
  prepare(rt);
  const run = await openPage(browser, { viewport, shell: true, shellOverrides: rt.handlers });
  await control("release", { release: record });
  const { token } = await control("issue");
  run.native.storedToken = token;
  await run.page.goto(run.url);
  await run.page.locator(".application .header").waitFor();
  const play = run.page.locator(".play-button");
  await play.waitFor();
  return { ...run, rt, token, play };
}

async function labelBecomes(locator, text, timeout = 10_000) {
  await eventually(async () => (await locator.textContent()) === text, { timeout, what: `label "${text}" (now "${await locator.textContent()}")` });
}

async function openSettings(page) {
  await page.locator(".header-actions .icon-button").first().click();
  await page.locator(".game-settings").waitFor();
  await page.locator(".diagnostics > summary").click();
}

const sessionBlock = (page) => page.locator(".diagnostics-result").filter({ has: page.locator("strong") }).last();
const title = (page) => sessionBlock(page).locator("strong").textContent();

for (const viewport of [
  { width: 1280, height: 900 },
  { width: 1024, height: 768 },
  { width: 780, height: 650 },
]) {
  const size = `${viewport.width}x${viewport.height}`;

  test(`installs from nothing with progress to Play, and the settings panel, at ${size}`, async () => {
    const run = await launcherPage({ viewport });
    const { page, play, native } = run;
    try {
      await labelBecomes(play, "Install");
      assert.match((await play.locator("svg").getAttribute("class")) ?? "", /lucide-download/);
      const statusLine = page.locator(".server-status");
      assert.equal(await statusLine.textContent(), "Server online · 12/100 players online · play.kormeda.invalid:25001");
      assert.equal(await statusLine.isVisible(), true);
      assert.deepEqual(await statusLine.evaluate((el) => [getComputedStyle(el).fontSize, getComputedStyle(el).color]), ["11px", "rgb(179, 178, 189)"]);
      const button = await play.boundingBox();
      // The box sits at a fractional offset in the hero; its size is compared to the pixel.
      assert.ok(button && Math.round(button.width) >= 260 && Math.round(button.height) >= 52, JSON.stringify(button));
      await play.click();
      await labelBecomes(play, "Installing…");
      assert.equal(await play.isDisabled(), true);

      const view = page.locator(".play-block > [role=status]");
      await eventually(async () => /^Stahuji knihovny (\d+)\/12$/.test((await view.locator("div").first().textContent()) ?? "") && (await view.locator(".install-file").count()) === 1, {
        what: "the libraries phase with a file",
      });
      const bar = view.getByRole("progressbar", { name: "Progress" });
      assert.equal(await bar.getAttribute("max"), "12");
      await eventually(async () => /^\d+\.\d MiB · \d+\.\d MiB\/s {2}· \d+\.\d MiB · (\d+ s|—)$/.test((await view.locator("small").first().textContent()) ?? ""), {
        what: "amounts with remaining bytes and time",
      });
      assert.match((await view.locator("small").last().textContent()) ?? "", /^\d+ Files remaining$/);
      await page.locator(".hero").screenshot({ path: screenshotPath(`launcher-progress-${size}.png`) });

      await eventually(async () => /^Stahuji assets \d+\/16$/.test((await view.locator("div").first().textContent()) ?? ""), { what: "the assets phase" });
      await labelBecomes(play, "Play");
      assert.equal(await play.isDisabled(), false);
      assert.equal(await view.count(), 0, "the progress view goes with the install");
      assert.equal(native.callsOf("runtime_install").length, 1);
      assert.ok(native.callsOf("runtime_install_progress").length >= 6);
      assert.equal(await page.getByText("Prepare the KORMEDA 26.3 profile in Minecraft Launcher.").count(), 1);
      await page.locator(".hero").screenshot({ path: screenshotPath(`launcher-play-block-${size}.png`) });

      await openSettings(page);
      const panel = page.locator(".game-settings");
      assert.equal(await panel.locator(".data-row", { hasText: "Installed game" }).locator("span").last().textContent(), "1.0.4");
      assert.equal(await panel.locator(".data-row", { hasText: "Java path" }).count(), 1);
      await panel.getByRole("button", { name: "Verify game files" }).click();
      await panel.getByText("Files checked").waitFor();
      await panel.getByRole("button", { name: "Test Java process" }).click();
      await panel.getByText("Java test completed").waitFor();
      assert.equal(await panel.getByText("Files checked").count(), 1, "a probe leaves the check shown");
      await panel.evaluate((element) => element.scrollIntoView({ block: "start" }));
      await page.screenshot({ path: screenshotPath(`launcher-settings-${size}.png`) });
      await panel.locator(".diagnostics").evaluate((element) => element.scrollIntoView({ block: "start" }));
      await page.screenshot({ path: screenshotPath(`launcher-diagnostics-${size}.png`) });
      assert.deepEqual(run.errors, []);
    } finally {
      await run.close();
    }
  });
}

test("updates the test release to a new version", async () => {
  const run = await launcherPage({
    record: release({ release: { version: "1.0.5" } }),
    prepare: (rt) => {
      Object.assign(rt.status, { prepared: true, installedVersion: "1.0.4" });
      rt.releaseVersion = "1.0.5";
    },
  });
  const { page, play } = run;
  try {
    await labelBecomes(play, "Update");
    assert.match((await play.locator("svg").getAttribute("class")) ?? "", /lucide-refresh-cw/);
    await play.click();
    await labelBecomes(play, "Updating…");
    await labelBecomes(play, "Play");
    assert.match((await play.locator("svg").getAttribute("class")) ?? "", /lucide-play/);
    await openSettings(page);
    assert.equal(await page.locator(".data-row", { hasText: "Installed game" }).locator("span").last().textContent(), "1.0.5");
  } finally {
    await run.close();
  }
});

test("Play with the managed edition installs it, runs the game, and the settings stop it", async () => {
  const run = await launcherPage({ record: release({ managedOstrale: true }) });
  const { page, play, native, token } = run;
  try {
    await labelBecomes(play, "Play");
    await play.click();
    // The launch installs the edition: "Installing…" holds for the whole launch.
    await labelBecomes(play, "Installing…");
    await page.locator(".play-block > [role=status]").getByText(/^Stahuji KORMEDA 26\.3 \d+\/14$/).waitFor();
    await labelBecomes(play, "Minecraft is running");
    assert.equal(await play.isDisabled(), true);
    assert.deepEqual(native.callsOf("runtime_play").map((call) => call.args), [{ session: token, installedProfile: false, managedOstrale: true, serverSlug: "kormeda" }]);
    const playAt = native.calls.findIndex((call) => call.command === "runtime_play");
    assert.ok(native.calls.slice(playAt).some((call) => call.command === "runtime_status"), "the status is read again after the launch");
    await page.getByText("KORMEDA 26.3 · Fabric 0.20.1").waitFor();

    await openSettings(page);
    await eventually(async () => (await title(page)) === "Minecraft is running", { what: "the game's session block" });
    const block = sessionBlock(page);
    assert.equal(await block.locator(".data-row", { hasText: "PID" }).locator("span").last().textContent(), "31337");
    assert.equal(await block.locator(".data-row", { hasText: "RAM" }).locator("span").last().textContent(), "4096 MiB");
    await block.locator("pre.runtime-probe-output").getByText(/Loading Minecraft 26\.3/).waitFor();
    const stop = page.getByRole("button", { name: "Stop Minecraft" });
    assert.equal(await page.getByRole("button", { name: "Start test session" }).isDisabled(), true);
    await stop.click();
    await eventually(async () => (await title(page)) === "Session stopped", { what: "the stopped session" });
    assert.equal(await stop.isDisabled(), true, "nothing runs any more");
    await page.getByRole("button", { name: "Overview" }).click();
    await labelBecomes(play, "Play");
    assert.equal(await play.isDisabled(), false);
  } finally {
    await run.close();
  }
});

test("a game that ignores the stop keeps running and the page says so", async () => {
  const run = await launcherPage({
    runtime: { stopGraceMs: 1_500 },
    prepare: (rt) => {
      Object.assign(rt.status, { prepared: true, installedVersion: "1.0.4", ostraleProfileReady: true });
      rt.gameIgnoresStop = true;
    },
  });
  const { page, play, native } = run;
  try {
    await labelBecomes(play, "Play");
    await play.click();
    await labelBecomes(play, "Minecraft is running");
    assert.equal(native.callsOf("runtime_play")[0].args.installedProfile, true);
    await openSettings(page);
    const stop = page.getByRole("button", { name: "Stop Minecraft" });
    await stop.click();
    await eventually(() => stop.isDisabled(), { what: "the stop button disabled while the stop waits" });
    const alert = page.locator(".game-settings > [role=alert]");
    await alert.getByText("Hra dosud neskončila. Ukonči ji v Minecraftu.").waitFor({ timeout: 10_000 });
    assert.equal(await title(page), "Minecraft is running");
    assert.equal(await stop.isDisabled(), false);
    await page.getByRole("button", { name: "Overview" }).click();
    assert.equal(await play.textContent(), "Minecraft is running");
  } finally {
    await run.close();
  }
});

test("a JVM test session beats for about 20 s and completes; a failure test ends with code 7", async () => {
  const heartbeatMs = 250;
  const run = await launcherPage({
    runtime: { heartbeatMs },
    prepare: (rt) => Object.assign(rt.status, { prepared: true, installedVersion: "1.0.4" }),
  });
  const { page, play } = run;
  try {
    await openSettings(page);
    await page.getByRole("button", { name: "Start test session" }).click();
    await eventually(async () => (await title(page)) === "Test session is running", { what: "the running test" });
    const output = sessionBlock(page).locator("pre.runtime-probe-output");
    const beats = async () => ((await output.count()) ? ((await output.textContent()) ?? "").match(/^Heartbeat \d+$/gm)?.length ?? 0 : 0);
    const seen = new Set();
    await eventually(
      async () => {
        seen.add(await beats());
        return (await title(page)) === "Session completed";
      },
      { timeout: 20 * heartbeatMs + 5_000, what: "the completed session" },
    );
    assert.ok(seen.size >= 5, `the output grew step by step (${[...seen].join(", ")})`);
    const text = (await output.textContent()) ?? "";
    assert.match(text, /^KORMEDA JVM session test started \(not Minecraft\)\n(Heartbeat \d+\n){20}KORMEDA JVM session test completed\n$/);
    const block = sessionBlock(page);
    assert.equal(await block.locator(".data-row", { hasText: "Exit code" }).locator("span").last().textContent(), "0");
    const elapsed = Number.parseFloat((await block.locator(".data-row", { hasText: "Elapsed time" }).locator("span").last().textContent()) ?? "");
    assert.ok(elapsed >= 20 && elapsed < 24, `elapsed ${elapsed} s`);
    await page.getByRole("button", { name: "Overview" }).click();
    assert.equal(await play.textContent(), "Play");
    await openSettings(page);

    await page.getByRole("button", { name: "Test process failure" }).click();
    await eventually(async () => (await title(page)) === "Process failed", { timeout: 3 * heartbeatMs + 5_000, what: "the failed session" });
    assert.equal(await sessionBlock(page).locator(".data-row", { hasText: "Exit code" }).locator("span").last().textContent(), "7");
    assert.match((await output.textContent()) ?? "", /Heartbeat 3\nIntentional test failure\n$/);
  } finally {
    await run.close();
  }
});

test("a probe killed at its limit, and a check refused while something else holds the busy flag", async () => {
  const run = await launcherPage({
    prepare: (rt) => {
      Object.assign(rt.status, { prepared: true, installedVersion: "1.0.4" });
      rt.probeOutcome = "timeout";
    },
  });
  const { page, rt } = run;
  try {
    await openSettings(page);
    const panel = page.locator(".game-settings");
    await panel.getByRole("button", { name: "Test Java process" }).click();
    await panel.getByRole("button", { name: "Starting Java…" }).waitFor();
    await panel.getByText("Test timed out").waitFor();
    const result = panel.locator(".diagnostics-result");
    assert.equal(await result.locator(".data-row", { hasText: "Exit code" }).locator("span").last().textContent(), "Stopped by signal");
    assert.equal(await result.locator(".data-row", { hasText: "Process time" }).locator("span").last().textContent(), "30000 ms");
    assert.equal(await result.getByText("No process output.").count(), 1);

    rt.busyElsewhere = true;
    await panel.getByRole("button", { name: "Verify game files" }).click();
    await panel.locator("> [role=alert]").getByText("Instalace nebo kontrola již probíhá").waitFor();
    assert.equal(await result.count(), 0, "the check cleared the probe result");
    assert.equal(await panel.locator(".diagnostics [role=alert]").textContent(), "Instalace nebo kontrola již probíhá");
  } finally {
    await run.close();
  }
});

test("in a plain browser the launcher says it needs the desktop application", async () => {
  const run = await openPage(browser);
  const { page } = run;
  try {
    await page.goto(run.url);
    await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
    await control("approve");
    await page.locator(".play-button").waitFor({ timeout: 15_000 });
    await page.locator(".play-block [role=alert]").getByText("Error: Vyžaduje desktopovou aplikaci.").waitFor();
    // The seed offers the managed edition, so Play is offered and refused the same way.
    await page.locator(".play-button").click();
    await labelBecomes(page.locator(".play-button"), "Play");
    assert.equal(await page.locator(".play-block [role=alert]").textContent(), "Error: Vyžaduje desktopovou aplikaci.");
    const log = await control("log");
    assert.ok(log.requests.some((r) => r.path === "/api/v1/game/release" && r.authorization === null));
    assert.ok(log.requests.some((r) => r.path === "/api/v1/game/server" && r.authorization === null));
  } finally {
    await run.close();
  }
});
