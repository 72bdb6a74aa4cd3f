import { describe, expect, it } from "vitest";
import {
  clampView,
  cropRect,
  DEFAULT_VIEW,
  dimensionFailure,
  encodeAttempts,
  fileSizeFailure,
  isAcceptedFile,
  isAcceptedType,
  outputSize,
  panView,
  ratioOf,
  type ImageKind,
} from "../../src/portal/imageGeometry";

describe("crop geometry", () => {
  it.each([
    ["a 4000 × 3000 photo as card image at the default view: the middle 4000 × 1600", "artwork", 4000, 3000, DEFAULT_VIEW, { x: 0, y: 700, width: 4000, height: 1600 }, { width: 1600, height: 640 }],
    ["a 600 × 400 background at zoom 1: 600 × 225, not enlarged", "background", 600, 400, DEFAULT_VIEW, { x: 0, y: 87.5, width: 600, height: 225 }, { width: 600, height: 225 }],
    ["zoom 2 on a 1000-pixel logo: 500 × 500", "logo", 1000, 1000, { zoom: 2, centerX: 0.5, centerY: 0.5 }, { x: 250, y: 250, width: 500, height: 500 }, { width: 500, height: 500 }],
    ["a tall logo source: the largest square, centred", "logo", 800, 2000, DEFAULT_VIEW, { x: 0, y: 600, width: 800, height: 800 }, { width: 512, height: 512 }],
    ["a zoom above 5 counts as 5", "logo", 1000, 1000, { zoom: 9, centerX: 0.5, centerY: 0.5 }, { x: 400, y: 400, width: 200, height: 200 }, { width: 200, height: 200 }],
    ["a zoom below 1 counts as 1", "artwork", 4000, 3000, { zoom: 0.2, centerX: 0.5, centerY: 0.5 }, { x: 0, y: 700, width: 4000, height: 1600 }, { width: 1600, height: 640 }],
    ["a centre past the corner keeps the rectangle inside", "logo", 1000, 1000, { zoom: 2, centerX: 1.4, centerY: -3 }, { x: 500, y: 0, width: 500, height: 500 }, { width: 500, height: 500 }],
  ] as const)("%s", (_, kind, W, H, view, rect, size) => {
    const actual = cropRect(W, H, ratioOf(kind as ImageKind), view);
    for (const key of ["x", "y", "width", "height"] as const) expect(actual[key], key).toBeCloseTo(rect[key], 6);
    expect(outputSize(kind as ImageKind, actual)).toEqual(size);
  });

  it("stops a drag far past each edge with the rectangle at that edge", () => {
    const R = ratioOf("artwork");
    const start = clampView(4000, 3000, R, { zoom: 2, centerX: 0.5, centerY: 0.5 });
    const edges = [
      [panView(4000, 3000, R, start, 50, 0), { x: 0 }],
      [panView(4000, 3000, R, start, -50, 0), { x: 2000 }],
      [panView(4000, 3000, R, start, 0, 50), { y: 0 }],
      [panView(4000, 3000, R, start, 0, -50), { y: 2200 }],
    ] as const;
    for (const [view, expected] of edges) {
      const rect = cropRect(4000, 3000, R, view);
      for (const [key, value] of Object.entries(expected)) expect(rect[key as "x" | "y"], key).toBeCloseTo(value, 6);
      // The view's centre is that of the rectangle actually used, so panning back moves at once.
      expect(view.centerX * 4000).toBeCloseTo(rect.x + rect.width / 2, 6);
      expect(view.centerY * 3000).toBeCloseTo(rect.y + rect.height / 2, 6);
    }
  });

  it("moves the crop against the picture: dragging right by a tenth of the frame shows more of the left", () => {
    const R = ratioOf("logo");
    const view = { zoom: 2, centerX: 0.5, centerY: 0.5 };
    const moved = panView(1000, 1000, R, view, 0.1, -0.1);
    expect(cropRect(1000, 1000, R, moved)).toMatchObject({ x: 200, y: 300, width: 500, height: 500 });
  });

  it("clamps the zoom and re-centres the view on the rectangle used", () => {
    expect(clampView(4000, 3000, ratioOf("artwork"), { zoom: 7, centerX: 0, centerY: 0.5 })).toEqual({ zoom: 5, centerX: 0.1, centerY: 0.5 });
    expect(clampView(600, 400, ratioOf("background"), { zoom: 1, centerX: 0.9, centerY: 0.01 })).toEqual({ zoom: 1, centerX: 0.5, centerY: 112.5 / 400 });
  });

  it("returns to the centre at 100 % with the default view after any pan", () => {
    const R = ratioOf("logo");
    const panned = panView(1000, 1000, R, { zoom: 3, centerX: 0.5, centerY: 0.5 }, 0.4, 0.4);
    expect(cropRect(1000, 1000, R, panned)).not.toMatchObject({ x: 0, y: 0 });
    expect(cropRect(1000, 1000, R, DEFAULT_VIEW)).toEqual({ x: 0, y: 0, width: 1000, height: 1000 });
    expect(DEFAULT_VIEW).toEqual({ zoom: 1, centerX: 0.5, centerY: 0.5 });
  });
});

