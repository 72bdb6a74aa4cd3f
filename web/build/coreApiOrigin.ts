// The Core API origin is fixed when the page is built. The same rules run again in the page at load.
export const CORE_API_ORIGIN_SETTING = "BRIVEL_CORE_API_ORIGIN";
export const DEVELOPMENT_CORE_API_ORIGIN = "http://127.0.0.1:47800";

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

export interface CoreApiAddresses {
  origin: string;
  restBase: string;
  webSocketAddress: string;
}

export function originFailure(): Error {
  return new Error(`${CORE_API_ORIGIN_SETTING} must be an HTTPS origin or a loopback HTTP origin`);
}

// The text as written: scheme, authority and an optional single "/", nothing else. The URL parser would
// normalise "https://host/." or "http://LOCALHOST" into an accepted form, so the rules read the text itself.
const WRITTEN = /^(https?):\/\/([^/?#@\\\s]+)\/?$/;
const AUTHORITY = /^(\[[^\]]*\]|[^:[\]]+)(?::(\d{1,5}))?$/;

// Accepts "https://host[:port][/]" or "http://<loopback>[:port][/]" and nothing else.
export function parseCoreApiOrigin(text: string): CoreApiAddresses {
  const written = WRITTEN.exec(text);
  const authority = written ? AUTHORITY.exec(written[2]) : null;
  if (!written || !authority) throw originFailure();
  const secure = written[1] === "https";
  if (!secure && !LOOPBACK_HOSTS.has(authority[1])) throw originFailure();
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw originFailure();
  }
  return {
    origin: url.origin,
    restBase: `${url.origin}/api/v1`,
    webSocketAddress: `${secure ? "wss:" : "ws:"}//${url.host}/ws`,
  };
}

// Content security policy: scripts and styles from the page itself; connections to the Core API, to the page's
// own origin and to https hosts, where the server form re-reads a picture that a server record names. The
// desktop shell's command bridge is no connection: its calls travel as script messages.
export function contentSecurityPolicy(addresses: CoreApiAddresses): string {
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' https: data: blob:",
    `connect-src 'self' ${addresses.origin} ${addresses.webSocketAddress} https:`,
    "font-src 'self'",
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'none'",
  ].join("; ");
}
