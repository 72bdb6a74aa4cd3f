// What the portal hands its sections: the busy flag, the action wrapper and the request shortcut.

/**
 * Work of an action; a text it answers is shown before the success text. `stillSelected` tells whether the user
 * has kept the selection the action started on: a follow-up for a server no longer selected changes nothing.
 */
export type ActionWork = (stillSelected: () => boolean) => Promise<string | void>;

export interface PortalActions {
  busy: boolean;
  runAction(work: ActionWork, success?: string): Promise<void>;
  request<T = unknown>(path: string, method?: string, body?: unknown): Promise<T>;
}

/** The failure's string form: its error name, a colon, a blank and its message. */
export function failureText(failure: unknown): string {
  return String(failure);
}
