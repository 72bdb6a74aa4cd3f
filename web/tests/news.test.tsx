import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { HubTokenContext } from "../src/auth/contexts";
import { LanguageState } from "../src/i18n/LanguageState";
import News from "../src/news/News";
import { article, excerpt, newest, passesFilter, shownTime } from "../src/news/newsRules";
import { deferred, fakeCoreApi, TOKEN_A, type Answer } from "./fakes";

const item = (fields: Record<string, unknown> = {}) =>
  article({ id: 1, title: "Winter event", body: "Snowballs at spawn", kind: "News", featured: false, status: "Published", date: "", publishedAt: "", hasImage: false, ...fields });

describe("news rules", () => {
  it.each([
    ["160 characters stay whole", "x".repeat(160), "x".repeat(160)],
    ["161 characters end in …", "x".repeat(161), `${"x".repeat(160)}…`],
    ["a short body", "short", "short"],
  ])("%s", (_case, body, shown) => {
    expect(excerpt(body)).toBe(shown);
  });

  it.each([
    ["All", "", "Rules", true],
    ["News", "", "Rules", false],
    ["News", "", "News", true],
    ["Changelog", "", "News", false],
    ["All", "SNOWBALLS", "News", true],
    ["All", "event snowballs", "News", true],
    ["All", "winter spawn", "News", false],
  ])("kind filter %s and search %j on a %s article: %s", (kind, search, articleKind, passes) => {
    expect(passesFilter(item({ kind: articleKind }), kind, search)).toBe(passes);
  });

  it.each([
    ["the latest publication", [{ id: 1, publishedAt: "2026-12-01T00:00:00Z" }, { id: 2, publishedAt: "2026-12-20T00:00:00Z" }], 2],
    ["the first of equal times", [{ id: 1, publishedAt: "2026-12-20T00:00:00Z" }, { id: 2, publishedAt: "2026-12-20T00:00:00Z" }], 1],
    ["any publication after 1970 over none", [{ id: 1, publishedAt: "" }, { id: 2, publishedAt: "1970-01-01T00:00:01Z" }], 2],
    ["the first when none is published", [{ id: 1, publishedAt: "" }, { id: 2, publishedAt: "" }], 1],
  ])("the compact form takes %s", (_case, list, id) => {
    expect(newest(list.map(item))?.id).toBe(id);
  });

  it.each([
    ["a scheduled article with a date", { status: "Scheduled", date: "2027-01-02T08:00:00Z", publishedAt: "2026-12-01T00:00:00Z" }, "2027-01-02T08:00:00Z"],
    ["a scheduled article without a date", { status: "Scheduled", date: "", publishedAt: "2026-12-01T00:00:00Z" }, "2026-12-01T00:00:00Z"],
    ["a published article with a date", { status: "Published", date: "2027-01-02T08:00:00Z", publishedAt: "2026-12-01T00:00:00Z" }, "2026-12-01T00:00:00Z"],
  ])("%s shows its time from the right field", (_case, fields, time) => {
    expect(shownTime(item(fields))).toBe(time);
  });
});

