export const AVATAR_SIZE = 96;
export const AVATAR_QUALITY = 0.88;
export const AVATAR_BACKGROUND = "#211c32";

function decoded(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Image cannot be decoded"));
    image.src = address;
  });
}

/** The centred square of the picture as a 96 × 96 JPEG: the base64 payload without the data URL prefix. */
export async function encodeAvatar(file: Blob): Promise<string> {
  const address = URL.createObjectURL(file);
  try {
    const image = await decoded(address);
    const canvas = document.createElement("canvas");
    canvas.width = AVATAR_SIZE;
    canvas.height = AVATAR_SIZE;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Image processing unavailable");
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    const side = Math.min(width, height);
    // Shows through transparent pixels.
    context.fillStyle = AVATAR_BACKGROUND;
    context.fillRect(0, 0, AVATAR_SIZE, AVATAR_SIZE);
    context.drawImage(image, (width - side) / 2, (height - side) / 2, side, side, 0, 0, AVATAR_SIZE, AVATAR_SIZE);
    const data = canvas.toDataURL("image/jpeg", AVATAR_QUALITY);
    return data.slice(data.indexOf(",") + 1);
  } finally {
    URL.revokeObjectURL(address);
  }
}
