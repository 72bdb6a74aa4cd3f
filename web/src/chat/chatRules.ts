// Rules of the chat page that do not depend on React: what the composer allows, what a heart shows, how a
// failed action reads, where day separators go, what the badge says.
import type { Json } from "../api/client";

export const DRAFT_LIMIT = 500;
export const COMPOSER_MAX_HEIGHT = 142;
/** Closer than this to the end of the feed counts as at the bottom. */
export const BOTTOM_SLACK = 48;

export interface Quote {
  id: unknown;
  author: string;
  text: string;
}

export interface ChatMessage {
  id: unknown;
  time: string;
  author: string;
  text: string;
  avatarId: string;
  own: boolean;
  hearts: number;
  hearted: boolean;
  reply: Quote | null;
  replyUnavailable: boolean;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** One element of the channel's `public` list as the page uses it. */
export function chatMessage(item: Json): ChatMessage {
  const reply = item.reply && typeof item.reply === "object" ? (item.reply as Json) : null;
  const hearts = typeof item.hearts === "number" && Number.isFinite(item.hearts) ? item.hearts : 0;
  return {
    id: item.id,
    time: text(item.time),
    author: text(item.author),
    text: text(item.text),
    avatarId: text(item.avatarId),
    own: item.own === true,
    hearts,
    hearted: item.hearted === true,
    reply: reply ? { id: reply.id, author: text(reply.author), text: text(reply.text) } : null,
    replyUnavailable: item.replyUnavailable === true,
  };
}

export interface Composer {
  draft: string;
  sending: boolean;
  replying: boolean;
  interactions: boolean;
}

/** Why Send does nothing: an empty draft, a send in flight, or a reply while replies are off. */
export function sendBlocked({ draft, sending, replying, interactions }: Composer): boolean {
  return draft.trim() === "" || sending || (replying && !interactions);
}

/** The English failure text of a send answered with `status`. */
export function sendFailure(status: number, replying: boolean): string {
  if (status === 403) return "Chat is muted for this account.";
  if (status === 404 && replying) return "Original message unavailable";
  return "Message could not be sent.";
}

export function heartFailure(status: number): string {
  return status === 403 ? "Chat is muted for this account." : "Reaction could not be saved.";
}

/** The heart as shown: the wanted state while its request runs, with the count moved to match. */
export function shownHeart(message: ChatMessage, pending: ReadonlyMap<unknown, boolean>): { active: boolean; count: number; busy: boolean } {
  if (!pending.has(message.id)) return { active: message.hearted, count: message.hearts, busy: false };
  const wanted = pending.get(message.id) === true;
  return { active: wanted, count: message.hearts + (wanted ? 1 : 0) - (message.hearted ? 1 : 0), busy: true };
}

export function atBottom(scrollHeight: number, scrollTop: number, clientHeight: number): boolean {
  return scrollHeight - scrollTop - clientHeight < BOTTOM_SLACK;
}

function formatted(time: string, language: string, options: Intl.DateTimeFormatOptions): string {
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return "";
  return new Intl.DateTimeFormat(language, options).format(date);
}

export const longDate = (time: string, language: string) => formatted(time, language, { dateStyle: "long" });
export const shortDateTime = (time: string, language: string) => formatted(time, language, { dateStyle: "short", timeStyle: "short" });

/** For each message, the day separator's text shown before it, or null. */
export function daySeparators(messages: readonly ChatMessage[], language: string): (string | null)[] {
  let previous: string | null = null;
  return messages.map((message) => {
    const day = longDate(message.time, language);
    const shown = previous === null || day !== previous ? day : null;
    previous = day;
    return shown;
  });
}

/** The first code point of the author's name, upper-cased for the UI language. */
export function initialLetter(author: string, language: string): string {
  const first = [...author][0] ?? "";
  try {
    return first.toLocaleUpperCase(language);
  } catch {
    return first.toUpperCase();
  }
}

/** The distinct non-empty avatar ids of the list, sorted, so the set can be compared by its key. */
export function avatarIds(messages: readonly ChatMessage[]): string[] {
  return [...new Set(messages.map((message) => message.avatarId).filter((id) => id !== ""))].sort();
}

/** What the badge shows, or null when it is not drawn. */
export function badgeText(count: number, active: boolean): string | null {
  if (active || !(count > 0)) return null;
  return count > 99 ? "99+" : String(count);
}

/** The element id of a message row. */
export const messageElementId = (id: unknown) => `chat-message-${String(id)}`;
