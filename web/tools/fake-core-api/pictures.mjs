// Pictures of the seed catalog, drawn once at start and served as data: addresses (the page shows pictures
// only over https or as data:image, and the development Core API has no https).
import { png } from "../png.mjs";

const mix = (a, b, t) => a.map((v, i) => Math.round(v + (b[i] - v) * Math.min(1, Math.max(0, t))));

function random(seed) {
  let state = seed;
  return () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
}

/** A landscape: sky gradient, a glowing disc, stars, layered blocky ridges, and optional extras per pixel. */
function scene({ sky, glow, disc, ridges, stars = 0, seed = 1, extra }) {
  return (width, height) => {
    const rand = random(seed);
    const starMask = new Uint8Array(width * height);
    for (let i = 0; i < stars; i++) starMask[Math.floor(rand() * height * 0.5) * width + Math.floor(rand() * width)] = 1;
    const heights = ridges.map((ridge, index) => {
      const step = Math.max(6, Math.round(width / ridge.blocks));
      const columns = Math.ceil(width / step) + 1;
      const values = [];
      let level = ridge.base;
      for (let c = 0; c < columns; c++) {
        level += (rand() - 0.5) * ridge.rough;
        level = Math.min(ridge.base + ridge.rough, Math.max(ridge.base - ridge.rough, level));
        values.push(level);
      }
      return { ...ridge, step, values, index };
    });
    return (x, y) => {
      const u = x / width;
      const v = y / height;
      let colour = mix(sky[0], sky[1], v * 1.4);
      if (starMask[y * width + x]) colour = [235, 230, 255];
      if (disc) {
        const d = Math.hypot(u - disc.x, (v - disc.y) * (height / width)) * width;
        const r = disc.r * width;
        if (d < r) colour = mix(disc.colour, disc.edge ?? disc.colour, d / r);
        else if (glow && d < r * 4) colour = mix(colour, glow, (1 - d / (r * 4)) * 0.45);
      }
      for (const ridge of heights) {
        const top = ridge.values[Math.floor(x / ridge.step)] * height;
        if (y >= top) {
          const depth = (y - top) / height;
          const blocky = (Math.floor(x / ridge.step) + Math.floor((y - top) / ridge.step)) % 2 ? 0 : 0.06;
          colour = y - top < ridge.step * 0.5 && ridge.crest ? ridge.crest : mix(ridge.colour, ridge.deep, depth * 3 + blocky);
        }
      }
      return extra ? extra(x, y, width, height, colour) : colour;
    };
  };
}

const amethyst = scene({
  sky: [[40, 18, 70], [232, 130, 160]],
  glow: [255, 190, 150],
  disc: { x: 0.72, y: 0.42, r: 0.06, colour: [255, 236, 200], edge: [255, 170, 140] },
  stars: 260,
  seed: 3,
  ridges: [
    { base: 0.7, rough: 0.05, blocks: 40, colour: [92, 56, 120], deep: [50, 28, 70] },
    { base: 0.84, rough: 0.04, blocks: 26, colour: [70, 140, 96], deep: [34, 60, 52], crest: [120, 200, 110] },
  ],
  extra: (x, y, width, height, colour) => {
    // Floating islands with violet crystals.
    for (const [cx, cy, w] of [[0.22, 0.38, 0.16], [0.5, 0.3, 0.1], [0.86, 0.24, 0.08]]) {
      const dx = Math.abs(x / width - cx) / (w / 2);
      const top = cy * height;
      if (dx <= 1 && y >= top && y <= top + (1 - dx) * w * width * 0.45) return y < top + 8 ? [124, 206, 116] : [86, 62, 60];
      if (dx <= 0.12 && y < top && y > top - w * width * 0.35 * (1 - dx / 0.12)) return mix([214, 150, 255], [150, 80, 220], (top - y) / (w * width * 0.35));
    }
    return colour;
  },
});

const foundry = scene({
  sky: [[24, 18, 22], [190, 92, 40]],
  glow: [255, 140, 60],
  disc: { x: 0.3, y: 0.55, r: 0.07, colour: [255, 196, 120], edge: [240, 110, 40] },
  seed: 5,
  ridges: [{ base: 0.82, rough: 0.02, blocks: 50, colour: [48, 36, 36], deep: [20, 16, 18] }],
  extra: (x, y, width, height, colour) => {
    const u = x / width;
    const v = y / height;
    for (const [left, right, top] of [[0.08, 0.3, 0.56], [0.36, 0.62, 0.5], [0.68, 0.95, 0.6]]) {
      if (u >= left && u <= right && v >= top && v < 0.84) {
        const window = Math.floor(x / 18) % 3 === 1 && Math.floor(y / 22) % 2 === 1 && v < 0.8;
        return window ? [255, 176, 80] : mix([60, 46, 48], [34, 26, 30], (v - top) * 3);
      }
      const chimney = left + (right - left) * 0.7;
      if (Math.abs(u - chimney) < 0.012 && v >= top - 0.2 && v < top) return [52, 40, 42];
      const smoke = Math.hypot(u - chimney - (top - 0.2 - v) * 0.3, (v - (top - 0.26)) * 1.6);
      if (v < top - 0.2 && smoke < 0.05) colour = mix(colour, [120, 96, 96], 0.5);
    }
    return colour;
  },
});

