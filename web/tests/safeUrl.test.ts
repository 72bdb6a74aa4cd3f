import { describe, expect, it } from "vitest";
import { safeLinkUrl, safePictureUrl } from "../src/safeUrl";

describe("allowed schemes for addresses from the Core API", () => {
  it.each([
    ["https://discord.gg/kormeda", "https://discord.gg/kormeda", "https://discord.gg/kormeda"],
    ["HTTPS://Example.net/a b", "https://example.net/a%20b", "https://example.net/a%20b"],
    ["http://example.net/", null, null],
    ["javascript:alert(1)", null, null],
    ["JaVaScRiPt:alert(1)", null, null],
    ["data:text/html,<script>alert(1)</script>", null, null],
    ["data:image/svg+xml,<svg onload=alert(1)>", null, null],
    ["data:image/png;base64,iVBORw0KGgo=", null, "data:image/png;base64,iVBORw0KGgo="],
    ["data:image/jpeg;base64,/9j/4AAQ", null, "data:image/jpeg;base64,/9j/4AAQ"],
    ["file:///etc/passwd", null, null],
    ["//example.net/x", null, null],
    ["/relative/path", null, null],
    ["https://user:pass@example.net/", null, null],
    ["", null, null],
    [42, null, null],
  ])("%s → link %s, picture %s", (address, link, picture) => {
    expect(safeLinkUrl(address)).toBe(link);
    expect(safePictureUrl(address)).toBe(picture);
  });
});
