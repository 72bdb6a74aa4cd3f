import { Clock, Footprints, Pickaxe, Skull, Swords, type LucideIcon } from "lucide-react";
import { formatDuration } from "./formatDuration";
import type { PlayerRecord } from "./playerRecord";

export interface Metric {
  name: string;
  icon: LucideIcon;
  value: string;
}

function count(value: unknown, language: string, suffix = ""): string {
  return typeof value === "number" && Number.isFinite(value) ? `${new Intl.NumberFormat(language).format(value)}${suffix}` : "—";
}

function playSeconds(record: PlayerRecord | null): number | undefined {
  const minecraft = record?.minecraft;
  const fromMetrics = minecraft?.metrics?.playTimeSeconds;
  if (typeof fromMetrics === "number") return fromMetrics;
  return typeof minecraft?.playedSeconds === "number" ? minecraft.playedSeconds : undefined;
}

/** The player's five metrics in display order; the home page shows the first three. */
export function playerMetrics(record: PlayerRecord | null, language: string): Metric[] {
  const metrics = record?.minecraft?.metrics ?? {};
  return [
    { name: "Play time", icon: Clock, value: formatDuration(playSeconds(record), language) },
    { name: "Blocks mined", icon: Pickaxe, value: count(metrics.blocksMined, language) },
    { name: "Distance walked", icon: Footprints, value: count(metrics.distanceWalked, language, " m") },
    { name: "Mobs defeated", icon: Swords, value: count(metrics.mobsDefeated, language) },
    { name: "Deaths", icon: Skull, value: count(metrics.deaths, language) },
  ];
}
