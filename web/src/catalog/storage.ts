// Guarded local storage: a failed read gives nothing, a failed write is ignored (the state in memory still changes).
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage unavailable: the lists live in memory for this run
  }
}
