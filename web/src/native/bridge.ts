// The page's only path to the native side. The shell defines both globals in its own web views.

export interface NativeInternals {
  invoke(command: string, args: Record<string, unknown>, options?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __BRIVEL_DESKTOP__?: unknown;
    __BRIVEL_INTERNALS__?: NativeInternals;
  }
}

/** Read afresh at every use: true only inside the desktop shell. */
export function isDesktop(): boolean {
  return window.__BRIVEL_DESKTOP__ === true;
}

/** Calls a program command by its bare name or a shell command by its `plugin:<facility>|<command>` key. */
export async function invokeCommand<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<T> {
  const internals = window.__BRIVEL_INTERNALS__ as NativeInternals;
  return (await internals.invoke(command, args, options)) as T;
}

export async function openUrl(url: string): Promise<void> {
  await invokeCommand("plugin:opener|open_url", { url });
}

export async function openPath(path: string): Promise<void> {
  await invokeCommand("plugin:opener|open_path", { path });
}

/** The launcher's refusal outside the desktop window. */
export const DESKTOP_REQUIRED = "Vyžaduje desktopovou aplikaci.";

/** A launcher command: invoked in the desktop window, refused at once elsewhere. */
export function invokeDesktopCommand<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (!isDesktop()) return Promise.reject(new Error(DESKTOP_REQUIRED));
  return invokeCommand<T>(command, args);
}

/** The rejection value of a command as text: program commands reject with their message string. */
export function commandMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** A failure in its string form: the error's kind name, a colon, a blank and the message. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

/** `plugin:fs|read_file` answers a byte buffer or a list of numbers. */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new TypeError("Unexpected file contents");
}
