// The server image field's pipeline in the browser itself: its decoder, its canvas and its encoders, with no
// stand-in for any of them except an encoder made to answer too many bytes where that path is the point.
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { build } from "vite";
import { launchBrowser } from "./harness.mjs";

let browser;
let page;
before(async () => {
  const bundle = await build({
    configFile: false,
    logLevel: "warn",
    build: {
      write: false,
      minify: false,
      target: "safari14",
      lib: { entry: fileURLToPath(new URL("../src/portal/imagePipeline.ts", import.meta.url)), formats: ["iife"], name: "pipeline" },
    },
  });
  const script = bundle[0].output[0].code;
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.setContent("<!doctype html><title>pipeline</title>");
  await page.addScriptTag({ content: script });
  // Pictures drawn here: a left half red and a right half blue.
  await page.evaluate(() => {
    window.picture = async (width, height, type = "image/png") => {
      const canvas = Object.assign(document.createElement("canvas"), { width, height });
      const context = canvas.getContext("2d");
      context.fillStyle = "#ff0000";
      context.fillRect(0, 0, width / 2, height);
      context.fillStyle = "#0000ff";
      context.fillRect(width / 2, 0, width - width / 2, height);
      return new Promise((resolve) => canvas.toBlob(resolve, type));
    };
    /** Decodes a data URL and answers its size and the colour at a fraction of its width and height. */
    window.inspect = async (dataUrl, fx = 0.5, fy = 0.5) => {
      const image = new Image();
      image.src = dataUrl;
      await image.decode();
      const canvas = Object.assign(document.createElement("canvas"), { width: image.naturalWidth, height: image.naturalHeight });
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const [r, g, b, a] = context.getImageData(Math.floor(fx * image.naturalWidth), Math.floor(fy * image.naturalHeight), 1, 1).data;
      return { type: /^data:([^;,]+)/.exec(dataUrl)[1], width: image.naturalWidth, height: image.naturalHeight, rgba: [r, g, b, a] };
    };
  });
});
after(() => browser?.close());

/** Runs the pipeline on a drawn picture; answers the rendered data URL's inspection or the failure's message. */
function pipeline(source, kind, view, at) {
  return page.evaluate(
    async ({ source, kind, view, at }) => {
      try {
        const blob = await window.picture(source.width, source.height, source.type);
        const { image, url } = await window.pipeline.loadImage(blob);
        const loaded = { width: image.naturalWidth, height: image.naturalHeight, blobUrl: url.startsWith("blob:") };
        const rendered = await window.pipeline.renderImage(image, kind, view);
        return { loaded, rendered: await window.inspect(rendered, ...at) };
      } catch (error) {
        return { failure: error.message };
      }
    },
    { source, kind, view, at },
  );
}

const CENTRE = { zoom: 1, centerX: 0.5, centerY: 0.5 };
const red = ([r, g, b, a]) => r > 200 && g < 40 && b < 40 && a === 255;
const blue = ([r, g, b, a]) => r < 40 && g < 40 && b > 200 && a === 255;

test("a picture decodes at its own size and renders the crop at the kind's size, never enlarged", async () => {
  const cases = [
    { what: "a square logo", source: { width: 1000, height: 1000 }, kind: "logo", view: CENTRE, type: "image/png", size: [512, 512] },
    { what: "a card from a JPEG", source: { width: 4000, height: 3000, type: "image/jpeg" }, kind: "artwork", view: CENTRE, type: "image/jpeg", size: [1600, 640] },
    { what: "a hero from a WebP", source: { width: 2400, height: 1200, type: "image/webp" }, kind: "background", view: CENTRE, type: "image/jpeg", size: [1920, 720] },
    { what: "a small logo", source: { width: 300, height: 200 }, kind: "logo", view: CENTRE, type: "image/png", size: [200, 200] },
  ];
  for (const c of cases) {
    const result = await pipeline(c.source, c.kind, c.view, [0.5, 0.5]);
    assert.deepEqual(result.loaded, { width: c.source.width, height: c.source.height, blobUrl: true }, c.what);
    assert.deepEqual([result.rendered.type, result.rendered.width, result.rendered.height], [c.type, ...c.size], c.what);
  }
});

