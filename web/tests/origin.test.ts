import { describe, expect, it } from "vitest";
import { contentSecurityPolicy, parseCoreApiOrigin } from "../build/coreApiOrigin";

const FAILURE = "BRIVEL_CORE_API_ORIGIN must be an HTTPS origin or a loopback HTTP origin";

describe("Core API origin", () => {
  it.each([
    ["https://core.example.net", "https://core.example.net/api/v1", "wss://core.example.net/ws"],
    ["https://core.example.net/", "https://core.example.net/api/v1", "wss://core.example.net/ws"],
    ["https://core.example.net:8443", "https://core.example.net:8443/api/v1", "wss://core.example.net:8443/ws"],
    ["http://127.0.0.1:47800", "http://127.0.0.1:47800/api/v1", "ws://127.0.0.1:47800/ws"],
    ["http://localhost:3000/", "http://localhost:3000/api/v1", "ws://localhost:3000/ws"],
    ["http://[::1]:9000", "http://[::1]:9000/api/v1", "ws://[::1]:9000/ws"],
  ])("accepts %s", (origin, restBase, webSocketAddress) => {
    expect(parseCoreApiOrigin(origin)).toMatchObject({ restBase, webSocketAddress });
  });

  it.each([
    ["plain http on a public host", "http://core.example.net"],
    ["http on a host that only looks local", "http://127.0.0.2:8080"],
    ["a path", "https://core.example.net/api"],
    ["a query", "https://core.example.net/?x=1"],
    ["an empty query", "https://core.example.net/?"],
    ["a fragment", "https://core.example.net/#top"],
    ["a user name", "https://user@core.example.net"],
    ["a user name and password", "https://user:secret@core.example.net"],
    ["another scheme", "ftp://core.example.net"],
    ["no URL at all", "core.example.net"],
    ["an empty text", ""],
    ["a dot path that the URL parser drops", "https://core.example.net/."],
    ["an encoded dot path", "https://core.example.net/%2e"],
    ["two slashes", "https://core.example.net//"],
    ["a loopback name in capitals", "http://LOCALHOST:3000"],
    ["a short form of the loopback address", "http://127.1"],
    ["a padded loopback address", "http://127.000.000.001"],
    ["a scheme in capitals", "HTTPS://core.example.net"],
    ["an empty port", "https://core.example.net:"],
    ["a tab that the URL parser drops", "https://core.exa\tmple.net"],
    ["a backslash", "https://core.example.net\\"],
  ])("refuses %s", (_, origin) => {
    expect(() => parseCoreApiOrigin(origin)).toThrow(FAILURE);
  });

  it("limits connections in the content security policy to the page itself, the Core API and https hosts", () => {
    const policy = contentSecurityPolicy(parseCoreApiOrigin("https://core.example.net"));
    expect(policy).toContain("connect-src 'self' https://core.example.net wss://core.example.net/ws https:;");
    expect(policy).toContain("script-src 'self';");
    expect(policy).toContain("img-src 'self' https: data: blob:;");
    expect(policy).not.toMatch(/connect-src[^;]*(\*|http:|wss:;|ws:;)/);
  });
});
