#!/usr/bin/env node
// Draws the page icon and the default background picture into public/. Run once when the pictures change.
import { writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { png } from "./png.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const publicDir = join(here, "..", "public");

const mix = (a, b, t) => a.map((v, i) => Math.round(v + (b[i] - v) * t));

// Icon: rounded near-black navy square, thin greyish-violet border, two-tone violet "B", mint dot.
function iconPixel(size) {
  const s = size / 1024;
  const inRounded = (x, y, inset, radius) => {
    const lo = inset, hi = size - inset;
    const cx = Math.min(Math.max(x, lo + radius), hi - radius);
    const cy = Math.min(Math.max(y, lo + radius), hi - radius);
    return x >= lo && x < hi && y >= lo && y < hi && (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
  };
  const bowl = (x, y, top, bottom) => {
    const cy = (top + bottom) / 2, ry = (bottom - top) / 2, rx = ry * 1.05, cx = 560 * s;
    const outer = x >= 380 * s && ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1 || (x >= 380 * s && x <= cx && y >= top && y <= bottom);
    const inner = ((x - cx) / (rx - 78 * s)) ** 2 + ((y - cy) / (ry - 78 * s)) ** 2 <= 1 || (x >= 458 * s && x <= cx && y >= top + 78 * s && y <= bottom - 78 * s);
    return outer && !inner;
  };
  return (x, y) => {
    if (!inRounded(x, y, 40 * s, 200 * s)) return [0, 0, 0, 0];
    if (!inRounded(x, y, 52 * s, 188 * s)) return [120, 110, 150, 255];
    if ((x - 790 * s) ** 2 + (y - 250 * s) ** 2 <= (46 * s) ** 2) return [110, 231, 183, 255];
    const stem = x >= 300 * s && x < 400 * s && y >= 250 * s && y < 780 * s;
    if (stem || bowl(x, y, 250 * s, 520 * s)) return [196, 170, 255, 255];
    if (bowl(x, y, 490 * s, 780 * s)) return [128, 92, 214, 255];
    return [...mix([22, 20, 40], [14, 13, 26], y / size), 255];
  };
}

// Background: a night sky over blocky floating islands, crystals, a glowing shrine and a ringed planet.
function backgroundPixel(width, height) {
  const stars = new Set();
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let i = 0; i < 500; i++) stars.add(`${Math.floor(rand() * width)},${Math.floor(rand() * height * 0.55)}`);
  const islands = [
    [260, 560, 260, 70], [1380, 520, 300, 80], [836, 700, 420, 90], [600, 430, 140, 40], [1120, 400, 160, 44],
  ];
  return (x, y) => {
    let colour = mix([24, 14, 52], [72, 36, 110], y / height);
    if (stars.has(`${x},${y}`)) colour = [230, 220, 255];
    const px = x - 1250, py = y - 180;
    if (px * px + py * py <= 70 * 70) colour = mix([190, 150, 240], [120, 80, 190], (py + 70) / 140);
    const ring = (px * px) / (150 * 150) + (py * py * 16) / (150 * 150);
    if (ring > 0.82 && ring < 1 && !(py < 0 && px * px + py * py <= 70 * 70)) colour = [220, 200, 250];
    const glow = Math.hypot(x - 836, y - 560);
    if (glow < 220) colour = mix(colour, [200, 140, 255], (1 - glow / 220) * 0.45);
    for (const [cx, top, w, h] of islands) {
      const half = w / 2;
      if (Math.abs(x - cx) <= half && y >= top && y <= top + h - (Math.abs(x - cx) / half) * h * 0.6) {
        const block = (Math.floor(x / 24) + Math.floor(y / 24)) % 2;
        colour = y < top + 14 ? [150, 90, 200] : block ? [58, 40, 72] : [50, 34, 64];
      }
      const tree = Math.hypot(x - cx, y - (top - 60));
      if (w > 200 && tree < 55) colour = mix([214, 120, 230], [160, 70, 200], tree / 55);
      if (w > 200 && Math.abs(x - cx) < 8 && y > top - 20 && y < top) colour = [70, 46, 60];
    }
    const shrine = x >= 786 && x <= 886 && y >= 560 && y <= 700;
    if (shrine) colour = x > 806 && x < 866 && y > 580 ? mix([250, 200, 255], [170, 110, 255], (y - 580) / 120) : [90, 64, 120];
    for (const [cx, cy] of [[420, 610], [1250, 580], [700, 760]]) {
      const dx = Math.abs(x - cx), dy = cy - y;
      if (dy >= 0 && dy <= 70 && dx <= 16 - dy * 0.2) colour = mix([186, 120, 255], [120, 70, 210], dy / 70);
    }
    return colour;
  };
}

mkdirSync(join(publicDir, "backgrounds"), { recursive: true });
writeFileSync(join(publicDir, "brivel-icon.png"), png(1024, 1024, 4, iconPixel(1024)));
writeFileSync(join(publicDir, "backgrounds", "background.png"), png(1672, 941, 3, backgroundPixel(1672, 941)));
