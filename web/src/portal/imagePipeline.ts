// Decoding, cropping and encoding a server picture. The browser decodes and encodes; the bytes are never markup.
import {
  cropRect,
  dimensionFailure,
  encodeAttempts,
  fileSizeFailure,
  IMAGE_KINDS,
  JPEG_FILL,
  MAX_ENCODED_BYTES,
  ratioOf,
  type CropView,
  type ImageKind,
} from "./imageGeometry";

export const CANNOT_DECODE = "Image cannot be decoded";
export const TOO_LARGE_AFTER_SHRINKING = "Processed image is too large";

export interface LoadedImage {
  image: HTMLImageElement;
  /** The object URL the picture was decoded from; whoever holds the picture revokes it. */
  url: string;
}

export async function loadImage(file: Blob): Promise<LoadedImage> {
  const sizeFailure = fileSizeFailure(file.size);
  if (sizeFailure) throw new Error(sizeFailure);
  const url = URL.createObjectURL(file);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const failure = dimensionFailure(image.naturalWidth, image.naturalHeight);
    if (failure) throw new Error(failure);
    return { image, url };
  } catch (error) {
    URL.revokeObjectURL(url);
    throw error;
  }
}

function encode(canvas: HTMLCanvasElement, type: string, quality: number | undefined): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

function readDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(CANNOT_DECODE)));
    reader.onerror = () => reject(new Error(CANNOT_DECODE));
    reader.readAsDataURL(blob);
  });
}

/** The crop of the picture as a data URL of at most 1,000,000 encoded bytes, shrinking as needed. */
export async function renderImage(image: HTMLImageElement, kind: ImageKind, view: CropView): Promise<string> {
  const rect = cropRect(image.naturalWidth, image.naturalHeight, ratioOf(kind), view);
  const canvas = document.createElement("canvas");
  let drawn = "";
  for (const attempt of encodeAttempts(kind, rect)) {
    const size = `${attempt.width}x${attempt.height}`;
    if (size !== drawn) {
      canvas.width = attempt.width;
      canvas.height = attempt.height;
      const context = canvas.getContext("2d");
      if (!context) throw new Error(CANNOT_DECODE);
      if (IMAGE_KINDS[kind].jpeg) {
        context.fillStyle = JPEG_FILL;
        context.fillRect(0, 0, attempt.width, attempt.height);
      }
      context.drawImage(image, rect.x, rect.y, rect.width, rect.height, 0, 0, attempt.width, attempt.height);
      drawn = size;
    }
    const blob = await encode(canvas, attempt.type, attempt.quality);
    if (!blob) throw new Error(CANNOT_DECODE);
    if (blob.size <= MAX_ENCODED_BYTES) return readDataUrl(blob);
  }
  throw new Error(TOO_LARGE_AFTER_SHRINKING);
}
