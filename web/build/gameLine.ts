// The game line the hub manages (the Ostrale edition's game version and Fabric loader) has one source: the
// declarations in cmake/BuildSettings.cmake that the native side is built from. The page's build reads them there.
import { readFileSync } from "node:fs";

export interface GameLine {
  gameVersion: string;
  fabricLoader: string;
}

function declared(buildSettings: string, name: string): string {
  const value = new RegExp(`^\\s*set\\(\\s*${name}\\s+"([0-9][0-9.]*)"\\s*\\)`, "m").exec(buildSettings)?.[1];
  if (!value) throw new Error(`BuildSettings.cmake declares no ${name}`);
  return value;
}

/** The game line declared in the text of the build settings. */
export function gameLine(buildSettings: string): GameLine {
  return {
    gameVersion: declared(buildSettings, "BRIVEL_OSTRALE_GAME_VERSION"),
    fabricLoader: declared(buildSettings, "BRIVEL_OSTRALE_FABRIC_LOADER"),
  };
}

/** The game line of the build settings file at `path`. */
export function readGameLine(path: string): GameLine {
  return gameLine(readFileSync(path, "utf8"));
}
