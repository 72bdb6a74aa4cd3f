// Pictures of the seed news, drawn once and served as data: addresses (the page shows pictures only over https
// or as data:image, and the development Core API has no https).
import { png } from "../png.mjs";

const WIDTH = 720;
const HEIGHT = 300;

const mix = (a, b, t) => a.map((v, i) => Math.round(v + (b[i] - v) * Math.min(1, Math.max(0, t))));

function random(seed) {
  let state = seed;
  return () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
}

/** Blocky hills under a sky, with snow on their tops or crystals standing on them. */
function landscape({ sky, hill, deep, crest, seed, crystals = false, snow = false }) {
  const rand = random(seed);
  const block = 12;
  const columns = Math.ceil(WIDTH / block);
  const tops = [];
  let level = 0.62;
  for (let c = 0; c < columns; c++) {
    level = Math.min(0.78, Math.max(0.5, level + (rand() - 0.5) * 0.06));
    tops.push(Math.round((level * HEIGHT) / block) * block);
  }
  const flakes = new Set(Array.from({ length: snow ? 420 : 160 }, () => Math.floor(rand() * WIDTH) + Math.floor(rand() * HEIGHT * 0.6) * WIDTH));
  const spires = crystals ? Array.from({ length: 7 }, () => ({ x: Math.floor(rand() * WIDTH), h: 40 + rand() * 70, w: 8 + rand() * 10 })) : [];
  return (x, y) => {
    const top = tops[Math.floor(x / block)];
    if (y >= top) {
      if (y - top < block && crest) return crest;
      const checker = (Math.floor(x / block) + Math.floor(y / block)) % 2 ? 0.05 : 0;
      return mix(hill, deep, (y - top) / (HEIGHT - top + 1) + checker);
    }
    for (const spire of spires) {
      const base = tops[Math.floor(spire.x / block)];
      const rise = base - y;
      if (rise > 0 && rise < spire.h && Math.abs(x - spire.x) < spire.w * (1 - rise / spire.h)) return mix([220, 170, 255], [140, 80, 220], rise / spire.h);
    }
    if (flakes.has(x + y * WIDTH)) return snow ? [245, 248, 255] : [230, 220, 255];
    return mix(sky[0], sky[1], y / HEIGHT);
  };
}

const drawings = {
  winter: landscape({ sky: [[18, 24, 58], [120, 110, 190]], hill: [226, 234, 248], deep: [120, 132, 170], crest: [250, 252, 255], seed: 7, snow: true }),
  release: landscape({ sky: [[28, 12, 52], [180, 96, 170]], hill: [70, 46, 110], deep: [30, 20, 52], crest: [120, 180, 90], seed: 11, crystals: true }),
};

const cache = new Map();

/** The data: address of a named seed picture, or an empty text for an unknown name. */
export function newsPicture(name) {
  if (!drawings[name]) return "";
  if (!cache.has(name)) cache.set(name, `data:image/png;base64,${png(WIDTH, HEIGHT, 3, drawings[name]).toString("base64")}`);
  return cache.get(name);
}
