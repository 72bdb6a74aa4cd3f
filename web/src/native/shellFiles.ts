// The shell's file-system and path commands, always relative to the application data folder, the only
// base that the page permissions open (and only its custom background folder).
import { invokeCommand, toBytes } from "./bridge";

/** The shell's number for the application data folder. */
const APP_DATA = 14;

export interface FolderEntry {
  name: string;
  isFile: boolean;
}

export interface FileInfo {
  size: number;
  /** Milliseconds since the Unix epoch, or null. */
  mtime: number | null;
}

export async function makeAppDataFolder(path: string): Promise<void> {
  await invokeCommand("plugin:fs|mkdir", { path, options: { baseDir: APP_DATA, recursive: true } });
}

export async function readAppDataFolder(path: string): Promise<FolderEntry[]> {
  const entries = await invokeCommand<unknown>("plugin:fs|read_dir", { path, options: { baseDir: APP_DATA } });
  return Array.isArray(entries) ? (entries as FolderEntry[]) : [];
}

export function statAppDataFile(path: string): Promise<FileInfo> {
  return invokeCommand<FileInfo>("plugin:fs|stat", { path, options: { baseDir: APP_DATA } });
}

export async function readAppDataFile(path: string): Promise<Uint8Array> {
  return toBytes(await invokeCommand("plugin:fs|read_file", { path, options: { baseDir: APP_DATA } }));
}

/** The absolute path of `path` inside the application data folder. */
export async function appDataPath(path: string): Promise<string> {
  const base = await invokeCommand<string>("plugin:path|resolve_directory", { directory: APP_DATA });
  return invokeCommand<string>("plugin:path|join", { paths: [base, path] });
}
