// The sign-in rules that do not depend on the view.
import { authRequest, MICROSOFT_FAILURE } from "./requests";
import { isDesktop } from "../native/bridge";
import { forgetHubSession } from "../native/commands";
import type { Profile } from "./contexts";

/** Microsoft's sign-in and device-login hosts that a start answer may send the user to. */
export const MICROSOFT_SIGN_IN_HOSTS = ["microsoft.com", "www.microsoft.com", "login.microsoftonline.com"] as const;

export const MIN_POLL_WAIT_MS = 5_000;
export const SESSION_CHECK_MS = 30_000;

export interface DeviceCodeFlow {
  ticket: string;
  verificationUri: string;
  userCode: string;
  expiresAt: number;
  interval: number;
}

/** A start answer that the page does not trust. */
export class StartAnswerRefused extends Error {
  constructor() {
    super(MICROSOFT_FAILURE);
    this.name = "StartAnswerRefused";
  }
}

const TICKET = /^[0-9a-f]{64}$/;

function authority(address: string): string {
  const rest = address.slice(address.indexOf("//") + 2);
  return rest.split(/[/?#]/, 1)[0] ?? "";
}

/**
 * The address when it is an https page on one of Microsoft's sign-in hosts, written without credentials or port;
 * else null. Text that is not a URL fails with the URL parser's own text.
 */
export function microsoftAddress(address: string): string | null {
  const url = new URL(address);
  const raw = authority(address);
  const allowed =
    url.protocol === "https:" &&
    (MICROSOFT_SIGN_IN_HOSTS as readonly string[]).includes(url.hostname) &&
    url.username === "" &&
    url.password === "" &&
    !raw.includes("@") &&
    url.port === "" &&
    !raw.includes(":");
  return allowed ? url.href : null;
}

/** Checks a start answer; a verification address that is not a URL fails with the URL parser's own text. */
export function acceptStartAnswer(answer: Record<string, unknown>): DeviceCodeFlow {
  const { ticket, verificationUri, userCode, expiresAt, interval } = answer;
  const address = microsoftAddress(String(verificationUri));
  const addressAllowed = address !== null;
  const shapeAllowed =
    typeof ticket === "string" &&
    TICKET.test(ticket) &&
    typeof userCode === "string" &&
    typeof expiresAt === "number" &&
    Number.isFinite(expiresAt) &&
    typeof interval === "number" &&
    Number.isFinite(interval);
  if (!addressAllowed || !shapeAllowed) throw new StartAnswerRefused();
  return { ticket, verificationUri: address as string, userCode, expiresAt, interval };
}

/** The wait before the next poll: never below 5 s; an answer without a usable interval keeps the flow's. */
export function nextPollWait(flowInterval: number, answerInterval?: unknown): number {
  const fromAnswer = Number(answerInterval);
  const chosen = answerInterval === undefined || !Number.isFinite(fromAnswer) || fromAnswer === 0 ? flowInterval : fromAnswer;
  return Math.max(MIN_POLL_WAIT_MS, chosen);
}

/** GET /auth/me: the whole answer is the profile; 401 rejects with UnauthorizedError. */
export async function fetchProfile(token: string): Promise<Profile> {
  const response = await authRequest(token, "/me");
  return (await response.json()) as Profile;
}

/** Removes the stored token only when it is this one; nothing to do outside the desktop window. */
export async function forgetStoredSession(token: string): Promise<void> {
  if (!isDesktop()) return;
  await forgetHubSession(token);
}

/** Ends the session at the server; a 401 answer means it is already over. */
export async function serverLogout(token: string): Promise<void> {
  try {
    await authRequest(token, "/logout", "POST");
  } catch (error) {
    if (error instanceof Error && error.name === "UnauthorizedError") return;
    throw error;
  }
}
