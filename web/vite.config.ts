/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import {
  CORE_API_ORIGIN_SETTING,
  DEVELOPMENT_CORE_API_ORIGIN,
  contentSecurityPolicy,
  parseCoreApiOrigin,
} from "./build/coreApiOrigin";
import { readGameLine } from "./build/gameLine";
import { readGameServerDefault } from "./build/gameServer";
import { readHubVersion } from "./build/hubVersion";

const coreApiOrigin = process.env[CORE_API_ORIGIN_SETTING] ?? DEVELOPMENT_CORE_API_ORIGIN;
const hubVersion = readHubVersion(fileURLToPath(new URL("../CMakeLists.txt", import.meta.url)));
const buildSettings = fileURLToPath(new URL("../cmake/BuildSettings.cmake", import.meta.url));
const gameServer = process.env.BRIVEL_GAME_SERVER ?? readGameServerDefault(buildSettings);
const line = readGameLine(buildSettings);

const PAGE_MODULE_FOLDER = /[\\/]src[\\/](chat|news|tickets|reports|recruitment|security)[\\/]/;

// What the page is built for, written beside it: the native build embeds only a page built for its own settings.
function buildSettingsFile(): Plugin {
  return {
    name: "brivel-build-settings",
    apply: "build",
    generateBundle() {
      const source = `${JSON.stringify({ coreApiOrigin, gameServer })}\n`;
      this.emitFile({ type: "asset", fileName: "build-settings.json", source });
    },
  };
}

function securityPolicy(): Plugin {
  return {
    name: "brivel-content-security-policy",
    apply: "build",
    transformIndexHtml() {
      const policy = contentSecurityPolicy(parseCoreApiOrigin(coreApiOrigin));
      return [{ tag: "meta", attrs: { "http-equiv": "Content-Security-Policy", content: policy }, injectTo: "head-prepend" }];
    },
  };
}

export default defineConfig({
  base: "./",
  plugins: [securityPolicy(), buildSettingsFile()],
  define: {
    __BRIVEL_CORE_API_ORIGIN__: JSON.stringify(coreApiOrigin),
    __BRIVEL_HUB_VERSION__: JSON.stringify(hubVersion),
    __BRIVEL_GAME_SERVER__: JSON.stringify(gameServer),
    __BRIVEL_OSTRALE_GAME_VERSION__: JSON.stringify(line.gameVersion),
    __BRIVEL_OSTRALE_FABRIC_LOADER__: JSON.stringify(line.fabricLoader),
  },
  esbuild: { jsx: "automatic" },
  build: {
    target: "safari14",
    outDir: process.env.BRIVEL_PAGE_OUT_DIR ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      // What several page modules share (helpers, icons) goes into the main script, never into a chunk of its own.
      output: { manualChunks: (id) => (PAGE_MODULE_FOLDER.test(id) ? undefined : "index") },
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/setup.ts"],
    restoreMocks: true,
  },
});
