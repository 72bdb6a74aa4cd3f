import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { App, startViewFor } from "../../src/app/App";
import { CurrentUserContext, HubTokenContext, type CurrentUser } from "../../src/auth/contexts";
import { PartnerPortal } from "../../src/portal/PartnerPortal";
import { deferred, fakeCoreApi, fakeNative, TOKEN_A, type FakeCoreApi } from "../fakes";

vi.mock("../../src/portal/imagePipeline", () => ({
  loadImage: vi.fn(async () => ({ image: { naturalWidth: 1000, naturalHeight: 1000, src: "blob:picture" }, url: "blob:picture" })),
  renderImage: vi.fn(async () => "data:image/png;base64,iVBORw0KGgo="),
}));

const SERVER = {
  slug: "copper-valley",
  name: "Copper Valley",
  shortDescription: "Create towns",
  host: "play.copper.test",
  port: 25570,
  kind: "modded",
  state: "draft",
  verifiedAt: null,
  verificationToken: "tok123",
  official: false,
  logo: null,
  artwork: null,
  background: null,
};

const STATISTICS = { total: 15, last24h: 1, last7d: 5, last30d: 15, position: null, history: [{ day: "2026-12-01", votes: 10 }, { day: "2026-12-02", votes: 5 }, { day: "2026-12-03", votes: 0 }] };

let api: FakeCoreApi;
const user: CurrentUser = { username: "Ada", logout: vi.fn(), busy: false };

function partnerApi(servers: object[] = [SERVER], releases: unknown[] = []) {
  api.route("GET", "/brivel/partner/servers", () => ({ json: { servers, invitations: [] } }));
  for (const server of servers as { slug: string }[]) {
    api.route("GET", `/brivel/partner/servers/${server.slug}/statistics`, () => ({ json: STATISTICS }));
    api.route("GET", `/brivel/partner/servers/${server.slug}/releases`, () => ({ json: { releases } }));
    api.route("GET", `/brivel/partner/servers/${server.slug}/team`, () => ({ json: { members: [] } }));
  }
}

function open(props: { admin?: boolean; register?: boolean; onBack?: () => void } = {}) {
  return render(
    <HubTokenContext.Provider value={TOKEN_A}>
      <CurrentUserContext.Provider value={user}>
        <PartnerPortal admin={props.admin ?? false} register={props.register ?? false} onBack={props.onBack} />
      </CurrentUserContext.Provider>
    </HubTokenContext.Provider>,
  );
}

const sent = (method: string, path: string) => api.requests.filter((request) => request.method === method && request.path === path);
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

async function selectServer(name = "Copper Valley · draft") {
  fireEvent.click(await screen.findByRole("button", { name }));
  await screen.findByText("Total votes");
}

