// Browser tests against the built page, the fake Core API and, where asked, a fake desktop shell.
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { delimiter, extname, join, normalize, resolve, sep } from "node:path";
import { chromium } from "playwright-core";
import { hubShellHandlers } from "./fakeHubShell.mjs";

export const coreApi = process.env.E2E_CORE_API ?? "";
const distDir = resolve(process.env.E2E_DIST ?? "dist");
export const resultsDir = resolve(process.env.E2E_RESULTS ?? "test-results");
if (!coreApi) throw new Error("E2E_CORE_API must name the fake Core API the page was built for");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

/** Serves the built page from loopback; a path outside the build folder is not served. */
export function servePage() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://page.invalid").pathname);
    const file = normalize(join(distDir, path === "/" ? "index.html" : path));
    if (!file.startsWith(distDir + sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() })));
}

function chromiumOnPath() {
  for (const folder of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(folder, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error("chromium was not found on PATH");
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumOnPath(),
    headless: true,
    args: ["--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
}

export async function control(path, body = {}) {
  const response = await fetch(`${coreApi}/__control/${path}`, {
    method: path === "log" ? "GET" : "POST",
    headers: { "Content-Type": "application/json" },
    body: path === "log" ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`control ${path}: ${answer.error}`);
  return answer;
}

/**
 * The desktop shell as the page sees it: the two globals, answering from a native state kept here,
 * so it outlives reloads. A handler returns the command's value or throws its message string.
 */
export async function installFakeShell(context, overrides = {}) {
  const native = { storedToken: null, updateOffer: null, calls: [] };
  const handlers = {
    ...hubShellHandlers(native),
    "plugin:opener|open_url": () => null,
    ...overrides,
  };
  native.handlers = handlers;
  await context.exposeFunction("__brivelFakeShell", async (command, args) => {
    native.calls.push({ command, args });
    const handler = native.handlers[command];
    if (!handler) return { error: `${command} not allowed` };
    try {
      return { value: (await handler(args ?? {})) ?? null };
    } catch (failure) {
      return { error: typeof failure === "string" ? failure : String(failure?.message ?? failure) };
    }
  });
  await context.addInitScript(() => {
    window.__BRIVEL_DESKTOP__ = true;
    window.__BRIVEL_INTERNALS__ = {
      invoke: (command, args) =>
        window.__brivelFakeShell(command, args).then((answer) => ("error" in answer ? Promise.reject(answer.error) : answer.value)),
    };
  });
  native.callsOf = (command) => native.calls.filter((call) => call.command === command);
  return native;
}

/**
 * One browser context per test: the fake Core API reset, the page served, TZ and locale pinned. A second
 * context of the same test passes `reset` false to share the fake's data with the first.
 */
export async function openPage(browser, { viewport = { width: 1280, height: 900 }, shell = false, shellOverrides, reset = true } = {}) {
  if (reset) await control("reset", { seed: false });
  const site = await servePage();
  const context = await browser.newContext({ viewport, locale: "en-GB", timezoneId: "UTC" });
  const native = shell ? await installFakeShell(context, shellOverrides) : null;
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  return {
    page,
    native,
    url: site.url,
    errors,
    async close() {
      await context.close();
      site.close();
    },
  };
}

/** The window sizes the main view's screenshots are taken at. */
export const BREAKPOINTS = [
  { width: 1280, height: 900 },
  { width: 1024, height: 760 },
  { width: 780, height: 650 },
];

export function screenshotPath(name) {
  mkdirSync(resultsDir, { recursive: true });
  return join(resultsDir, name);
}

/** Polls `check` until it holds; a failure reports the last value seen. */
export async function eventually(check, { timeout = 10_000, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${what} did not hold within ${timeout} ms (last: ${JSON.stringify(last)})`);
}
