import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  window.localStorage.clear();
  delete window.__BRIVEL_DESKTOP__;
  delete window.__BRIVEL_INTERNALS__;
  document.documentElement.lang = "en";
});