const verdant = scene({
  sky: [[92, 156, 232], [196, 226, 250]],
  disc: { x: 0.18, y: 0.22, r: 0.05, colour: [255, 250, 220], edge: [255, 230, 150] },
  glow: [255, 245, 210],
  seed: 11,
  ridges: [
    { base: 0.58, rough: 0.07, blocks: 30, colour: [96, 138, 170], deep: [84, 120, 150] },
    { base: 0.7, rough: 0.06, blocks: 36, colour: [74, 150, 80], deep: [46, 100, 54], crest: [110, 190, 90] },
    { base: 0.86, rough: 0.03, blocks: 22, colour: [120, 90, 60], deep: [80, 60, 44], crest: [96, 178, 80] },
  ],
  extra: (x, y, width, height, colour) => {
    for (const [cx, cy] of [[0.62, 0.66], [0.7, 0.64], [0.8, 0.67], [0.33, 0.69]]) {
      const dx = x / width - cx;
      const dy = y / height - cy;
      if (Math.abs(dx) < 0.004 && dy > -0.02 && dy < 0.03) return [92, 64, 44];
      if (Math.hypot(dx, dy * 1.2 + 0.04) < 0.026) return mix([70, 150, 70], [36, 96, 44], (dy + 0.06) * 12);
    }
    return colour;
  },
});

const frost = scene({
  sky: [[10, 16, 40], [40, 70, 110]],
  stars: 420,
  seed: 17,
  ridges: [
    { base: 0.5, rough: 0.14, blocks: 18, colour: [200, 220, 240], deep: [90, 120, 160] },
    { base: 0.72, rough: 0.08, blocks: 28, colour: [150, 178, 210], deep: [50, 70, 104], crest: [236, 244, 255] },
  ],
  extra: (x, y, width, height, colour) => {
    const u = x / width;
    const v = y / height;
    const band = 0.22 + Math.sin(u * 9) * 0.05;
    const d = Math.abs(v - band);
    return d < 0.06 && v < 0.5 ? mix(colour, [110, 240, 190], (1 - d / 0.06) * 0.5) : colour;
  },
});

const community = scene({
  sky: [[24, 14, 52], [90, 48, 130]],
  stars: 300,
  seed: 7,
  disc: { x: 0.74, y: 0.26, r: 0.05, colour: [200, 170, 245], edge: [130, 90, 200] },
  glow: [200, 140, 255],
  ridges: [{ base: 0.78, rough: 0.05, blocks: 34, colour: [60, 40, 80], deep: [30, 20, 44], crest: [150, 90, 200] }],
});

const GLYPHS = {
  K: ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
  A: ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
  I: ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
  V: ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
  F: ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
  P: ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
};

/** A rounded emblem with a pixel letter. */
function logo(letter, from, to, ink) {
  const rows = GLYPHS[letter];
  return (width, height) => (x, y) => {
    const r = width * 0.22;
    const cx = Math.min(Math.max(x, r), width - r);
    const cy = Math.min(Math.max(y, r), height - r);
    if ((x - cx) ** 2 + (y - cy) ** 2 > r * r) return [0, 0, 0, 0];
    const cell = Math.floor(width / 9);
    const gx = Math.floor((x - cell * 2) / cell);
    const gy = Math.floor((y - cell) / cell);
    if (gx >= 0 && gx < 5 && gy >= 0 && gy < 7 && rows[gy][gx] === "1") return [...ink, 255];
    return [...mix(from, to, (x + y) / (width + height)), 255];
  };
}

function dataUrl(width, height, channels, draw) {
  return `data:image/png;base64,${png(width, height, channels, draw(width, height), 6).toString("base64")}`;
}

let drawn = null;

/** Every seed picture, drawn at the first call. */
export function seedPictures() {
  if (drawn) return drawn;
  const set = (background, emblem) => ({
    logo: dataUrl(96, 96, 4, emblem),
    artwork: dataUrl(500, 200, 3, background),
    background: dataUrl(1280, 720, 3, background),
  });
  drawn = {
    kormeda: { ...set(community, logo("K", [120, 84, 210], [58, 36, 110], [236, 226, 255])), background: "" },
    "amethyst-isles": set(amethyst, logo("A", [230, 120, 170], [120, 60, 170], [255, 246, 250])),
    "iron-foundry": set(foundry, logo("I", [240, 140, 60], [120, 50, 30], [255, 240, 220])),
    "verdant-vale": set(verdant, logo("V", [90, 180, 90], [30, 100, 70], [240, 255, 236])),
    frostspire: set(frost, logo("F", [120, 190, 240], [40, 70, 140], [240, 250, 255])),
    "pixel-plaza": { logo: dataUrl(96, 96, 4, logo("P", [250, 200, 80], [200, 110, 40], [60, 30, 10])), artwork: "", background: "" },
  };
  return drawn;
}
