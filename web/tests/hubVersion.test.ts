import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { gameLine, readGameLine } from "../build/gameLine";
import { gameServerDefault } from "../build/gameServer";
import { projectVersion, readHubVersion } from "../build/hubVersion";
import { OSTRALE_FABRIC, OSTRALE_MINECRAFT } from "../src/launcher/LauncherState";
import { defaultGameServer, hubVersion } from "../src/config";

const CMAKE_LISTS = resolve(__dirname, "../../CMakeLists.txt");
const BUILD_SETTINGS = resolve(__dirname, "../../cmake/BuildSettings.cmake");

describe("hub version", () => {
  it("is the CMake project version, in the page too", () => {
    expect(readHubVersion(CMAKE_LISTS)).toMatch(/^\d+\.\d+\.\d+$/);
    expect(hubVersion).toBe(readHubVersion(CMAKE_LISTS));
  });

  it.each([
    ["project(brivel_hub VERSION 0.1.60 LANGUAGES CXX)", "0.1.60"],
    ["cmake_minimum_required(VERSION 3.25)\nproject(brivel_hub VERSION 2.0.1)", "2.0.1"],
    ["project(\n  brivel_hub\n  VERSION 1.4.0\n  LANGUAGES CXX\n)", "1.4.0"],
    ["# project(old VERSION 9.9.9)\nPROJECT(brivel_hub VERSION 0.2.0 LANGUAGES CXX)", "0.2.0"],
  ])("reads %j as %s", (text, version) => {
    expect(projectVersion(text)).toBe(version);
  });

  it.each([
    ["cmake_minimum_required(VERSION 3.25)\nproject(brivel_hub LANGUAGES CXX)"],
    ["# project(brivel_hub VERSION 0.1.60)"],
    [""],
  ])("refuses %j", (text) => {
    expect(() => projectVersion(text)).toThrow("CMakeLists.txt names no project VERSION");
  });
});

describe("default game server", () => {
  it.skipIf(process.env.BRIVEL_GAME_SERVER !== undefined)("is the native build setting's default, port included", () => {
    const native = /^set\(BRIVEL_GAME_SERVER "([^"]*)"/m.exec(readFileSync(BUILD_SETTINGS, "utf8"))?.[1];
    expect(native).toMatch(/^[\w.-]+:\d+$/);
    expect(defaultGameServer).toBe(native);
  });

  it.each([
    ['set(BRIVEL_GAME_SERVER "play.kormeda.invalid:25001" CACHE STRING "Address")', "play.kormeda.invalid:25001"],
    ['set(BRIVEL_CORE_API_ORIGIN "x" CACHE STRING "")\n  set( BRIVEL_GAME_SERVER "mc.example.org:25565")', "mc.example.org:25565"],
  ])("reads %j as %s", (text, address) => {
    expect(gameServerDefault(text)).toBe(address);
  });

  it.each([
    ['# set(BRIVEL_GAME_SERVER "old:1")'],
    ['set(BRIVEL_GAME_SERVER_PORT "1")'],
    ['set(BRIVEL_GAME_SERVER "")'],
  ])("refuses %j", (text) => {
    expect(() => gameServerDefault(text)).toThrow("BuildSettings.cmake sets no BRIVEL_GAME_SERVER");
  });
});

describe("game line", () => {
  it("is the native declaration, in the page too", () => {
    expect(readGameLine(BUILD_SETTINGS)).toEqual({ gameVersion: OSTRALE_MINECRAFT, fabricLoader: OSTRALE_FABRIC });
    expect(OSTRALE_MINECRAFT).toMatch(/^\d+\.\d+/);
  });

  it("reads both declarations and refuses a missing or commented one", () => {
    const both = 'set(BRIVEL_OSTRALE_GAME_VERSION "27.1")\n  set( BRIVEL_OSTRALE_FABRIC_LOADER "0.21.0" )';
    expect(gameLine(both)).toEqual({ gameVersion: "27.1", fabricLoader: "0.21.0" });
    expect(() => gameLine('set(BRIVEL_OSTRALE_GAME_VERSION "27.1")')).toThrow(
      "BuildSettings.cmake declares no BRIVEL_OSTRALE_FABRIC_LOADER",
    );
    expect(() => gameLine('# set(BRIVEL_OSTRALE_GAME_VERSION "1")\nset(BRIVEL_OSTRALE_FABRIC_LOADER "2")')).toThrow(
      "BuildSettings.cmake declares no BRIVEL_OSTRALE_GAME_VERSION",
    );
  });
});
