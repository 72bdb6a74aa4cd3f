// Pictures that the page uploads as data URLs: the size limit of the Core API and the reading of a chosen file.

/** The largest picture file the Core API takes as an attachment or a screenshot. */
export const PICTURE_LIMIT_BYTES = 1_048_576;

export const PICTURE_TYPES = ["image/png", "image/jpeg", "image/webp"] as const;

export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("Unable to read file")));
    reader.onerror = () => reject(reader.error ?? new Error("Unable to read file"));
    reader.readAsDataURL(file);
  });
}
