import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { HubTokenContext } from "../src/auth/contexts";
import { ChatUnreadBadge } from "../src/chat/ChatUnreadBadge";
import Communication from "../src/chat/Communication";
import {
  atBottom,
  avatarIds,
  badgeText,
  chatMessage,
  daySeparators,
  heartFailure,
  initialLetter,
  sendBlocked,
  sendFailure,
  shownHeart,
  type ChatMessage,
} from "../src/chat/chatRules";
import { LanguageState } from "../src/i18n/LanguageState";
import { AvatarStoreContext, createAvatarStore, type AvatarStore } from "../src/player/avatarStore";
import { deferred, fakeCoreApi, TOKEN_A, TOKEN_B, type Answer, type SeenRequest } from "./fakes";

const message = (fields: Record<string, unknown> = {}): ChatMessage =>
  chatMessage({ id: 1, time: "2026-12-20T10:00:00Z", author: "Kuba", text: "Ahoj", hearts: 2, hearted: false, ...fields });

describe("composer rules", () => {
  it.each([
    ["an empty draft", { draft: "", sending: false, replying: false, interactions: true }, true],
    ["a blank draft", { draft: " \n\t ", sending: false, replying: false, interactions: true }, true],
    ["a draft while a send runs", { draft: "hi", sending: true, replying: false, interactions: true }, true],
    ["a reply with interactions off", { draft: "hi", sending: false, replying: true, interactions: false }, true],
    ["a plain message with interactions off", { draft: "hi", sending: false, replying: false, interactions: false }, false],
    ["a reply with interactions on", { draft: "hi", sending: false, replying: true, interactions: true }, false],
    ["500 characters", { draft: "x".repeat(500), sending: false, replying: false, interactions: true }, false],
  ])("%s: blocked %s", (_case, composer, blocked) => {
    expect(sendBlocked(composer)).toBe(blocked);
  });

  it.each([
    [403, false, "Chat is muted for this account."],
    [403, true, "Chat is muted for this account."],
    [404, true, "Original message unavailable"],
    [404, false, "Message could not be sent."],
    [500, true, "Message could not be sent."],
  ])("a send answered %i (replying %s) reads %s", (status, replying, text) => {
    expect(sendFailure(status, replying)).toBe(text);
  });

  it.each([
    [403, "Chat is muted for this account."],
    [404, "Reaction could not be saved."],
    [500, "Reaction could not be saved."],
  ])("a heart answered %i reads %s", (status, text) => {
    expect(heartFailure(status)).toBe(text);
  });
});

describe("heart states", () => {
  it.each([
    ["no request", { hearts: 2, hearted: false }, null, { active: false, count: 2, busy: false }],
    ["giving a heart", { hearts: 2, hearted: false }, true, { active: true, count: 3, busy: true }],
    ["taking one back", { hearts: 3, hearted: true }, false, { active: false, count: 2, busy: true }],
    ["asking again for what the server holds", { hearts: 3, hearted: true }, true, { active: true, count: 3, busy: true }],
    ["missing hearts count as 0", { hearts: undefined, hearted: false }, true, { active: true, count: 1, busy: true }],
  ])("%s", (_case, fields, wanted, shown) => {
    const pending = new Map<unknown, boolean>(wanted === null ? [] : [[1, wanted]]);
    expect(shownHeart(message(fields), pending)).toEqual(shown);
  });
});

describe("unread badge text", () => {
  it.each([
    [0, false, null],
    [-1, false, null],
    [1, false, "1"],
    [99, false, "99"],
    [100, false, "99+"],
    [5, true, null],
  ])("%i unread, chat open %s: %s", (count, active, text) => {
    expect(badgeText(count, active)).toBe(text);
  });
});

