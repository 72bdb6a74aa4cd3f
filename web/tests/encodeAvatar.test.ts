import { describe, expect, it, vi } from "vitest";
import { encodeAvatar } from "../src/player/encodeAvatar";

interface Drawn {
  calls: unknown[][];
  revoked: string[];
}

/** A picture of the given natural size that decodes (or not), and a drawing surface that records its calls. */
function picture(width: number, height: number, { decodes = true, surface = true } = {}): Drawn {
  const drawn: Drawn = { calls: [], revoked: [] };
  // jsdom has no object URLs; the page's own are stood in for.
  Object.assign(URL, {
    createObjectURL: () => "blob:picture",
    revokeObjectURL: (address: string) => void drawn.revoked.push(address),
  });
  class FakeImage {
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    naturalWidth = width;
    naturalHeight = height;
    set src(_: string) {
      queueMicrotask(() => (decodes ? this.onload?.() : this.onerror?.()));
    }
  }
  vi.stubGlobal("Image", FakeImage);
  const context = {
    set fillStyle(value: string) {
      drawn.calls.push(["fillStyle", value]);
    },
    fillRect: (...args: unknown[]) => drawn.calls.push(["fillRect", ...args]),
    drawImage: (_image: unknown, ...args: unknown[]) => drawn.calls.push(["drawImage", ...args]),
  };
  const create = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation((name: string) => {
    if (name !== "canvas") return create(name);
    const canvas = {
      width: 0,
      height: 0,
      getContext: (kind: string) => (surface && kind === "2d" ? context : null),
      toDataURL: (type: string, quality: number) => {
        drawn.calls.push(["export", canvas.width, canvas.height, type, quality]);
        return "data:image/jpeg;base64,/9j/AAAA";
      },
    };
    return canvas as unknown as HTMLElement;
  });
  return drawn;
}

const file = new Blob(["png bytes"], { type: "image/png" });

describe("encodeAvatar", () => {
  it.each<[string, number, number, unknown[]]>([
    ["a wide picture is cut to its middle square", 200, 100, [50, 0, 100, 100, 0, 0, 96, 96]],
    ["a tall picture likewise", 90, 300, [0, 105, 90, 90, 0, 0, 96, 96]],
    ["an odd difference keeps the fraction", 101, 100, [0.5, 0, 100, 100, 0, 0, 96, 96]],
    ["a square picture is scaled whole", 640, 640, [0, 0, 640, 640, 0, 0, 96, 96]],
  ])("%s", async (_, width, height, drawArgs) => {
    const drawn = picture(width, height);
    const payload = await encodeAvatar(file);
    expect(payload).toBe("/9j/AAAA");
    // The background goes down first, so that it shows through transparent pixels.
    expect(drawn.calls).toEqual([
      ["fillStyle", "#211c32"],
      ["fillRect", 0, 0, 96, 96],
      ["drawImage", ...drawArgs],
      ["export", 96, 96, "image/jpeg", 0.88],
    ]);
    expect(drawn.revoked).toEqual(["blob:picture"]);
  });

  it("fails for a file that does not decode, and still releases its address", async () => {
    const drawn = picture(10, 10, { decodes: false });
    await expect(encodeAvatar(file)).rejects.toThrow();
    expect(drawn.calls).toEqual([]);
    expect(drawn.revoked).toEqual(["blob:picture"]);
  });

  it("fails with its own text without a drawing surface", async () => {
    const drawn = picture(10, 10, { surface: false });
    await expect(encodeAvatar(file)).rejects.toThrow("Image processing unavailable");
    expect(drawn.revoked).toEqual(["blob:picture"]);
  });
});
