// The custom background folder: PNG pictures that the user drops into `backgrounds` in the application data
// folder. Reached only through the shell's file-system, path and opener commands.
import { useCallback, useEffect, useRef, useState } from "react";
import { usePoll } from "../polling";
import { isDesktop, openPath } from "../native/bridge";
import { appDataPath, makeAppDataFolder, readAppDataFile, readAppDataFolder, statAppDataFile, type FolderEntry } from "../native/shellFiles";

const FOLDER = "backgrounds";
export const BACKGROUND_SIZE_LIMIT = 31_457_280;
const SCAN_INTERVAL_MS = 4_000;

export interface PictureFile {
  name: string;
  /** Modification time in milliseconds, 0 when the shell gives none. */
  time: number;
  size: number;
}

/** A file directly inside the folder whose name ends in ".png" in any letter case; a name with a separator is
 * never read, so only the folder's own files are. */
export function isCandidate(entry: FolderEntry): boolean {
  return entry.isFile && /\.png$/i.test(entry.name) && !/[/\\]/.test(entry.name);
}

/** Greater time first; equal times by name in ascending locale order. */
export function newestPicture(files: PictureFile[]): PictureFile | null {
  const sorted = [...files].sort((a, b) => b.time - a.time || a.name.localeCompare(b.name));
  return sorted[0] ?? null;
}

export function fileKey(file: PictureFile): string {
  return `${file.name}:${file.time}:${file.size}`;
}

export interface CustomBackground {
  /** Object URL of the loaded picture, or empty. */
  picture: string;
  /** Name of the loaded file, or empty. */
  fileName: string;
  /** Starts one scan; scans may overlap, and the one that finishes last decides. */
  refresh(): void;
}

interface Held {
  picture: string;
  fileName: string;
  key: string;
}

const EMPTY: Held = { picture: "", fileName: "", key: "" };
async function listPictures(): Promise<PictureFile[]> {
  await makeAppDataFolder(FOLDER);
  const candidates = (await readAppDataFolder(FOLDER)).filter(isCandidate);
  return Promise.all(
    candidates.map(async ({ name }) => {
      const info = await statAppDataFile(`${FOLDER}/${name}`);
      return { name, time: typeof info.mtime === "number" ? info.mtime : 0, size: info.size };
    }),
  );
}

/** Reads the file into an object URL of its bytes and makes sure it decodes; the URL is the caller's then. */
async function loadPicture(name: string): Promise<string> {
  const bytes = await readAppDataFile(`${FOLDER}/${name}`);
  const address = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/png" }));
  try {
    const image = new Image();
    image.src = address;
    await image.decode();
  } catch {
    URL.revokeObjectURL(address);
    throw new Error("Neplatný PNG obrázek.");
  }
  return address;
}

/** The window's one custom background: scanned at once and every 4 s while the main view lives. */
export function useCustomBackground(): CustomBackground {
  const [shown, setShown] = useState<Held>(EMPTY);
  const held = useRef<Held>(EMPTY);
  // Bumped when the main view goes, so that a scan finishing afterwards keeps nothing.
  const generation = useRef(0);

  const hold = useCallback((next: Held) => {
    if (held.current.picture && held.current.picture !== next.picture) URL.revokeObjectURL(held.current.picture);
    held.current = next;
    setShown(next);
  }, []);

  const scan = useCallback(async () => {
    if (!isDesktop()) return;
    const started = generation.current;
    try {
      const newest = newestPicture(await listPictures());
      if (generation.current !== started) return;
      if (!newest) {
        if (held.current !== EMPTY) hold(EMPTY);
        return;
      }
      const key = fileKey(newest);
      if (key === held.current.key) return;
      if (newest.size > BACKGROUND_SIZE_LIMIT) throw new Error("PNG překračuje limit 30 MB.");
      const picture = await loadPicture(newest.name);
      if (generation.current !== started) {
        URL.revokeObjectURL(picture);
        return;
      }
      hold({ picture, fileName: newest.name, key });
    } catch (failure) {
      console.error("Background:", failure);
    }
  }, [hold]);

  useEffect(() => {
    return () => {
      generation.current += 1;
      hold(EMPTY);
    };
  }, [scan, hold]);
  usePoll(scan, SCAN_INTERVAL_MS, { whileRunning: "overlap" });

  const refresh = useCallback(() => void scan(), [scan]);
  return { picture: shown.picture, fileName: shown.fileName, refresh };
}

/** Shows the folder in the system's file manager; the message is the caller's to show. */
export async function openBackgroundFolder(): Promise<"opened" | "desktop-required" | "failed"> {
  if (!isDesktop()) return "desktop-required";
  try {
    await makeAppDataFolder(FOLDER);
    await openPath(await appDataPath(FOLDER));
    return "opened";
  } catch {
    return "failed";
  }
}
