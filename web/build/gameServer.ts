// The default address of the community game server has one source: the native build setting in
// cmake/BuildSettings.cmake. The page's build reads it from there, as it reads the hub version.
import { readFileSync } from "node:fs";

const GAME_SERVER_SETTING = /^\s*set\(\s*BRIVEL_GAME_SERVER\s+"([^"\s]+)"/m;

/** The default of BRIVEL_GAME_SERVER in the text of the build settings. */
export function gameServerDefault(buildSettings: string): string {
  const address = GAME_SERVER_SETTING.exec(buildSettings)?.[1];
  if (!address) throw new Error("BuildSettings.cmake sets no BRIVEL_GAME_SERVER");
  return address;
}

/** The default game server of the build settings file at `path`. */
export function readGameServerDefault(path: string): string {
  return gameServerDefault(readFileSync(path, "utf8"));
}
