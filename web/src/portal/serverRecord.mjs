// @ts-check
// The partner server record as the portal and the fake Core API both know it: the blank record a new server starts
// from, its kinds with the mod loader of a modded one, its pictures' kinds with the size limit of an encoded picture,
// and what a partner can move a release to. Plain JavaScript, type-checked through its JSDoc, so that node runs the
// fake without a build step.

/** @typedef {import("./model").ServerRecord} ServerRecord */
/** @typedef {import("./imageGeometry").ImageKind} ImageKind */
/** @typedef {import("./imageGeometry").ImageKindSpec} ImageKindSpec */

export const SERVER_KINDS = /** @type {const} */ (["vanilla", "modded"]);

/** The mod loader the server type choice sets for a modded server. */
export const MODDED_LOADER = Object.freeze({ loader: "fabric", loaderVersion: "0.20.1" });

/** @type {Readonly<ServerRecord>} */
export const blankServer = Object.freeze({
  slug: "",
  name: "",
  shortDescription: "",
  description: "",
  category: "Survival",
  keywords: [],
  host: "",
  port: 25565,
  kind: "vanilla",
  minecraftVersion: "26.3",
  loader: null,
  loaderVersion: null,
  logo: null,
  artwork: null,
  background: null,
  links: {},
  maintenance: false,
  whitelist: false,
  private: false,
  language: "en",
  languages: [],
  supportedVersions: [],
  ramMb: 4096,
  requirements: "",
});

/**
 * `blankServer` with lists and links of its own, so no two forms share them.
 * @returns {ServerRecord}
 */
export function freshBlankServer() {
  return { ...blankServer, keywords: [], links: {}, languages: [], supportedVersions: [] };
}

/** @type {Readonly<Record<ImageKind, ImageKindSpec>>} */
export const IMAGE_KINDS = {
  logo: { label: "Server logo", width: 512, height: 512, units: [1, 1], jpeg: false },
  artwork: { label: "Card image", width: 1600, height: 640, units: [5, 2], jpeg: true },
  background: { label: "Hero background", width: 1920, height: 720, units: [8, 3], jpeg: true },
};

/** The most bytes an encoded picture may have when it is uploaded. */
export const MAX_ENCODED_BYTES = 1_000_000;

/** The states a partner can move one of its releases to. */
export const RELEASE_ACTIONS = /** @type {const} */ (["testing", "published", "archived"]);
