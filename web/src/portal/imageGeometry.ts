// The server pictures: their kinds, the limits of the image pipeline and the crop geometry.
import { IMAGE_KINDS } from "./serverRecord.mjs";

export type ImageKind = "logo" | "artwork" | "background";

export interface ImageKindSpec {
  label: string;
  /** The largest output size. */
  width: number;
  height: number;
  /** The output is a whole multiple of these ratio units. */
  units: readonly [number, number];
  /** JPEG on a dark fill; otherwise PNG with transparency kept. */
  jpeg: boolean;
}

export { IMAGE_KINDS, MAX_ENCODED_BYTES } from "./serverRecord.mjs";

export const IMAGE_FIELD_ORDER: readonly ImageKind[] = ["logo", "artwork", "background"];

export const ACCEPTED_TYPES = ["image/png", "image/jpeg", "image/webp"] as const;
export const ACCEPT_ATTRIBUTE = "image/png,image/jpeg,image/webp,.png,.jpg,.jpeg,.webp";
export const MAX_FILE_BYTES = 20_000_000;
export const MAX_PIXELS = 40_000_000;
export const JPEG_QUALITIES = [0.92, 0.84, 0.74] as const;
export const SHRINK_ATTEMPTS = 5;
export const SHRINK_FACTOR = 0.8;
export const JPEG_FILL = "#171820";
export const OPERATION_LIMIT_MS = 45_000;
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 5;
export const PAN_STEP = 0.025;

export const WRONG_TYPE = "Use a PNG, JPEG or WebP image";
export const FILE_TOO_LARGE = "Choose an image up to 20 MB";
export const TOO_MANY_PIXELS = "Image dimensions exceed the allowed size";

/** The MIME type without parameters, in lower case. */
function essence(type: string): string {
  return type.split(";", 1)[0].trim().toLowerCase();
}

export function isAcceptedType(type: string): boolean {
  return (ACCEPTED_TYPES as readonly string[]).includes(essence(type));
}

/** A chosen file's type, or for a file without one its name's ending, in any case. */
export function isAcceptedFile(file: { type: string; name: string }): boolean {
  if (file.type !== "") return isAcceptedType(file.type);
  return /\.(png|jpe?g|webp)$/i.test(file.name);
}

/** The failure text for a file of this many bytes, or null when the size is allowed. */
export function fileSizeFailure(bytes: number): string | null {
  return bytes < 1 || bytes > MAX_FILE_BYTES ? FILE_TOO_LARGE : null;
}

/** The failure text for a decoded picture of this size, or null when it may be cropped. */
export function dimensionFailure(width: number, height: number): string | null {
  return width < 1 || height < 1 || width * height > MAX_PIXELS ? TOO_MANY_PIXELS : null;
}

export interface CropView {
  zoom: number;
  /** The crop's centre as a fraction of the source's width and height. */
  centerX: number;
  centerY: number;
}

export const DEFAULT_VIEW: CropView = { zoom: 1, centerX: 0.5, centerY: 0.5 };

export interface CropRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function ratioOf(kind: ImageKind): number {
  return IMAGE_KINDS[kind].width / IMAGE_KINDS[kind].height;
}

/** The largest rectangle of ratio R inside the W × H source, divided by the zoom, kept inside the source. */
export function cropRect(W: number, H: number, R: number, view: CropView): CropRect {
  const width = Math.min(W, H * R) / clamp(view.zoom, MIN_ZOOM, MAX_ZOOM);
  const height = width / R;
  return {
    x: clamp(view.centerX * W - width / 2, 0, Math.max(0, W - width)),
    y: clamp(view.centerY * H - height / 2, 0, Math.max(0, H - height)),
    width,
    height,
  };
}

/** The view whose centre is that of the rectangle actually used. */
export function clampView(W: number, H: number, R: number, view: CropView): CropView {
  const zoom = clamp(view.zoom, MIN_ZOOM, MAX_ZOOM);
  const rect = cropRect(W, H, R, { ...view, zoom });
  return { zoom, centerX: (rect.x + rect.width / 2) / W, centerY: (rect.y + rect.height / 2) / H };
}

/** Moves the picture by dx, dy fractions of the crop frame (positive right and down); the crop moves the other way. */
export function panView(W: number, H: number, R: number, view: CropView, dx: number, dy: number): CropView {
  const rect = cropRect(W, H, R, view);
  return clampView(W, H, R, {
    zoom: view.zoom,
    centerX: (rect.x + rect.width / 2 - dx * rect.width) / W,
    centerY: (rect.y + rect.height / 2 - dy * rect.height) / H,
  });
}

/** A whole multiple of the ratio units, never above the kind's size nor the crop rectangle (no enlarging). */
export function outputSize(kind: ImageKind, rect: CropRect, scale = 1): { width: number; height: number } {
  const { width, height, units } = IMAGE_KINDS[kind];
  const [a, b] = units;
  const s = Math.max(1, Math.floor(Math.min(width / a, height / b, rect.width / a, rect.height / b) * scale));
  return { width: s * a, height: s * b };
}

export interface EncodeAttempt {
  width: number;
  height: number;
  type: "image/png" | "image/jpeg";
  /** The JPEG quality; undefined leaves the PNG encoder at its default. */
  quality: number | undefined;
}

/** Every encoding the pipeline tries, in order, until one fits into the encoded-size limit. */
export function encodeAttempts(kind: ImageKind, rect: CropRect): EncodeAttempt[] {
  const attempts: EncodeAttempt[] = [];
  for (let n = 0; n < SHRINK_ATTEMPTS; n += 1) {
    const size = outputSize(kind, rect, SHRINK_FACTOR ** n);
    if (IMAGE_KINDS[kind].jpeg) {
      for (const quality of JPEG_QUALITIES) attempts.push({ ...size, type: "image/jpeg", quality });
    } else {
      attempts.push({ ...size, type: "image/png", quality: undefined });
    }
  }
  return attempts;
}