beforeEach(() => {
  api = fakeCoreApi();
  Object.defineProperty(URL, "revokeObjectURL", { value: vi.fn(), configurable: true });
  HTMLDialogElement.prototype.showModal = function showModal(this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.close = function close(this: HTMLDialogElement) {
    this.removeAttribute("open");
  };
});

describe("opening", () => {
  it("starts a registration at step 1 of 6, without Back and with Sign out", async () => {
    partnerApi([]);
    open({ register: true });
    expect(await screen.findByText("1 / 6")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Brivel Partner Portal" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(user.logout).toHaveBeenCalled();
  });

  it("offers Back and no Sign out when opened from the main view", async () => {
    partnerApi([]);
    const back = vi.fn();
    open({ onBack: back });
    fireEvent.click(await screen.findByRole("button", { name: "Back" }));
    expect(back).toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Sign out" })).toBeNull();
  });

  it("opens the administration without the wizard and shows only the Core API's refusal", async () => {
    api.route("GET", "/brivel/admin", () => ({ status: 403, json: { error: "Administrator access required" } }));
    open({ admin: true, register: true });
    expect((await screen.findByRole("alert")).textContent).toBe("Error: Administrator access required");
    expect(screen.getByRole("heading", { name: "Brivel Platform Admin" })).toBeTruthy();
    expect(screen.queryByText("1 / 6")).toBeNull();
    expect(screen.queryByText("Server registry")).toBeNull();
    expect(sent("GET", "/brivel/partner/servers")).toHaveLength(0);
  });
});

describe("opened from the page address", () => {
  it("shows a failure to draw in the window instead of leaving it blank", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const native = fakeNative();
    native.handle("load_hub_session", () => TOKEN_A);
    api.route("GET", "/auth/me", () => ({ json: { username: "Ada", email: "ada@example.net", rank: "PLAYER" } }));
    partnerApi([{ ...SERVER, name: { text: "not a text" } }]);
    const view = render(<App view={startViewFor("?portal=partner")} />);
    expect((await screen.findByRole("alert")).textContent).toMatch(/^Error: Objects are not valid as a React child/);
    expect(view.container.textContent).not.toBe("");
  });
});

describe("registration", () => {
  it("walks a vanilla server 1, 2, 4 and back to 2, saves the draft and opens its ownership proof", async () => {
    const created = { ...SERVER, slug: "amber-hills", name: "Amber Hills", kind: "vanilla", host: "amber.test" };
    let list: object[] = [];
    api.route("GET", "/brivel/partner/servers", () => ({ json: { servers: list, invitations: [] } }));
    api.route("POST", "/brivel/partner/servers", () => {
      list = [created];
      return { json: { server: created } };
    });
    partnerApi([created]);
    api.route("GET", "/brivel/partner/servers", () => ({ json: { servers: list, invitations: [] } }));
    open({ register: true });
    await screen.findByText("1 / 6");
    type("Server name", "Amber Hills");
    type("Server slug", "amber-hills");
    type("Keywords", "pvp,  towns ,, ");
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(screen.getByText("2 / 6")).toBeTruthy();
    type("IP address or domain", "amber.test");
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(screen.getByText("4 / 6")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByText("2 / 6")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    type("Website URL", "https://amber.test");
    fireEvent.click(screen.getByRole("button", { name: "Save draft" }));
    expect(await screen.findByText("brivel=tok123")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Draft created");
    expect(screen.getByRole("button", { name: "Verify ownership" }).getAttribute("aria-pressed")).toBe("true");
    expect(sent("POST", "/brivel/partner/servers")[0].body).toMatchObject({
      name: "Amber Hills",
      slug: "amber-hills",
      keywords: ["pvp", "towns"],
      host: "amber.test",
      port: 25565,
      kind: "vanilla",
      loader: null,
      links: { website: "https://amber.test" },
      category: "Survival",
    });
  });

  it("fails the browser's range check on an emptied port", async () => {
    partnerApi([]);
    open({ register: true });
    await screen.findByText("1 / 6");
    type("Server name", "A");
    type("Server slug", "aa");
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    const port = screen.getByLabelText("Port") as HTMLInputElement;
    fireEvent.change(port, { target: { value: "" } });
    expect(port.validity.valid).toBe(false);
  });
});

describe("server pages", () => {
  it("draws the vote history scaled to its largest value and shows a missing position as —", async () => {
    partnerApi();
    open();
    await selectServer();
    const bars = [...screen.getByRole("img", { name: "Vote history" }).querySelectorAll("span")];
    expect(bars.map((bar) => [bar.title, bar.style.height])).toEqual([
      ["2026-12-01 · 10", "100%"],
      ["2026-12-02 · 5", "50%"],
      ["2026-12-03 · 0", "3%"],
    ]);
    expect(screen.getByText("Catalog position").nextElementSibling?.textContent).toBe("—");
  });

  it("drops unsaved edits on a tab change and saves the whole record", async () => {
    partnerApi();
    api.route("PUT", "/brivel/partner/servers/copper-valley", () => ({ json: { ok: true } }));
    open();
    await selectServer();
    fireEvent.click(screen.getByRole("button", { name: "Server settings" }));
    type("IP address or domain", "changed.test");
    fireEvent.click(screen.getByRole("button", { name: "Links" }));
    fireEvent.click(screen.getByRole("button", { name: "Server settings" }));
    expect((screen.getByLabelText("IP address or domain") as HTMLInputElement).value).toBe("play.copper.test");
    expect((screen.getByLabelText("Server slug") as HTMLInputElement).disabled).toBe(true);
    type("Short description", "New words");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Saved");
    expect(sent("PUT", "/brivel/partner/servers/copper-valley")[0].body).toMatchObject({ ...SERVER, shortDescription: "New words", category: "Survival", ramMb: 4096 });
  });

  it("runs one action at a time", async () => {
    partnerApi();
    let answer: (() => void) | undefined;
    api.route("POST", "/brivel/partner/servers/copper-valley/verify", () => new Promise((resolve) => (answer = () => resolve({ json: { ok: true } }))));
    open();
    await selectServer();
    fireEvent.click(screen.getByRole("button", { name: "Verify ownership" }));
    const verify = screen.getByRole("button", { name: "Verify" });
    fireEvent.click(verify);
    fireEvent.click(verify);
    expect((verify as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(answer).toBeDefined());
    answer?.();
    expect(await screen.findByText("Ownership verified")).toBeTruthy();
    expect(sent("POST", "/brivel/partner/servers/copper-valley/verify")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Review & publish" }).getAttribute("aria-pressed")).toBe("true");
  });

  describe("an action that ends after another server was selected", () => {
    const OTHER = { ...SERVER, slug: "amber-hills", name: "Amber Hills", verificationToken: "tok456" };

    function twoServers(action: string) {
      partnerApi([SERVER, OTHER], [{ id: "copper-release", version: "0.9", state: "draft", securityState: "pending" }]);
      const otherStatistics = deferred<{ json: unknown }>();
      api.route("GET", "/brivel/partner/servers/amber-hills/statistics", () => otherStatistics.promise);
      api.route("GET", "/brivel/partner/servers/amber-hills/releases", () => ({ json: { releases: [{ id: "amber-release", version: "2.0", state: "draft", securityState: "pending" }] } }));
      const held = deferred<{ json: unknown }>();
      api.route("POST", `/brivel/partner/servers/copper-valley/${action}`, () => held.promise);
      return { held, otherStatistics };
    }

    it.each([
      ["publish", "Review & publish", "Publish server"],
      ["verify", "Verify ownership", "Verify"],
    ])("%s leaves the newly selected server's page as it was", async (action, tab, button) => {
      const { held, otherStatistics } = twoServers(action);
      open();
      await selectServer();
      fireEvent.click(screen.getByRole("button", { name: tab }));
      fireEvent.click(screen.getByRole("button", { name: button }));
      await waitFor(() => expect(sent("POST", `/brivel/partner/servers/copper-valley/${action}`)).toHaveLength(1));
      // The second server's own details are still loading when the action ends.
      fireEvent.click(screen.getByRole("button", { name: "Amber Hills · draft" }));
      await act(async () => held.resolve({ json: { ok: true } }));
      await waitFor(() => expect(screen.getByRole("button", { name: "Refresh" }).hasAttribute("disabled")).toBe(false));
      await act(async () => otherStatistics.resolve({ json: { ...STATISTICS, total: 7 } }));
      await screen.findByText("Total votes");

      expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Amber Hills");
      expect(screen.getByRole("button", { name: "Overview" }).getAttribute("aria-pressed")).toBe("true");
      expect(screen.getByText("Total votes").nextElementSibling?.textContent).toBe("7");
      expect(screen.queryByRole("status")).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "Updates" }));
      expect(screen.getByText("2.0 · draft · pending")).toBeTruthy();
      expect(screen.queryByText("0.9 · draft · pending")).toBeNull();
    });
  });

  it("shows the server pages with the list elements that are objects and drops the rest", async () => {
    partnerApi([SERVER], [null, 7, { id: "r1", version: "0.9", state: "draft", securityState: "pending" }]);
    api.route("GET", "/brivel/partner/servers", () => ({ json: { servers: [null, "copper-valley", SERVER], invitations: [null] } }));
    api.route("GET", "/brivel/partner/servers/copper-valley/statistics", () => ({ json: { ...STATISTICS, history: [null, { day: "2026-12-01", votes: 4 }] } }));
    open();
    await selectServer();
    expect(screen.getByRole("img", { name: "Vote history" }).querySelectorAll("span")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Updates" }));
    expect(screen.getAllByRole("listitem").map((row) => row.querySelector("strong")?.textContent)).toEqual(["0.9 · draft · pending"]);
  });

  it("sends no release whose manifest text is not JSON", async () => {
    partnerApi();
    open();
    await selectServer();
    fireEvent.click(screen.getByRole("button", { name: "Updates" }));
    type("Version", "1.0.0");
    type("Release name", "First");
    type("Manifest JSON", "{ files: [");
    fireEvent.click(screen.getByRole("button", { name: "Create new release" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/^SyntaxError: /);
    expect(sent("POST", "/brivel/partner/servers/copper-valley/releases")).toHaveLength(0);
  });

  it("imports a Modrinth version into the release draft and offers actions per release state", async () => {
    partnerApi([SERVER], [
      { id: "r1", version: "0.9", state: "archived", securityState: "approved" },
      { id: "r 2", version: "1.0", state: "draft", securityState: "pending" },
    ]);
    api.route("POST", "/brivel/partner/servers/copper-valley/modrinth", (request) =>
      (request.body as { versionId?: string }).versionId
        ? { json: { name: "Pack", version: "1.2.0", files: [{ path: "mods/a.jar" }] } }
        : { json: { versions: [{ id: "v1", name: "<b>Pack</b>", version: "1.2.0" }] } },
    );
    api.route("POST", "/brivel/partner/servers/copper-valley/releases/r1", () => ({ json: { ok: true } }));
    open();
    await selectServer();
    fireEvent.click(screen.getByRole("button", { name: "Updates" }));
    type("Modrinth project", "https://modrinth.com/modpack/pack");
    fireEvent.click(screen.getByRole("button", { name: "Load versions" }));
    const option = await screen.findByRole("option", { name: "<b>Pack</b> · 1.2.0" });
    expect(document.querySelector("b")).toBeNull();
    fireEvent.change(screen.getByLabelText("Production version"), { target: { value: (option as HTMLOptionElement).value } });
    fireEvent.click(screen.getByRole("button", { name: "Import selected version" }));
    await screen.findByText("Package imported");
    expect((screen.getByLabelText("Manifest JSON") as HTMLTextAreaElement).value).toBe('{\n  "files": [\n    {\n      "path": "mods/a.jar"\n    }\n  ]\n}');
    expect((screen.getByLabelText("Version") as HTMLInputElement).value).toBe("1.2.0");

    const rows = screen.getAllByRole("listitem");
    expect(rows.map((row) => within(row).getAllByRole("button").map((button) => button.textContent))).toEqual([
      ["Roll back", "Archive"],
      ["Testing", "Archive"],
    ]);
    fireEvent.click(within(rows[0]).getByRole("button", { name: "Roll back" }));
    await screen.findByText("Saved");
    expect(sent("POST", "/brivel/partner/servers/copper-valley/releases/r1")[0].body).toEqual({ action: "published" });
  });

  it("shows an official server no Modrinth row and no way to create a release", async () => {
    partnerApi([{ ...SERVER, official: true }]);
    open();
    await selectServer();
    fireEvent.click(screen.getByRole("button", { name: "Updates" }));
    expect(screen.queryByLabelText("Modrinth project")).toBeNull();
    expect((screen.getByRole("button", { name: "Create new release" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("image fields", () => {
  it("aborts an upload without an error when another tab opens, keeping the record and the counter", async () => {
    partnerApi();
    api.route("POST", "/brivel/partner/assets", () => null);
    api.route("PUT", "/brivel/partner/servers/copper-valley", () => ({ json: { ok: true } }));
    open();
    await selectServer();
    fireEvent.click(screen.getByRole("button", { name: "Appearance" }));
    const logo = screen.getByRole("region", { name: "Server logo" });
    const input = logo.querySelector('input[type="file"]') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(["png"], "logo.png", { type: "image/png" })] } });
    fireEvent.click(await screen.findByRole("button", { name: "Use crop" }));
    await waitFor(() => expect(sent("POST", "/brivel/partner/assets")).toHaveLength(1));
    expect((screen.getByRole("button", { name: "Save changes" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Links" }));
    const upload = sent("POST", "/brivel/partner/assets")[0];
    expect(upload.signal?.aborted).toBe(true);
    expect(upload.body).toEqual({ kind: "logo", image: "data:image/png;base64,iVBORw0KGgo=" });
    await act(async () => {});
    expect(screen.queryByRole("alert")).toBeNull();
    expect(document.querySelector(".bv-crop-dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Saved");
    expect(sent("PUT", "/brivel/partner/servers/copper-valley")[0].body).toMatchObject({ logo: null });
  });

  it("refuses another file type, opens the same file twice and times out after 45 s", async () => {
    partnerApi();
    open();
    await selectServer();
    fireEvent.click(screen.getByRole("button", { name: "Appearance" }));
    const card = screen.getByRole("region", { name: "Card image" });
    const input = card.querySelector('input[type="file"]') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(["gif"], "anim.gif", { type: "" })] } });
    expect((await within(card).findByRole("alert")).textContent).toBe("Use a PNG, JPEG or WebP image");

    const photo = new File(["jpeg"], "photo.jpg", { type: "image/jpeg" });
    for (let round = 0; round < 2; round += 1) {
      fireEvent.change(input, { target: { files: [photo] } });
      await screen.findByRole("button", { name: "Use crop" });
      fireEvent.click(within(document.querySelector(".bv-crop-footer") as HTMLElement).getByRole("button", { name: "Cancel" }));
      await waitFor(() => expect(document.querySelector(".bv-crop-dialog")).toBeNull());
    }

    vi.useFakeTimers();
    api.route("POST", "/brivel/partner/assets", () => null);
    fireEvent.change(input, { target: { files: [photo] } });
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "Use crop" }));
    await act(async () => {});
    expect(screen.getByRole("button", { name: "Uploading image…" })).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(45_000);
    });
    const dialog = document.querySelector(".bv-crop-dialog") as HTMLElement;
    expect(within(dialog).getByRole("alert").textContent).toBe("Image upload timed out. Try again.");
    expect(sent("POST", "/brivel/partner/assets").at(-1)?.signal?.aborted).toBe(true);
  });
});

describe("administration", () => {
  const overview = (ownerName: string | null) => ({
    stats: { servers: 2, owners: 1, votes: 96 },
    servers: [{ slug: "copper valley", name: "Copper Valley", state: "published", verifiedAt: "2026-11-30T10:00:00Z", ownerName }],
    releases: [{ id: "rel-1", slug: "copper valley", version: "0.9.0", securityState: "pending", manifest: { files: [] } }],
    reports: [
      { id: "rep-1", slug: "copper valley", reason: "Spam", state: "open" },
      { id: "rep-2", slug: "copper valley", reason: "Old", state: "resolved" },
    ],
    audit: [{ time: "2026-12-01T08:30:00Z", action: "server.publish", target: "copper valley" }],
  });

  it("sends the owner field only when typed into, keeps it across reloads and offers Resolve for open reports", async () => {
    let owner: string | null = null;
    api.route("GET", "/brivel/admin", () => ({ json: overview(owner) }));
    api.route("POST", "/brivel/admin/servers/copper%20valley", () => {
      owner = "Bram";
      return { json: { ok: true } };
    });
    open({ admin: true });
    await screen.findByText("Server registry");
    expect(screen.getByText("copper valley · published · Verified · Unassigned")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Assign" }));
    await screen.findByText("Saved");
    type("Owner username", "Bram");
    fireEvent.click(screen.getByRole("button", { name: "Assign" }));
    await screen.findByText("copper valley · published · Verified · Bram");
    type("Owner username", "");
    fireEvent.click(screen.getByRole("button", { name: "Assign" }));
    await waitFor(() => expect(sent("POST", "/brivel/admin/servers/copper%20valley")).toHaveLength(3));
    expect(sent("POST", "/brivel/admin/servers/copper%20valley").map((request) => request.body)).toEqual([
      { action: "owner" },
      { action: "owner", username: "Bram" },
      { action: "owner", username: "" },
    ]);
    expect(screen.getAllByRole("button", { name: "Resolve" })).toHaveLength(1);
    expect(screen.getByText("copper valley · Old · resolved").parentElement?.querySelector("button")).toBeNull();
    expect(screen.getByText(/· server\.publish · copper valley$/)).toBeTruthy();
  });

  it("shows the totals and the four headings for an empty overview", async () => {
    api.route("GET", "/brivel/admin", () => ({ json: { stats: { servers: 0, owners: 0, votes: 0 }, servers: [], releases: [], reports: [], audit: [] } }));
    open({ admin: true });
    for (const heading of ["Server registry", "Release review", "Reports", "Audit history"]) expect(await screen.findByRole("heading", { name: heading })).toBeTruthy();
    expect(screen.getAllByRole("heading", { name: "0" })).toHaveLength(3);
  });
});
