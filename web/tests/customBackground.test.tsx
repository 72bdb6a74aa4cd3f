import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chooseBackground } from "../src/app/MainApp";
import type { CatalogServer } from "../src/catalog/catalogRules";
import { BACKGROUND_SIZE_LIMIT, openBackgroundFolder, useCustomBackground } from "../src/background/customBackground";
import { fakeNative, type FakeNative } from "./fakes";

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

interface Entry {
  folder?: boolean;
  mtime: number | null;
  size?: number;
  bytes?: number[];
}

/** The background folder behind the shell's file commands, checked the way the permissions scope it. */
function folderShell(entries: Record<string, Entry>): FakeNative {
  const native = fakeNative();
  const inFolder = (path: unknown, options: unknown) => {
    expect(options).toMatchObject({ baseDir: 14 });
    const name = String(path).replace(/^backgrounds\//, "");
    const entry = entries[name];
    if (!entry || entry.folder || name.includes("/")) throw `no file backgrounds/${name}`;
    return entry;
  };
  native.handle("plugin:fs|mkdir", ({ path, options }) => {
    expect({ path, options }).toEqual({ path: "backgrounds", options: { baseDir: 14, recursive: true } });
    return null;
  });
  native.handle("plugin:fs|read_dir", () => Object.entries(entries).map(([name, entry]) => ({ name, isFile: !entry.folder, isDirectory: Boolean(entry.folder) })));
  native.handle("plugin:fs|stat", ({ path, options }) => {
    const entry = inFolder(path, options);
    return { size: entry.size ?? PNG.length, mtime: entry.mtime, isFile: true };
  });
  native.handle("plugin:fs|read_file", ({ path, options }) => inFolder(path, options).bytes ?? [...PNG, 1, 2, 3]);
  return native;
}

function bytesOf(blob: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

const revoked: string[] = [];
let made = 0;

beforeEach(() => {
  vi.useFakeTimers();
  revoked.length = 0;
  made = 0;
  const blobs = new Map<string, Blob>();
  vi.stubGlobal("URL", Object.assign(URL, {
    createObjectURL: (blob: Blob) => {
      const address = `blob:picture-${++made}`;
      blobs.set(address, blob);
      return address;
    },
    revokeObjectURL: (address: string) => revoked.push(address),
  }));
  // Decodes what starts with the PNG signature, as an image element would.
  HTMLImageElement.prototype.decode = async function (this: HTMLImageElement) {
    const blob = blobs.get(this.src);
    const head = blob ? [...new Uint8Array(await bytesOf(blob)).slice(0, 8)] : [];
    if (blob?.type !== "image/png" || head.join() !== PNG.join()) throw new DOMException("cannot decode", "EncodingError");
  };
});

afterEach(() => {
  vi.restoreAllMocks();
});

async function scanned() {
  const hook = renderHook(() => useCustomBackground());
  await settle();
  return hook;
}

/** Lets a scan's chain of shell calls and the picture's decoding finish. */
async function settle() {
  for (let step = 0; step < 5; step += 1) await act(() => vi.advanceTimersByTimeAsync(1));
}

async function tick() {
  await act(() => vi.advanceTimersByTimeAsync(4_000));
  await settle();
}

describe("the newest picture of the folder", () => {
  it.each([
    ["equal times go to the first name in locale order", { "B.PNG": { mtime: 5 }, "a.png": { mtime: 5 } }, "a.png"],
    ["a later time wins over the name", { "a.png": { mtime: 5 }, "z.png": { mtime: 6 } }, "z.png"],
    ["the extension in any letter case", { "old.png": { mtime: 1 }, "photo.PNG": { mtime: 9 } }, "photo.PNG"],
    ["folders and other extensions are ignored", { "picture.png.txt": { mtime: 9 }, "x.png": { folder: true, mtime: 9 }, "real.png": { mtime: 1 } }, "real.png"],
    ["a name with a separator is never read", { "../outside.png": { mtime: 9 }, "sub\\x.png": { mtime: 9 }, "inside.png": { mtime: 1 } }, "inside.png"],
    ["a missing time counts as the epoch", { "timeless.png": { mtime: null }, "dated.png": { mtime: 1 } }, "dated.png"],
    ["a picture of exactly the limit is loaded", { "big.png": { mtime: 3, size: BACKGROUND_SIZE_LIMIT } }, "big.png"],
  ] as [string, Record<string, Entry>, string][])("%s", async (_, entries, expected) => {
    const native = folderShell(entries);
    const { result } = await scanned();
    expect(result.current.fileName).toBe(expected);
    expect(result.current.picture).toBe("blob:picture-1");
    expect(native.callsOf("plugin:fs|read_file").map((call) => call.args.path)).toEqual([`backgrounds/${expected}`]);
  });

  it("one byte over the limit is refused and the loaded picture stays", async () => {
    const entries: Record<string, Entry> = { "small.png": { mtime: 1 } };
    const native = folderShell(entries);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = await scanned();
    entries["huge.png"] = { mtime: 2, size: BACKGROUND_SIZE_LIMIT + 1 };
    await tick();
    expect(result.current.fileName).toBe("small.png");
    expect(logged).toHaveBeenCalledWith("Background:", new Error("PNG překračuje limit 30 MB."));
    expect(native.callsOf("plugin:fs|read_file")).toHaveLength(1);
    expect(revoked).toEqual([]);
  });

  it("a picture that does not decode is logged and its address released", async () => {
    const entries: Record<string, Entry> = { "good.png": { mtime: 1 } };
    folderShell(entries);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = await scanned();
    entries["broken.png"] = { mtime: 2, bytes: [1, 2, 3] };
    await tick();
    expect(result.current).toMatchObject({ fileName: "good.png", picture: "blob:picture-1" });
    expect(logged).toHaveBeenCalledWith("Background:", new Error("Neplatný PNG obrázek."));
    expect(revoked).toEqual(["blob:picture-2"]);
  });
});

describe("rescanning", () => {
  it("reads the file again only when its time or size changed, releasing the replaced address", async () => {
    const entries: Record<string, Entry> = { "bg.png": { mtime: 10, size: 100 } };
    const native = folderShell(entries);
    const { result } = await scanned();
    await tick();
    expect(native.callsOf("plugin:fs|read_file")).toHaveLength(1);
    entries["bg.png"] = { mtime: 11, size: 100 };
    await tick();
    entries["bg.png"] = { mtime: 11, size: 101 };
    await tick();
    expect(native.callsOf("plugin:fs|read_file")).toHaveLength(3);
    expect(result.current.picture).toBe("blob:picture-3");
    expect(revoked).toEqual(["blob:picture-1", "blob:picture-2"]);
  });

  it("returns to the default when the last picture goes, and releases everything when the view goes", async () => {
    const entries: Record<string, Entry> = { "bg.png": { mtime: 10 } };
    folderShell(entries);
    const hook = await scanned();
    delete entries["bg.png"];
    await tick();
    expect(hook.result.current).toMatchObject({ picture: "", fileName: "" });
    expect(revoked).toEqual(["blob:picture-1"]);
    entries["again.png"] = { mtime: 12 };
    await act(async () => {
      hook.result.current.refresh();
    });
    await settle();
    expect(hook.result.current.fileName).toBe("again.png");
    hook.unmount();
    expect(revoked).toEqual(["blob:picture-1", "blob:picture-2"]);
  });

  it("a failing listing keeps the picture", async () => {
    const native = folderShell({ "bg.png": { mtime: 10 } });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = await scanned();
    native.handle("plugin:fs|read_dir", () => Promise.reject("forbidden path: backgrounds"));
    await tick();
    expect(result.current.fileName).toBe("bg.png");
    expect(logged).toHaveBeenCalledWith("Background:", "forbidden path: backgrounds");
  });

  it("does nothing outside the desktop shell", async () => {
    const { result } = await scanned();
    await tick();
    expect(result.current.picture).toBe("");
  });
});

describe("opening the folder", () => {
  it("creates it, resolves the data folder and opens the joined path", async () => {
    const native = folderShell({});
    native.handle("plugin:path|resolve_directory", ({ directory }) => (directory === 14 ? "/data/net.kormeda.hub" : "?"));
    native.handle("plugin:path|join", ({ paths }) => (paths as string[]).join("/"));
    native.handle("plugin:opener|open_path", () => null);
    await expect(openBackgroundFolder()).resolves.toBe("opened");
    expect(native.callsOf("plugin:opener|open_path").map((call) => call.args)).toEqual([{ path: "/data/net.kormeda.hub/backgrounds" }]);
  });

  it.each([
    ["outside the desktop shell", false, "desktop-required"],
    ["when a step fails", true, "failed"],
  ])("%s", async (_, desktop, outcome) => {
    if (desktop) folderShell({});
    await expect(openBackgroundFolder()).resolves.toBe(outcome);
  });
});

describe("the home background", () => {
  const server = (slug: string, background = "") => ({ slug, background }) as unknown as CatalogServer;
  it.each([
    ["the community server with a custom picture", server("kormeda", "https://cdn.test/own.png"), "blob:custom", "blob:custom"],
    ["the community server without one", server("kormeda", "https://cdn.test/own.png"), "", "https://cdn.test/own.png"],
    ["a partner server keeps its own while a custom picture is loaded", server("amethyst", "https://cdn.test/amethyst.png"), "blob:custom", "https://cdn.test/amethyst.png"],
    ["a partner server without its own has none", server("amethyst"), "blob:custom", null],
    ["no server selected", null, "blob:custom", null],
  ] as [string, CatalogServer | null, string, string | null][])("%s", (_, selected, custom, expected) => {
    expect(chooseBackground(selected, custom)).toBe(expected);
  });
});
