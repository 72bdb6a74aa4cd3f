// The picture inputs of the community forms (a ticket's attachment, a report's screenshot).
import type { RefObject } from "react";

/**
 * The file chosen in `input`, or null. A file that `refusal` names a reason for is not taken: the reason goes to
 * `refuse` and the input lets go of the file, so choosing it again is a change.
 */
export function chosenFile(input: HTMLInputElement, refusal: (file: File) => string | null, refuse: (reason: string) => void): File | null {
  const file = input.files?.[0];
  if (!file) return null;
  const reason = refusal(file);
  if (reason === null) return file;
  refuse(reason);
  input.value = "";
  return null;
}

/** Lets the input go of its file when the form drops it, so that choosing the same file again is a change. */
export function releaseFile(input: RefObject<HTMLInputElement | null>): void {
  if (input.current) input.current.value = "";
}