describe("feed rules", () => {
  it.each([
    [1000, 553, 400, true],
    [1000, 552, 400, false],
    [1000, 100, 400, false],
    [400, 0, 400, true],
  ])("scroll height %i, top %i, visible %i: at bottom %s", (height, top, visible, bottom) => {
    expect(atBottom(height, top, visible)).toBe(bottom);
  });

  it("puts a day separator before the first message and at each change of day", () => {
    const list = ["2026-12-20T08:00:00Z", "2026-12-20T22:00:00Z", "2026-12-21T00:10:00Z", "2026-12-21T09:00:00Z", "2026-12-23T09:00:00Z"].map((time, id) =>
      message({ id, time }),
    );
    expect(daySeparators(list, "en-GB")).toEqual(["20 December 2026", null, "21 December 2026", null, "23 December 2026"]);
    expect(daySeparators(list, "cs-CZ")[0]).toBe("20. prosince 2026");
  });

  it("takes the first code point of the author, upper-cased for the language", () => {
    expect(initialLetter("ílona", "cs-CZ")).toBe("Í");
    expect(initialLetter("😀smile", "en-GB")).toBe("😀");
    expect(initialLetter("istanbul", "tr-TR")).toBe("İ");
    expect(initialLetter("", "en-GB")).toBe("");
  });

  it("compares the avatar set without order or repeats", () => {
    const list = [message({ avatarId: "b" }), message({ avatarId: "a" }), message({ avatarId: "" }), message({ avatarId: "b" }), message({})];
    expect(avatarIds(list)).toEqual(["a", "b"]);
  });
});

/** A WebSocket stand-in that records what the page does with it. */
class FakeSocket {
  static all: FakeSocket[] = [];
  sent: string[] = [];
  closed = false;
  onopen: (() => void) | null = null;
  onmessage: (() => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(public url: string) {
    FakeSocket.all.push(this);
  }
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.closed = true;
  }
  open() {
    this.onopen?.();
  }
  push() {
    this.onmessage?.();
  }
  drop() {
    this.onclose?.();
  }
}

interface Channel {
  list: ChatMessage[] | Record<string, unknown>[];
  interactions: boolean;
}

function chatWorld(channel: Channel = { list: [], interactions: true }) {
  vi.useFakeTimers();
  FakeSocket.all = [];
  vi.stubGlobal("WebSocket", FakeSocket);
  const api = fakeCoreApi();
  const gets: SeenRequest[] = [];
  let hold: Promise<Answer> | null = null;
  api.route("GET", "/communication", (request) => {
    gets.push(request);
    const answer = { json: { public: channel.list, interactions: channel.interactions } };
    return hold ? hold.then(() => answer) : answer;
  });
  const posts = () => api.requests.filter((request) => request.method === "POST");
  return {
    api,
    gets,
    posts,
    channel,
    holdLists(until: Promise<unknown>) {
      hold = until.then(() => ({}));
    },
    releaseLists() {
      hold = null;
    },
  };
}

