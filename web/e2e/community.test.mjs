import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { fakeRuntime } from "./fakeRuntime.mjs";
import { control, eventually, launchBrowser, openPage, screenshotPath } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

const SIZES = [
  { width: 1280, height: 900 },
  { width: 1024, height: 768 },
  { width: 780, height: 650 },
];

/** The main view signed in as `player` through a stored token in the fake shell; `reset` false keeps the fake's data. */
async function signedIn({ player = "player-1", viewport = SIZES[0], reset = true } = {}) {
  const run = await openPage(browser, { viewport, shell: true, reset, shellOverrides: fakeRuntime().handlers });
  const { token } = await control("issue", { player });
  run.native.storedToken = token;
  await run.page.goto(run.url);
  await run.page.locator(".application .header").waitFor();
  return run;
}

const community = (page, name) => page.locator(".community-bar").getByRole("button", { name });
const status = (page) => page.locator(".server-chat-status");
const composer = (page) => page.getByRole("textbox", { name: "Write a message…" });
const feedRow = (page, text) => page.locator(".server-chat-message", { hasText: text });

async function say(page, text) {
  await composer(page).fill(text);
  await composer(page).press("Enter");
}

test("two players chat through the push channel, with a heart, a reply and the unread badge", async () => {
  const ada = await signedIn({ player: "player-1" });
  const bara = await signedIn({ player: "player-2", reset: false });
  try {
    await community(ada.page, "Server chat").click();
    await assert.doesNotReject(status(ada.page).filter({ hasText: "Live" }).waitFor());
    await eventually(async () => (await bara.page.locator(".chat-unread-badge").count()) === 0, { what: "Bara starts with everything read" });

    const sentAt = Date.now();
    await say(ada.page, "Ahoj Báro, jdeš dnes na koulovačku?");
    await feedRow(ada.page, "jdeš dnes na koulovačku").waitFor({ timeout: 1_000 });
    await community(bara.page, "Server chat").locator(".chat-unread-badge").filter({ hasText: "1" }).waitFor({ timeout: 4_000 });

    await community(bara.page, "Server chat").click();
    await feedRow(bara.page, "jdeš dnes na koulovačku").waitFor();
    assert.equal(await community(bara.page, "Server chat").locator(".chat-unread-badge").count(), 0, "no badge while the chat is open");
    assert.ok(Date.now() - sentAt < 10_000);

    await feedRow(bara.page, "jdeš dnes na koulovačku").getByRole("button", { name: "Reply" }).click();
    await bara.page.locator(".server-chat-reply-draft", { hasText: "Ada" }).waitFor();
    const replyAt = Date.now();
    await say(bara.page, "Jasně! Beru i lopatu.");
    const reply = feedRow(ada.page, "Beru i lopatu");
    await reply.waitFor({ timeout: 1_000 });
    assert.ok(Date.now() - replyAt < 1_000, "the reply arrived through the push channel");
    assert.equal(await reply.locator(".server-chat-quote strong").textContent(), "Ada");
    assert.equal(await feedRow(bara.page, "Beru i lopatu").getAttribute("class"), "server-chat-message own");

    const heartAt = Date.now();
    await reply.getByRole("button", { name: "Heart reaction" }).click();
    const hearted = feedRow(bara.page, "Beru i lopatu").getByRole("button", { name: "Heart reaction" });
    await eventually(async () => (await hearted.textContent()) === "1", { timeout: 1_000, what: "the heart reaches Bara" });
    assert.ok(Date.now() - heartAt < 1_000);
    assert.equal(await reply.getByRole("button", { name: "Heart reaction" }).getAttribute("aria-pressed"), "true");

    await reply.locator(".server-chat-quote").click();
    await ada.page.locator(".server-chat-message.highlighted", { hasText: "jdeš dnes na koulovačku" }).waitFor();

    // The channel goes away: the next reload fails, the page says so and recovers once it is back.
    await control("chat", { pushDown: true, channelDown: true });
    await status(ada.page).filter({ hasText: "Reconnecting…" }).waitFor({ timeout: 12_000 });
    assert.match((await status(ada.page).getAttribute("class")) ?? "", /offline/);
    await feedRow(ada.page, "Beru i lopatu").waitFor();
    await control("chat", { pushDown: false, channelDown: false });
    await status(ada.page).filter({ hasText: "Live" }).waitFor({ timeout: 12_000 });
    // Reconnected: a message arrives within a second again, without waiting for the 10 s reload.
    await eventually(
      async () => {
        const marker = `Zpět online ${Date.now()}`;
        await say(bara.page, marker);
        try {
          await feedRow(ada.page, marker).waitFor({ timeout: 1_000 });
          return true;
        } catch {
          return false;
        }
      },
      { timeout: 40_000, what: "a pushed message after the channel came back" },
    );
    assert.deepEqual([...ada.errors, ...bara.errors], []);
  } finally {
    await bara.close();
    await ada.close();
  }
});

