// Addresses that come from the Core API become links or picture sources only with an allowed scheme.

function parsed(address: unknown): URL | null {
  if (typeof address !== "string" || address.trim() === "") return null;
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

/** An https address for a link, or null. */
export function safeLinkUrl(address: unknown): string | null {
  const url = parsed(address);
  return url && url.protocol === "https:" && url.username === "" && url.password === "" ? url.href : null;
}

const PICTURE_DATA = /^data:image\/(png|jpeg|gif|webp|avif)(;[a-z0-9=.+-]+)*(;base64)?,/i;

/** An https address or a data: picture (never SVG, which can carry script) for an image source, or null. */
export function safePictureUrl(address: unknown): string | null {
  if (typeof address === "string" && PICTURE_DATA.test(address)) return address;
  return safeLinkUrl(address);
}
