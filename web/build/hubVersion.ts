// The hub's version has one source: the project version in the top CMakeLists.txt. The page's build reads it from
// there, so it works before CMake has configured anything.
import { readFileSync } from "node:fs";

const PROJECT_VERSION = /^\s*project\s*\(\s*[A-Za-z0-9_.+-]+\s+VERSION\s+(\d+(?:\.\d+){0,3})[\s)]/im;

/** The VERSION of the `project()` call in the text of a CMakeLists.txt. */
export function projectVersion(cmakeLists: string): string {
  const version = PROJECT_VERSION.exec(cmakeLists)?.[1];
  if (!version) throw new Error("CMakeLists.txt names no project VERSION");
  return version;
}

/** The project version of the CMakeLists.txt at `path`. */
export function readHubVersion(path: string): string {
  return projectVersion(readFileSync(path, "utf8"));
}
