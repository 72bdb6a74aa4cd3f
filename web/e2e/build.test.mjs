import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { test } from "node:test";

const dist = resolve(process.env.E2E_DIST ?? "dist");
const modules = ["Security", "News", "Communication", "Tickets", "Reports", "Recruitment"];

test("the build holds one entry script and one script and style sheet per page module", () => {
  const assets = readdirSync(join(dist, "assets"));
  const scripts = assets.filter((name) => name.endsWith(".js"));
  const sheets = assets.filter((name) => name.endsWith(".css"));
  const named = (list, stem) => list.filter((name) => new RegExp(`^${stem}-[\\w-]+\\.(js|css)$`).test(name));
  assert.equal(named(scripts, "index").length, 1, scripts.join(", "));
  assert.equal(named(sheets, "index").length, 1, sheets.join(", "));
  for (const module of modules) {
    assert.equal(named(scripts, module).length, 1, `${module} script in ${scripts.join(", ")}`);
    assert.equal(named(sheets, module).length, 1, `${module} style sheet in ${sheets.join(", ")}`);
  }
  assert.equal(scripts.length, 1 + modules.length, `no other chunks: ${scripts.join(", ")}`);
  for (const picture of ["brivel-icon.png", join("backgrounds", "background.png")]) readFileSync(join(dist, picture));
});

test("index.html loads the entry relative to itself and limits connections to the Core API and https hosts", () => {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const entry = readdirSync(join(dist, "assets")).find((name) => /^index-[\w-]+\.js$/.test(name));
  assert.match(html, new RegExp(`<script type="module" crossorigin src="\\./assets/${entry}"></script>`));
  assert.match(html, /<link rel="icon" type="image\/png" href="\.\/brivel-icon\.png"/);
  assert.match(html, /<html lang="en">/);
  const policy = /http-equiv="Content-Security-Policy" content="([^"]+)"/.exec(html)?.[1].replaceAll("&#39;", "'");
  assert.ok(policy, "a content security policy");
  const origin = process.env.E2E_CORE_API;
  assert.match(policy, new RegExp(`connect-src 'self' ${origin} ${origin.replace(/^http/, "ws")}/ws https:;`));
  assert.match(policy, /img-src 'self' https: data: blob:;/);
  assert.match(policy, /script-src 'self';/);
});
