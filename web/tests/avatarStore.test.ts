import { beforeEach, describe, expect, it } from "vitest";
import { createAvatarStore } from "../src/player/avatarStore";
import { deferred, TOKEN_A, TOKEN_B } from "./fakes";

/** A store over a fake loader whose answers the test gives by hand, in request order. */
function storeWorld() {
  const requests: { token: string; avatarId: string; signal: AbortSignal; answer(url: string | null): void }[] = [];
  const store = createAvatarStore((token, avatarId, signal) => {
    const answer = deferred<string | null>();
    requests.push({ token, avatarId, signal, answer: answer.resolve });
    return answer.promise;
  });
  return { store, requests };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
let revoked: string[] = [];

beforeEach(() => {
  revoked = [];
  Object.assign(URL, { revokeObjectURL: (url: string) => void revoked.push(url) });
});

describe("avatar store", () => {
  it("gives two holders of one picture one request and the same URL, and revokes it once when the last lets go", async () => {
    const { store, requests } = storeWorld();
    const header = store.hold(TOKEN_A, "me");
    const chat = store.hold(TOKEN_A, "me");
    expect(requests).toHaveLength(1);
    requests[0].answer("blob:me");
    expect(await Promise.all([header.picture, chat.picture])).toEqual(["blob:me", "blob:me"]);
    const later = store.hold(TOKEN_A, "me");
    expect(await later.picture).toBe("blob:me");
    expect(requests).toHaveLength(1);
    header.release();
    later.release();
    expect(revoked).toEqual([]);
    chat.release();
    chat.release();
    expect(revoked).toEqual(["blob:me"]);
  });

  it.each([
    ["another avatar id", TOKEN_A, "other"],
    ["another hub token", TOKEN_B, "me"],
  ])("keeps %s apart", async (_case, token, avatarId) => {
    const { store, requests } = storeWorld();
    store.hold(TOKEN_A, "me");
    store.hold(token, avatarId);
    expect(requests.map((request) => [request.token, request.avatarId])).toEqual([
      [TOKEN_A, "me"],
      [token, avatarId],
    ]);
  });

  it.each([
    ["fails", null, []],
    ["arrives anyway", "blob:late", ["blob:late"]],
  ])("aborts a load in flight when its last holder lets go; a picture that then %s is not kept", async (_case, late, revokedLate) => {
    const { store, requests } = storeWorld();
    const first = store.hold(TOKEN_A, "me");
    const second = store.hold(TOKEN_A, "me");
    first.release();
    expect(requests[0].signal.aborted).toBe(false);
    second.release();
    expect(requests[0].signal.aborted).toBe(true);
    requests[0].answer(late);
    expect(await Promise.all([first.picture, second.picture])).toEqual([null, null]);
    expect(revoked).toEqual(revokedLate);
    const again = store.hold(TOKEN_A, "me");
    expect(requests).toHaveLength(2);
    expect(requests[1].signal.aborted).toBe(false);
    requests[1].answer("blob:again");
    expect(await again.picture).toBe("blob:again");
  });

  it("gives a released holder nothing while the others still get the picture", async () => {
    const { store, requests } = storeWorld();
    const gone = store.hold(TOKEN_A, "me");
    const stays = store.hold(TOKEN_A, "me");
    gone.release();
    requests[0].answer("blob:me");
    expect(await Promise.all([gone.picture, stays.picture])).toEqual([null, "blob:me"]);
    expect(revoked).toEqual([]);
  });

  it("asks again on the next hold after a load gave nothing, even while the failed one is still held", async () => {
    const { store, requests } = storeWorld();
    const failed = store.hold(TOKEN_A, "me");
    requests[0].answer(null);
    expect(await failed.picture).toBeNull();
    const retry = store.hold(TOKEN_A, "me");
    expect(requests).toHaveLength(2);
    requests[1].answer("blob:me");
    expect(await retry.picture).toBe("blob:me");
    failed.release();
    await settle();
    expect(revoked).toEqual([]);
    retry.release();
    expect(revoked).toEqual(["blob:me"]);
  });

  it("treats a loader that throws as no picture and asks again next time", async () => {
    let calls = 0;
    const store = createAvatarStore(async () => {
      calls++;
      throw new Error("offline");
    });
    expect(await store.hold(TOKEN_A, "me").picture).toBeNull();
    await store.hold(TOKEN_A, "me").picture;
    expect(calls).toBe(2);
  });
});