test("a news article opens to its whole text and picture", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    await page.locator(".news-compact-card h3").waitFor();
    await page.locator(".main-nav").getByRole("button", { name: "Updates" }).click();
    const card = page.locator(".news-card", { hasText: "Ostrale 1.0.4" });
    await card.getByRole("button", { name: "Read more" }).click();
    await card.getByRole("button", { name: "Close" }).waitFor();
    assert.match((await card.locator(".news-text").textContent()) ?? "", /Aktualizace proběhne sama při dalším spuštění přes Hub\.$/);
    await card.getByRole("img", { name: "Ostrale 1.0.4" }).waitFor();
    await page.getByRole("searchbox", { name: "Search news" }).fill("údržba");
    assert.equal(await page.locator(".news-card").count(), 1);
    await page.getByRole("searchbox", { name: "Search news" }).fill("");
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});

/** A PNG drawn by the browser itself, so the screenshot is a real picture. */
async function drawnPng(page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 480;
    canvas.height = 270;
    const context = canvas.getContext("2d");
    const sky = context.createLinearGradient(0, 0, 0, 270);
    sky.addColorStop(0, "#241447");
    sky.addColorStop(1, "#c77db5");
    context.fillStyle = sky;
    context.fillRect(0, 0, 480, 270);
    context.fillStyle = "#3b2a1a";
    for (let x = 0; x < 480; x += 24) context.fillRect(x, 190 + ((x / 24) % 3) * 8, 24, 80);
    context.fillStyle = "#ff7a2f";
    context.fillRect(200, 150, 60, 40);
    return canvas.toDataURL("image/png").split(",")[1];
  });
  return Buffer.from(base64, "base64");
}

test("a ticket appeal starts from the moderation history, is answered by support and replied to", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    await page.locator(".account").click();
    await page.locator(".dropdown").getByRole("button", { name: "My profile" }).click();
    await page.locator(".moderation-record", { hasText: "1188" }).getByRole("button", { name: "Appeal with a ticket" }).click();
    await page.locator(".application.page-tickets").waitFor();
    assert.equal(await page.getByRole("combobox", { name: "Category" }).inputValue(), "Punishment appeal");
    assert.equal(await page.getByRole("textbox", { name: "Punishment ID" }).inputValue(), "1188");
    assert.equal(await page.getByRole("textbox", { name: "Subject" }).inputValue(), "Punishment appeal 1188");
    await page.getByRole("textbox", { name: "Write a message…" }).fill("Dobrý den,\nban jsem dostal omylem – hrál jsem s bratrem na stejné síti.");
    const attach = page.getByLabel("Attach a picture");
    const picture = { name: "sit.png", mimeType: "image/png", buffer: await drawnPng(page) };
    await attach.setInputFiles(picture);
    // Dropped with its ×, the file leaves the input too, so choosing the same file again is a change.
    await page.getByRole("button", { name: "sit.png ×" }).click();
    assert.equal(await attach.evaluate((input) => input.files.length), 0);
    await attach.setInputFiles(picture);
    await page.getByRole("button", { name: "sit.png ×" }).waitFor();
    await page.getByRole("button", { name: "Send" }).click();
    await page.getByRole("heading", { name: "Punishment appeal 1188" }).waitFor();
    assert.match((await page.locator(".tk-info").textContent()) ?? "", /^T-\d+ · Open · 1188$/);
    await page.locator(".tk-messages a", { hasText: "sit.png" }).waitFor();

    await control("cases", { answerTicket: { text: "Díky, ověřili jsme to. Ban rušíme, hezkou hru!", status: "WAITING FOR PLAYER" } });
    await page.locator(".tk-message", { hasText: "Ban rušíme" }).waitFor({ timeout: 7_000 });
    await page.getByRole("textbox", { name: "Write a message…" }).fill("Děkuji moc!");
    await page.getByRole("button", { name: "Send" }).click();
    await page.locator(".tk-message", { hasText: "Děkuji moc!" }).waitFor();
    assert.match((await page.locator(".tk-info").textContent()) ?? "", /Waiting for support/);
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});