describe("encoding attempts", () => {
  const big = { x: 0, y: 0, width: 8000, height: 8000 };
  const sizes = (kind: ImageKind) => [...new Set(encodeAttempts(kind, big).map(({ width, height }) => `${width} × ${height}`))];

  it.each([
    ["logo", ["512 × 512", "409 × 409", "327 × 327", "262 × 262", "209 × 209"]],
    ["artwork", ["1600 × 640", "1280 × 512", "1020 × 408", "815 × 326", "655 × 262"]],
    ["background", ["1920 × 720", "1536 × 576", "1224 × 459", "976 × 366", "784 × 294"]],
  ] as const)("shrinks a large %s source through five sizes", (kind, expected) => {
    expect(sizes(kind)).toEqual(expected);
  });

  it("encodes a logo once per size as PNG and other kinds at three JPEG qualities per size", () => {
    const logo = encodeAttempts("logo", big);
    expect(logo.map((attempt) => [attempt.type, attempt.quality])).toEqual(Array(5).fill(["image/png", undefined]));
    const card = encodeAttempts("artwork", big);
    expect(card).toHaveLength(15);
    expect(card.slice(0, 4).map((attempt) => [attempt.width, attempt.type, attempt.quality])).toEqual([
      [1600, "image/jpeg", 0.92],
      [1600, "image/jpeg", 0.84],
      [1600, "image/jpeg", 0.74],
      [1280, "image/jpeg", 0.92],
    ]);
  });

  it("never enlarges a small crop and never goes below one ratio unit", () => {
    expect(encodeAttempts("background", { x: 0, y: 0, width: 600, height: 225 })[0]).toMatchObject({ width: 600, height: 225 });
    expect(outputSize("artwork", { x: 0, y: 0, width: 3, height: 1.2 })).toEqual({ width: 5, height: 2 });
  });
});

describe("file limits", () => {
  it.each([
    [0, "Choose an image up to 20 MB"],
    [1, null],
    [19_999_999, null],
    [20_000_000, null],
    [20_000_001, "Choose an image up to 20 MB"],
    [20_971_520, "Choose an image up to 20 MB"],
  ])("a file of %i bytes → %s", (bytes, expected) => {
    expect(fileSizeFailure(bytes)).toBe(expected);
  });

  it.each([
    [8000, 5000, null],
    [40_000_000, 1, null],
    [40_000_001, 1, "Image dimensions exceed the allowed size"],
    [6325, 6325, "Image dimensions exceed the allowed size"],
    [0, 600, "Image dimensions exceed the allowed size"],
    [600, 0, "Image dimensions exceed the allowed size"],
  ])("a %i × %i picture → %s", (width, height, expected) => {
    expect(dimensionFailure(width, height)).toBe(expected);
  });

  it.each([
    ["image/png", "photo.gif", true],
    ["image/jpeg", "x", true],
    ["image/webp", "x.webp", true],
    ["image/gif", "photo.png", false],
    ["image/svg+xml", "logo.svg", false],
    ["", "LOGO.PNG", true],
    ["", "card.JPeG", true],
    ["", "card.jpg", true],
    ["", "hero.webp", true],
    ["", "anim.gif", false],
    ["", "png", false],
    ["", "picture.png.exe", false],
  ])("type %j named %s accepted: %s", (type, name, expected) => {
    expect(isAcceptedFile({ type, name })).toBe(expected);
  });

  it("reads the body type of a re-read picture without its parameters", () => {
    expect(isAcceptedType("image/PNG; charset=binary")).toBe(true);
    expect(isAcceptedType("text/html")).toBe(false);
    expect(isAcceptedType("")).toBe(false);
  });
});