test("the crop takes the part of the picture that the view shows", async () => {
  const source = { width: 1000, height: 1000 };
  const left = await pipeline(source, "logo", { zoom: 2, centerX: 0.25, centerY: 0.5 }, [0.9, 0.5]);
  assert.ok(red(left.rendered.rgba), `the left crop is red: ${left.rendered.rgba}`);
  const right = await pipeline(source, "logo", { zoom: 2, centerX: 0.75, centerY: 0.5 }, [0.1, 0.5]);
  assert.ok(blue(right.rendered.rgba), `the right crop is blue: ${right.rendered.rgba}`);
  const whole = await pipeline(source, "logo", CENTRE, [0.1, 0.5]);
  assert.ok(red(whole.rendered.rgba), `the whole picture starts red: ${whole.rendered.rgba}`);
});

test("what cannot be loaded is refused with its reason", async () => {
  const failures = await page.evaluate(async () => {
    const failure = (promise) => promise.then(() => "loaded", (error) => error.message);
    const revoked = [];
    const revoke = URL.revokeObjectURL;
    URL.revokeObjectURL = (url) => {
      revoked.push(url);
      revoke.call(URL, url);
    };
    try {
      return {
        empty: await failure(window.pipeline.loadImage(new Blob([], { type: "image/png" }))),
        tooBig: await failure(window.pipeline.loadImage(new Blob([new Uint8Array(20_000_001)], { type: "image/png" }))),
        notAPicture: await failure(window.pipeline.loadImage(new Blob(["<svg>"], { type: "image/png" }))),
        revoked: revoked.length,
      };
    } finally {
      URL.revokeObjectURL = revoke;
    }
  });
  assert.equal(failures.empty, "Choose an image up to 20 MB");
  assert.equal(failures.tooBig, "Choose an image up to 20 MB");
  assert.notEqual(failures.notAPicture, "loaded");
  assert.equal(failures.revoked, 1, "the URL of the picture that failed to decode is revoked");
});

/**
 * Renders with the browser's encoders, each answer padded past the encoded-size limit while the canvas is wider
 * than `padAbove`; answers every encoding asked for and the outcome.
 */
function renderPadded(kind, source, padAbove) {
  return page.evaluate(
    async ({ kind, source, padAbove }) => {
      const { image } = await window.pipeline.loadImage(await window.picture(source.width, source.height));
      const toBlob = HTMLCanvasElement.prototype.toBlob;
      const asked = [];
      HTMLCanvasElement.prototype.toBlob = function (callback, type, quality) {
        asked.push([this.width, this.height, type, quality ?? null]);
        toBlob.call(
          this,
          (blob) => callback(blob && this.width > padAbove ? new Blob([blob, new Uint8Array(1_000_001)], { type: blob.type }) : blob),
          type,
          quality,
        );
      };
      try {
        const rendered = await window.pipeline.renderImage(image, kind, { zoom: 1, centerX: 0.5, centerY: 0.5 });
        return { asked, rendered: await window.inspect(rendered) };
      } catch (error) {
        return { asked, failure: error.message };
      } finally {
        HTMLCanvasElement.prototype.toBlob = toBlob;
      }
    },
    { kind, source, padAbove },
  );
}

test("a picture that no shrinking fits is refused as too large after every encoding was tried", async () => {
  const logo = await renderPadded("logo", { width: 1000, height: 1000 }, 0);
  assert.equal(logo.failure, "Processed image is too large");
  assert.deepEqual(logo.asked, [512, 409, 327, 262, 209].map((s) => [s, s, "image/png", null]));

  const card = await renderPadded("artwork", { width: 4000, height: 3000 }, 0);
  assert.equal(card.failure, "Processed image is too large");
  const sizes = [[1600, 640], [1280, 512], [1020, 408], [815, 326], [655, 262]];
  assert.deepEqual(card.asked, sizes.flatMap(([w, h]) => [0.92, 0.84, 0.74].map((q) => [w, h, "image/jpeg", q])));
});

test("the first encoding that fits is the one answered", async () => {
  const logo = await renderPadded("logo", { width: 1000, height: 1000 }, 300);
  assert.equal(logo.asked.length, 4);
  assert.deepEqual([logo.rendered.type, logo.rendered.width, logo.rendered.height], ["image/png", 262, 262]);
  const card = await renderPadded("artwork", { width: 4000, height: 3000 }, 1100);
  assert.deepEqual(card.asked.at(-1), [1020, 408, "image/jpeg", 0.92]);
  assert.deepEqual([card.rendered.type, card.rendered.width, card.rendered.height], ["image/jpeg", 1020, 408]);
});