test("a report with a screenshot, and a GIF refused", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    await community(page, "Reports").click();
    await page.locator(".rp-head").getByRole("button", { name: "Report a player" }).click();
    const picker = page.getByLabel("Screenshot (max. 1 MB)");
    await picker.setInputFiles({ name: "a.gif", mimeType: "image/gif", buffer: Buffer.from("GIF89a") });
    await page.getByRole("alert").filter({ hasText: "Invalid image / max 1 MB" }).waitFor();
    const screenshot = { name: "most.png", mimeType: "image/png", buffer: await drawnPng(page) };
    await picker.setInputFiles(screenshot);
    await page.getByRole("img", { name: "Evidence" }).waitFor();
    // "Report a player" starts the form afresh, its file input too.
    await page.locator(".rp-head").getByRole("button", { name: "Report a player" }).click();
    await page.getByRole("img", { name: "Evidence" }).waitFor({ state: "detached" });
    assert.equal(await picker.evaluate((input) => input.files.length), 0);
    await picker.setInputFiles(screenshot);
    await page.getByRole("img", { name: "Evidence" }).waitFor();
    await page.getByRole("textbox", { name: "Reported player" }).fill("Griefer123");
    await page.getByRole("combobox", { name: "Category" }).selectOption("Griefing");
    await page.getByRole("textbox", { name: "Describe incident" }).fill("Zapálil most u vesnice Lipov.\nScreenshot z 21:04.");
    await page.getByRole("button", { name: "Submit report" }).click();
    await page.getByRole("heading", { name: "Griefer123 · Griefing" }).waitFor();
    assert.match((await page.locator(".rp-info").textContent()) ?? "", /^R-\d+ · Open · /);
    await control("cases", { decideReport: { status: "RESOLVED", result: "Děkujeme, hráč dostal ban na 7 dní." } });
    await page.getByRole("heading", { name: "KORMEDA Moderation" }).waitFor({ timeout: 7_000 });
    await page.getByRole("searchbox", { name: "Search reports" }).fill("griefing");
    assert.ok((await page.locator(".rp-item").count()) >= 1);
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});

test("an application with every question kind, then a message to the recruiters", async () => {
  const run = await signedIn();
  const { page } = run;
  try {
    await community(page, "Recruitment").click();
    await page.locator(".rec-item", { hasText: "Builder" }).click();
    await page.getByLabel("Kolik ti je let? *").fill("17");
    await page.getByLabel("Minecraft nick *").fill("AdaBuilds");
    const style = page.getByLabel("Jaký styl stavění ti sedí nejvíc? *");
    assert.deepEqual(await style.locator("option").allTextContents(), ["Choose an option", "Středověk", "Fantasy", "Moderní", "Organika"]);
    await style.selectOption("Fantasy");
    await page.getByLabel("Máš Discord s mikrofonem? *").selectOption({ label: "Yes" });
    await page.getByLabel("Odkazy na tvoje stavby a pár slov o nich").fill("Elfí město na ostrově\nhttps://imgur.example/elfi");
    await page.getByRole("button", { name: "Submit application" }).click();
    await page.getByRole("heading", { name: "Builder · Submitted" }).waitFor();
    const answers = await page.locator(".rec-detail .rec-box").allTextContents();
    assert.deepEqual(answers.slice(0, 4), ["Kolik ti je let?17", "Minecraft nickAdaBuilds", "Jaký styl stavění ti sedí nejvíc?Fantasy", "Máš Discord s mikrofonem?Ano"]);
    await page.getByRole("button", { name: "My applications (2)" }).waitFor();
    await page.getByRole("textbox", { name: "Write a message…" }).fill("Kdy se dozvím výsledek?");
    await page.getByRole("button", { name: "Send" }).click();
    await page.locator(".rec-box", { hasText: "Kdy se dozvím výsledek?" }).waitFor();
    assert.deepEqual(run.errors, []);
  } finally {
    await run.close();
  }
});

for (const viewport of SIZES) {
  const size = `${viewport.width}x${viewport.height}`;
  test(`the community pages at ${size}`, async () => {
    const run = await signedIn({ viewport });
    const { page } = run;
    try {
      await page.locator(".news-compact-card h3").waitFor();
      await page.screenshot({ path: screenshotPath(`community-home-${size}.png`) });

      await community(page, "Server chat").click();
      await status(page).filter({ hasText: "Live" }).waitFor();
      await feedRow(page, "Mára").first().waitFor();
      const main = await page.locator("main.chat-page").boundingBox();
      const footer = await page.locator(".footer").boundingBox();
      assert.ok(main && footer && Math.abs(main.y + main.height - footer.y) < 1, "the chat fills the window down to the footer");
      const form = await page.locator(".server-chat-composer").boundingBox();
      assert.ok(form && Math.abs(form.y + form.height - footer.y) < 1, "the composer sits at the bottom");
      await page.screenshot({ path: screenshotPath(`community-chat-${size}.png`) });

      await page.locator(".main-nav").getByRole("button", { name: "Updates" }).click();
      await page.locator(".news-card", { hasText: "Zimní event" }).getByRole("button", { name: "Read more" }).click();
      await page.locator(".news-card.expanded .news-image").waitFor();
      await page.screenshot({ path: screenshotPath(`community-news-${size}.png`) });

      await community(page, "Tickets").click();
      await page.locator(".tk-item", { hasText: "Hra padá" }).click();
      await page.screenshot({ path: screenshotPath(`community-tickets-${size}.png`) });

      await community(page, "Reports").click();
      await page.locator(".rp-item", { hasText: "xXSpeedyXx" }).click();
      await page.screenshot({ path: screenshotPath(`community-reports-${size}.png`) });

      await community(page, "Recruitment").click();
      await page.locator(".rec-item", { hasText: "Builder" }).click();
      await page.screenshot({ path: screenshotPath(`community-recruitment-${size}.png`) });
      assert.deepEqual(run.errors, []);
    } finally {
      await run.close();
    }
  });
}
