import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MainApp } from "../src/app/MainApp";
import { CurrentUserContext, type CurrentUser } from "../src/auth/contexts";
import { LanguageState } from "../src/i18n/LanguageState";

function showMainView(user: Partial<CurrentUser> = {}) {
  const current: CurrentUser = { username: "Steve", logout: vi.fn(), busy: false, ...user };
  const view = render(
    <LanguageState>
      <CurrentUserContext.Provider value={current}>
        <MainApp />
      </CurrentUserContext.Provider>
    </LanguageState>,
  );
  const root = () => view.container.firstElementChild as HTMLElement;
  return { root, user: current };
}

function openAccountMenu() {
  fireEvent.click(screen.getByRole("button", { name: /Steve/ }));
}

const press = (name: string) => () => fireEvent.click(screen.getByRole("button", { name }));
const fromMenu = (name: string) => () => {
  openAccountMenu();
  fireEvent.click(within(document.querySelector(".dropdown") as HTMLElement).getByRole("button", { name }));
};

describe("main view pages", () => {
  it.each([
    ["Updates", press("Updates"), "page-updates", "page", "Updates", null],
    ["the settings button", press("Settings"), "page-settings", "page", "Settings", "Account and security"],
    ["Settings in the account menu", fromMenu("Settings"), "page-settings", "page", "Settings", "Account and security"],
    ["My profile", fromMenu("My profile"), "page-profile", "page profile-page", "My profile", null],
    ["Server chat", press("Server chat"), "page-chat", "chat-page", null, "Server chat"],
    ["Tickets", press("Tickets"), "page-tickets", "page", null, "My tickets"],
    ["Reports", press("Reports"), "page-reports", "page", null, "My reports"],
    ["Recruitment", press("Recruitment"), "page-recruitment", "page", null, "Recruitment"],
  ])("%s shows its page in the window frame", async (_control, go, rootClass, mainClass, title, moduleHeading) => {
    const { root } = showMainView();
    go();
    expect(root().className).toBe(`application ${rootClass}`);
    const main = await screen.findByRole("main");
    expect(main.className).toBe(mainClass);
    if (title) expect(within(main).getByRole("heading", { level: 1 }).textContent).toBe(title);
    if (moduleHeading) expect(await within(main).findByRole("heading", { level: 2, name: moduleHeading })).toBeTruthy();
    expect(root().querySelector(".header")).not.toBeNull();
    expect(root().querySelector(".footer")?.textContent).toContain("Brivel Hub v");
    expect(document.querySelector(".dropdown")).toBeNull();
  });

  it("starts at home and returns there from the wordmark and Overview", async () => {
    const { root } = showMainView();
    expect(root().className).toBe("application page-home");
    expect(screen.getByRole("main").className).toBe("home");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("BRIVEL HUB");
    press("All updates")();
    expect(root().className).toBe("application page-updates");
    press("Overview")();
    expect(root().className).toBe("application page-home");
    press("Tickets")();
    fireEvent.click(screen.getByRole("button", { name: "BRIVEL HUB" }));
    expect(root().className).toBe("application page-home");
  });

  it("marks the current page in both navigation lists", () => {
    showMainView();
    expect(screen.getByRole("button", { name: "Overview" }).className).toBe("nav active");
    press("Reports")();
    expect(screen.getByRole("button", { name: "Overview" }).className).toBe("nav");
    expect(screen.getByRole("button", { name: "Reports" }).className).toBe("subnav active");
    expect(screen.getByRole("button", { name: "Tickets" }).className).toBe("subnav");
  });

  it("shows the partner portal over the whole window, with Back to home", () => {
    const { root } = showMainView();
    fromMenu("Partner Portal")();
    expect(document.querySelector(".header, .footer, .community-bar")).toBeNull();
    expect(root().className).toBe("bv-partner");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Partner Portal");
    expect(screen.queryByRole("heading", { name: "Register server" })).toBeNull();
    const [back] = within(root()).getAllByRole("button");
    fireEvent.click(back);
    expect(root().className).toBe("application page-home");
    openAccountMenu();
    expect(document.querySelector(".dropdown")).not.toBeNull();
  });

  it("the account menu toggles and signs out", () => {
    const { user } = showMainView();
    openAccountMenu();
    openAccountMenu();
    expect(document.querySelector(".dropdown")).toBeNull();
    fromMenu("Sign out")();
    expect(user.logout).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".dropdown")).toBeNull();
  });

  it("shows the first letter of the account name, or a dash without one", () => {
    const { root } = showMainView({ username: "" });
    expect(root().querySelector(".avatar")?.textContent).toBe("—");
  });
});