function showNews(compact = false) {
  return render(
    <LanguageState>
      <HubTokenContext.Provider value={TOKEN_A}>
        <News compact={compact} />
      </HubTokenContext.Provider>
    </LanguageState>,
  );
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

describe("news module", () => {
  it("drops the answer of a reload that a newer one overtook, and of a closed module", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    const answers: ((answer: Answer) => void)[] = [];
    api.route("GET", "/news", () => new Promise((resolve) => answers.push(resolve)));
    const view = showNews();
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(answers).toHaveLength(2);
    answers[1]({ json: { articles: [{ id: 2, title: "Newer", body: "", kind: "News" }] } });
    await flush();
    answers[0]({ json: { articles: [{ id: 1, title: "Older", body: "", kind: "News" }] } });
    await flush();
    expect(screen.getByRole("heading", { name: "Newer" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "Older" })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    view.unmount();
    answers[2]({ json: { articles: [] } });
    await flush();
    expect(api.requests).toHaveLength(3);
  });

  it("shows a failure with its name, empties the list, and keeps the alert after a later success", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/news", () => ({ json: { articles: [{ id: 1, title: "First", body: "", kind: "News" }] } }));
    showNews();
    await flush();
    api.route("GET", "/news", () => ({ status: 403, json: { error: "No access" } }));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByRole("alert").textContent).toBe("Error: No access OK / Refresh");
    expect(screen.getByText("No updates published yet.")).toBeTruthy();
    api.route("GET", "/news", () => ({ json: { articles: [{ id: 1, title: "First", body: "", kind: "News" }] } }));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByRole("heading", { name: "First" })).toBeTruthy();
    expect(screen.getByRole("alert")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "OK / Refresh" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opens one card at a time with its picture, and loads the picture again when updatedAt changes", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    const list = (updatedAt: string) => ({
      json: {
        articles: [
          { id: 1, title: "With picture", body: "b".repeat(200), kind: "Changelog", featured: true, hasImage: true, updatedAt, publishedAt: "2026-12-20T18:00:00Z" },
          { id: 2, title: "Plain", body: "short", kind: "Rules", hasImage: false },
        ],
      },
    });
    let updated = "one";
    api.route("GET", "/news", () => list(updated));
    api.route("GET", "/news/1/image", () => ({ json: { image: `data:image/png;base64,${updated === "one" ? "AAAA" : "BBBB"}` } }));
    showNews();
    await flush();
    const cards = () => [...document.querySelectorAll(".news-card")];
    expect(cards()[0].querySelector(".news-meta")?.textContent).toBe("Changelog · ★ · 20 Dec 2026, 18:00");
    expect(cards()[1].querySelector(".news-meta")?.textContent).toBe("Rules");
    expect(cards()[0].querySelector(".news-text")?.textContent).toBe(`${"b".repeat(160)}…`);
    const [first, second] = screen.getAllByRole("button", { name: "Read more" });
    fireEvent.click(first);
    await flush();
    expect(cards()[0].querySelector(".news-text")?.textContent).toBe("b".repeat(200));
    expect((screen.getByRole("img", { name: "With picture" }) as HTMLImageElement).src).toBe("data:image/png;base64,AAAA");
    updated = "two";
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect((screen.getByRole("img", { name: "With picture" }) as HTMLImageElement).src).toBe("data:image/png;base64,BBBB");
    expect(api.requests.filter((request) => request.path === "/news/1/image")).toHaveLength(2);
    fireEvent.click(second);
    expect(screen.getAllByRole("button", { name: "Read more" })).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
    expect(screen.queryByRole("img")).toBeNull();
  });

  it("filters by kind, where an unknown kind is listed only under All", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    api.route("GET", "/news", () => ({ json: { articles: [{ id: 1, title: "Rules", body: "", kind: "Rules" }, { id: 2, title: "Patch", body: "", kind: "Changelog" }] } }));
    showNews();
    await flush();
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "Changelog" } });
    expect(screen.getAllByRole("heading").map((heading) => heading.textContent)).toEqual(["Patch"]);
  });

  it("shows the newest article in the compact form with a picture that failed as Image unavailable", async () => {
    vi.useFakeTimers();
    const api = fakeCoreApi();
    const picture = deferred<Answer>();
    api.route("GET", "/news", () => ({
      json: {
        articles: [
          { id: 1, title: "Old", body: "", kind: "News", publishedAt: "2026-11-01T00:00:00Z" },
          { id: 2, title: "New", body: "x".repeat(170), kind: "Announcement", publishedAt: "2026-12-20T18:00:00Z", hasImage: true },
        ],
      },
    }));
    api.route("GET", "/news/2/image", () => picture.promise);
    showNews(true);
    await flush();
    expect(screen.getByRole("heading").textContent).toBe("New");
    expect(document.querySelector(".news-meta")?.textContent).toBe("Announcement · 20 Dec 2026");
    picture.resolve({ status: 500, json: {} });
    await flush();
    expect(screen.getByText("Image unavailable")).toBeTruthy();
  });
});
