// The custom background folder of the fake desktop shell: the file-system, path and opener commands that the
// page may call, answering from files kept here, limited to the folder the way the page permissions are.
const APP_DATA = 14;
const DATA_FOLDER = "/home/player/.local/share/net.kormeda.hub";

/** files: name → { bytes (Buffer), mtime (ms or null), folder (true for a sub-folder) } */
export function backgroundFolder() {
  const files = new Map();
  const opened = [];
  const inFolder = (path, options) => {
    if (options?.baseDir !== APP_DATA) throw "forbidden path: no base folder";
    const name = String(path).replace(/^backgrounds\//, "");
    if (name === path || name.includes("/") || name === "..") throw `forbidden path: ${path}`;
    const file = files.get(name);
    if (!file || file.folder) throw `No such file or directory: ${path}`;
    return file;
  };
  const atFolder = (path, options) => {
    if (path !== "backgrounds" || options?.baseDir !== APP_DATA) throw `forbidden path: ${path}`;
  };
  const handlers = {
    "plugin:fs|mkdir": ({ path, options }) => {
      atFolder(path, options);
      return null;
    },
    "plugin:fs|read_dir": ({ path, options }) => {
      atFolder(path, options);
      return [...files].map(([name, file]) => ({ name, isFile: !file.folder, isDirectory: Boolean(file.folder), isSymlink: false }));
    },
    "plugin:fs|stat": ({ path, options }) => {
      const file = inFolder(path, options);
      return { size: file.bytes.length, mtime: file.mtime, isFile: true, isDirectory: false };
    },
    "plugin:fs|read_file": ({ path, options }) => [...inFolder(path, options).bytes],
    "plugin:path|resolve_directory": ({ directory }) => {
      if (directory !== APP_DATA) throw "unknown base folder";
      return DATA_FOLDER;
    },
    "plugin:path|join": ({ paths }) => paths.join("/"),
    "plugin:opener|open_path": ({ path, with: program }) => {
      if (path !== `${DATA_FOLDER}/backgrounds` || program) throw "Not allowed to open path";
      opened.push(path);
      return null;
    },
  };
  return { files, opened, handlers, folderPath: `${DATA_FOLDER}/backgrounds` };
}