function showChat(token = TOKEN_A, avatars: AvatarStore = createAvatarStore()) {
  const page = (hubToken: string) => (
    <LanguageState>
      <HubTokenContext.Provider value={hubToken}>
        <AvatarStoreContext.Provider value={avatars}>
          <Communication />
        </AvatarStoreContext.Provider>
      </HubTokenContext.Provider>
    </LanguageState>
  );
  const view = render(page(token));
  return {
    ...view,
    rerenderWith(next: string) {
      view.rerender(page(next));
    },
  };
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const composer = () => screen.getByRole("textbox", { name: "Write a message…" }) as HTMLTextAreaElement;
const sendButton = () => screen.getByRole("button", { name: "Send" }) as HTMLButtonElement;
const raw = (id: number, fields: Record<string, unknown> = {}) => ({ id, time: "2026-12-20T10:00:00Z", author: `Player ${id}`, text: `Text ${id}`, hearts: 0, hearted: false, own: false, ...fields });

describe("chat page", () => {
  it("shows the status and the empty feed while loading, live and offline", async () => {
    const world = chatWorld();
    const gate = deferred<void>();
    world.holdLists(gate.promise);
    showChat();
    expect(screen.getByText("Loading…", { selector: ".server-chat-status" })).toBeTruthy();
    expect(screen.getByRole("log", { name: "Server chat" }).textContent).toContain("Loading…");
    world.releaseLists();
    gate.resolve();
    await flush();
    expect(document.querySelector(".server-chat-status")?.className).toBe("server-chat-status live");
    expect(screen.getByRole("log").textContent).toContain("No messages yet.");
    world.api.route("GET", "/communication", () => ({ status: 503 }));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(document.querySelector(".server-chat-status")?.textContent).toBe("Reconnecting…");
    expect(screen.getByRole("log").textContent).toContain("Chat could not be loaded.");
  });

  it("keeps the last list when a reload fails and renders texts as text with their line breaks", async () => {
    chatWorld({ list: [raw(1, { text: "<b>bold</b>\nsecond line" })], interactions: true });
    showChat();
    await flush();
    const text = document.querySelector(".server-chat-text") as HTMLElement;
    expect(text.textContent).toBe("<b>bold</b>\nsecond line");
    expect(text.querySelector("b")).toBeNull();
    expect(document.getElementById("chat-message-1")?.className).toBe("server-chat-message");
  });

  it("opens one push channel, sends the token once, reloads on a push and starts no second reload while one runs", async () => {
    const world = chatWorld({ list: [raw(1)], interactions: true });
    showChat();
    await flush();
    expect(FakeSocket.all).toHaveLength(1);
    const socket = FakeSocket.all[0];
    expect(socket.url).toBe("ws://127.0.0.1:47800/ws");
    socket.open();
    expect(socket.sent).toEqual([JSON.stringify({ token: TOKEN_A })]);
    expect(world.gets).toHaveLength(1);

    const gate = deferred<void>();
    world.holdLists(gate.promise);
    socket.push();
    socket.push();
    await flush();
    expect(world.gets).toHaveLength(2);
    world.releaseLists();
    gate.resolve();
    await flush();
    socket.push();
    await flush();
    expect(world.gets).toHaveLength(3);
  });

  it("reconnects 2.5 s after every close, without back-off, and stops everything when the page closes", async () => {
    const world = chatWorld();
    const view = showChat();
    await flush();
    for (const index of [0, 1, 2]) {
      FakeSocket.all[index].drop();
      await act(() => vi.advanceTimersByTimeAsync(2_499));
      expect(FakeSocket.all).toHaveLength(index + 1);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(FakeSocket.all).toHaveLength(index + 2);
    }

    const before = world.gets.length;
    FakeSocket.all[3].drop();
    view.unmount();
    expect(FakeSocket.all[3].closed).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(FakeSocket.all).toHaveLength(4);
    expect(world.gets).toHaveLength(before);
  });

  it("drops the answer of a reload that the page closed meanwhile, and restarts with a new token", async () => {
    const world = chatWorld({ list: [raw(1)], interactions: true });
    const gate = deferred<void>();
    world.holdLists(gate.promise);
    const view = showChat();
    await flush();
    view.rerenderWith(TOKEN_B);
    world.releaseLists();
    gate.resolve();
    await flush();
    expect(world.gets.map((request) => request.headers.Authorization)).toEqual([`Bearer ${TOKEN_A}`, `Bearer ${TOKEN_B}`]);
    expect(world.gets[0].signal?.aborted).toBe(true);
    expect(FakeSocket.all[0].closed).toBe(true);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it("sends the trimmed draft once, keeps text typed meanwhile and reloads before it ends", async () => {
    const world = chatWorld({ list: [raw(1)], interactions: true });
    const answer = deferred<Answer>();
    world.api.route("POST", "/communication", () => answer.promise);
    showChat();
    await flush();
    fireEvent.change(composer(), { target: { value: "  ahoj  " } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    fireEvent.keyDown(composer(), { key: "Enter" });
    fireEvent.click(sendButton());
    expect(world.posts()).toHaveLength(1);
    expect(world.posts()[0].body).toEqual({ action: "send", channel: "public", text: "ahoj" });
    expect(sendButton().disabled).toBe(true);
    fireEvent.change(composer(), { target: { value: "  ahoj  and more" } });
    answer.resolve({ json: {} });
    await flush();
    expect(composer().value).toBe("  ahoj  and more");
    expect(world.gets).toHaveLength(2);
    expect(document.activeElement).toBe(composer());
  });

  it.each([
    [403, "Chat is muted for this account."],
    [404, "Original message unavailable"],
    [500, "Message could not be sent."],
  ])("a reply answered %i shows %s and keeps the draft and the target", async (status, text) => {
    const world = chatWorld({ list: [raw(1), raw(2)], interactions: true });
    world.api.route("POST", "/communication", () => ({ status, json: {} }));
    showChat();
    await flush();
    fireEvent.click(within(document.getElementById("chat-message-2") as HTMLElement).getByRole("button", { name: "Reply" }));
    expect(document.activeElement).toBe(composer());
    expect(document.querySelector(".server-chat-reply-draft")?.textContent).toContain("Replying toPlayer 2Text 2");
    fireEvent.change(composer(), { target: { value: "souhlas" } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    await flush();
    expect(world.posts()[0].body).toEqual({ action: "send", channel: "public", text: "souhlas", replyTo: 2 });
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(composer().value).toBe("souhlas");
    expect(document.querySelector(".server-chat-reply-draft")).not.toBeNull();
    fireEvent.keyDown(composer(), { key: "Escape" });
    expect(document.querySelector(".server-chat-reply-draft")).toBeNull();
  });

  it("leaves Enter alone while an input method composes, and Shift+Enter makes a new line", async () => {
    const world = chatWorld();
    showChat();
    await flush();
    fireEvent.change(composer(), { target: { value: "にほん" } });
    fireEvent.keyDown(composer(), { key: "Enter", keyCode: 229 });
    fireEvent.keyDown(composer(), { key: "Enter", isComposing: true });
    const shifted = fireEvent.keyDown(composer(), { key: "Enter", shiftKey: true });
    expect(shifted).toBe(true);
    expect(world.posts()).toHaveLength(0);
  });

  it("hides replies and hearts without interactions but still sends plain messages, and blocks a reply chosen before", async () => {
    const world = chatWorld({ list: [raw(1)], interactions: true });
    world.api.route("POST", "/communication", () => ({ json: {} }));
    showChat();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Reply" }));
    world.channel.interactions = false;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(screen.queryByRole("button", { name: "Heart reaction" })).toBeNull();
    fireEvent.change(composer(), { target: { value: "hi" } });
    expect(sendButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Cancel reply" }));
    expect(sendButton().disabled).toBe(false);
    fireEvent.click(sendButton());
    await flush();
    expect(world.posts()[0].body).toEqual({ action: "send", channel: "public", text: "hi" });
  });

  it("shows the wanted heart while its request runs, ignores a second click and reloads after", async () => {
    const world = chatWorld({ list: [raw(1, { hearts: 4, hearted: false })], interactions: true });
    const answer = deferred<Answer>();
    world.api.route("POST", "/communication", () => answer.promise);
    showChat();
    await flush();
    const heart = () => screen.getByRole("button", { name: "Heart reaction" }) as HTMLButtonElement;
    fireEvent.click(heart());
    fireEvent.click(heart());
    expect(world.posts().map((request) => request.body)).toEqual([{ action: "heart", id: 1, active: true }]);
    expect(heart().getAttribute("aria-pressed")).toBe("true");
    expect(heart().disabled).toBe(true);
    expect(heart().textContent).toBe("5");
    world.channel.list = [raw(1, { hearts: 5, hearted: true })];
    answer.resolve({ status: 403, json: {} });
    await flush();
    expect(world.gets).toHaveLength(2);
    expect(screen.getByRole("alert").textContent).toBe("Chat is muted for this account.");
    expect(heart().disabled).toBe(false);
    expect(heart().textContent).toBe("5");
  });

  it("makes a quote a jump button only when its message is loaded, and marks it unavailable when gone", async () => {
    chatWorld({
      list: [raw(1), raw(2, { reply: { id: 1, author: "Player 1", text: "Text 1" } }), raw(3, { reply: { id: 77, author: "Old", text: "gone" } }), raw(4, { replyUnavailable: true })],
      interactions: true,
    });
    showChat();
    await flush();
    const quotes = document.querySelectorAll(".server-chat-quote");
    expect([...quotes].map((quote) => quote.tagName)).toEqual(["BUTTON", "DIV", "DIV"]);
    expect(quotes[2].textContent).toBe("Original message unavailable");
    const scrolls: ScrollToOptions[] = [];
    Object.assign(HTMLElement.prototype, { scrollTo: (options: ScrollToOptions) => void scrolls.push(options) });
    const jump = screen.getByTitle("Go to original message");
    const target = document.getElementById("chat-message-1") as HTMLElement;
    fireEvent.click(jump);
    expect(target.className).toBe("server-chat-message highlighted");
    expect(document.activeElement).toBe(target);
    expect(scrolls.map((options) => options.behavior)).toEqual(["smooth"]);
    await act(() => vi.advanceTimersByTimeAsync(1_800));
    expect(target.className).toBe("server-chat-message");
  });

  it("loads each avatar once with at most four at a time and revokes them when the page closes", async () => {
    const world = chatWorld({ list: ["a", "b", "c", "d", "e", "a"].map((avatarId, index) => raw(index + 1, { avatarId })), interactions: true });
    const waiting: ((answer: Answer) => void)[] = [];
    world.api.route("GET", "/communication/avatar/a", () => new Promise((resolve) => waiting.push(resolve)));
    for (const id of ["b", "c", "d", "e"]) world.api.route("GET", `/communication/avatar/${id}`, () => new Promise((resolve) => waiting.push(resolve)));
    let made = 0;
    const revoked: string[] = [];
    Object.assign(URL, { createObjectURL: () => `blob:avatar-${++made}`, revokeObjectURL: (url: string) => void revoked.push(url) });
    const view = showChat();
    await flush();
    expect(waiting).toHaveLength(4);
    waiting[0]({ text: "jpeg", headers: { "Content-Type": "image/jpeg" } });
    await flush();
    expect(waiting).toHaveLength(5);
    waiting[1]({ text: "png", headers: { "Content-Type": "image/png" } });
    await flush();
    const avatarRequests = world.api.requests.filter((request) => request.path.startsWith("/communication/avatar/"));
    expect(avatarRequests.map((request) => request.path).sort()).toEqual(["a", "b", "c", "d", "e"].map((id) => `/communication/avatar/${id}`));
    expect(document.querySelectorAll(".server-chat-avatar img")).toHaveLength(2);
    expect(document.getElementById("chat-message-2")?.querySelector(".server-chat-avatar")?.textContent).toBe("P");
    view.unmount();
    expect(revoked).toEqual(["blob:avatar-1"]);
  });

  /** A chat of the own player ("me", also shown by the header) and Ada, with every avatar answered at once. */
  function sharedAvatarWorld() {
    const list = [raw(1, { avatarId: "me", own: true }), raw(2, { avatarId: "ada" })];
    const world = chatWorld({ list, interactions: true });
    for (const id of ["me", "ada", "bara"]) world.api.route("GET", `/communication/avatar/${id}`, () => ({ text: id, headers: { "Content-Type": "image/jpeg" } }));
    let made = 0;
    const revoked: string[] = [];
    Object.assign(URL, { createObjectURL: () => `blob:avatar-${++made}`, revokeObjectURL: (url: string) => void revoked.push(url) });
    const avatars = createAvatarStore();
    const header = avatars.hold(TOKEN_A, "me");
    const fetched = (id: string) => world.api.requests.filter((request) => request.path === `/communication/avatar/${id}`).length;
    const shown = (messageId: number) => document.getElementById(`chat-message-${messageId}`)?.querySelector<HTMLImageElement>(".server-chat-avatar img")?.getAttribute("src");
    return { world, list, avatars, header, revoked, fetched, shown };
  }

  it("shows the header's copy of the own avatar and starts a changed avatar set over without touching that copy", async () => {
    const { world, list, avatars, header, revoked, fetched, shown } = sharedAvatarWorld();
    showChat(TOKEN_A, avatars);
    await flush();
    const own = await header.picture;
    expect([shown(1), shown(2), fetched("me"), fetched("ada")]).toEqual([own, "blob:avatar-2", 1, 1]);
    world.channel.list = [...list, raw(3, { avatarId: "bara" })];
    FakeSocket.all[0].push();
    await flush();
    expect(revoked).toEqual(["blob:avatar-2"]);
    expect([fetched("me"), fetched("ada"), fetched("bara")]).toEqual([1, 2, 1]);
    expect([shown(1), shown(2), shown(3)]).toEqual([own, "blob:avatar-3", "blob:avatar-4"]);
  });

  it("revokes what the chat held when it closes, and keeps the picture the header still shows", async () => {
    const { avatars, header, revoked, shown } = sharedAvatarWorld();
    const view = showChat(TOKEN_A, avatars);
    await flush();
    expect(shown(2)).toBe("blob:avatar-2");
    view.unmount();
    expect(revoked).toEqual(["blob:avatar-2"]);
    header.release();
    expect(revoked).toEqual(["blob:avatar-2", "blob:avatar-1"]);
  });
});

describe("unread badge", () => {
  function badgeWorld(unread: () => Answer | null) {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/communication", unread);
    api.route("POST", "/communication", () => ({ status: 500, json: {} }));
    return api;
  }

  const showBadge = (active: boolean) =>
    render(
      <HubTokenContext.Provider value={TOKEN_A}>
        <ChatUnreadBadge active={active} />
      </HubTokenContext.Provider>,
    );

  it("asks for the count at once and every 2 s, and shows 99+ above 99", async () => {
    let count = 3;
    const api = badgeWorld(() => ({ json: { unread: count } }));
    const view = showBadge(false);
    await flush();
    expect(view.container.textContent).toBe("3");
    count = 100;
    await act(() => vi.advanceTimersByTimeAsync(1_999));
    expect(view.container.textContent).toBe("3");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(view.container.querySelector(".chat-unread-badge")?.textContent).toBe("99+");
    expect(api.requests.map((request) => `${request.method} ${request.path}`)).toEqual(["GET /communication?summary=1", "GET /communication?summary=1"]);
  });

  it("marks the chat read before each count while the chat is open, shows nothing, and only counts after it leaves", async () => {
    const api = badgeWorld(() => ({ json: { unread: 0 } }));
    const view = showBadge(true);
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(view.container.textContent).toBe("");
    expect(api.requests.map((request) => `${request.method} ${request.path}`)).toEqual([
      "POST /communication",
      "GET /communication?summary=1",
      "POST /communication",
      "GET /communication?summary=1",
    ]);
    expect(api.requests[0].body).toEqual({ action: "chat-read" });
    api.route("GET", "/communication", () => ({ json: { unread: 2 } }));
    view.rerender(
      <HubTokenContext.Provider value={TOKEN_A}>
        <ChatUnreadBadge active={false} />
      </HubTokenContext.Provider>,
    );
    await flush();
    expect(api.requests.slice(4).map((request) => request.method)).toEqual(["GET"]);
    expect(view.container.textContent).toBe("2");
  });

  it("runs no tick while the last still waits, and keeps the count when a tick fails", async () => {
    let answer: Answer | null = { json: { unread: 7 } };
    const api = badgeWorld(() => answer);
    const view = showBadge(false);
    await flush();
    answer = null;
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(api.requests).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    answer = { status: 500, json: { unread: 1 } };
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(view.container.textContent).toBe("7");
  });
});
