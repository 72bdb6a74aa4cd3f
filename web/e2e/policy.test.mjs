import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { coreApi, eventually, launchBrowser, openPage, servePage } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

/** Runs a fetch inside the page under its content security policy; answers the status or "refused". */
function fetchFromPage(page, url, init) {
  return page.evaluate(
    ([address, options]) =>
      fetch(address, options).then(
        (response) => response.status,
        () => "refused",
      ),
    [url, init],
  );
}

test("the content security policy admits the page's own origin and the Core API, nothing else", async () => {
  const run = await openPage(browser);
  const elsewhere = await servePage();
  const { page } = run;
  try {
    await page.goto(run.url);
    await page.getByText("Sign in to BRIVEL").waitFor();
    const violations = [];
    await page.exposeFunction("__reportViolation", (uri) => violations.push(uri));
    await page.evaluate(() =>
      document.addEventListener("securitypolicyviolation", (event) => window.__reportViolation(event.blockedURI)),
    );
    // The desktop shell's command bridge posts each call to the page's own origin.
    const bridgeCall = { method: "POST", body: "{}", cache: "no-store", headers: { "Content-Type": "text/plain;charset=UTF-8" } };
    assert.equal(await fetchFromPage(page, new URL("index.html", run.url).href, bridgeCall), 200);
    assert.equal(await fetchFromPage(page, `${coreApi}/api/v1/game/release`, { cache: "no-store" }), 200);
    assert.equal(await fetchFromPage(page, new URL("index.html", elsewhere.url).href, { cache: "no-store" }), "refused");
    await eventually(() => violations.length > 0, { what: "a policy violation for the other origin" });
    assert.deepEqual(violations.map((uri) => new URL(uri).origin), [new URL(elsewhere.url).origin]);
  } finally {
    elsewhere.close();
    await run.close();
  }
});
