// The Core API origin is fixed when the page is built. The same rules run again in the page at load.
export const CORE_API_ORIGIN_SETTING = "BRIVEL_CORE_API_ORIGIN";
export const DEVELOPMENT_CORE_API_ORIGIN = "http://127.0.0.1:47800";

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

export interface CoreApiAddresses {
  origin: string;
  restBase: string;
  webSocketAddress: string;
}

function authorityOf(text: string): string {
  const afterScheme = text.slice(text.indexOf("//") + 2);
  return afterScheme.split(/[/?#]/, 1)[0] ?? "";
}

export function originFailure(): Error {
  return new Error(`${CORE_API_ORIGIN_SETTING} must be an HTTPS origin or a loopback HTTP origin`);
}

// Accepts "https://host[:port][/]" or "http://<loopback>[:port][/]" and nothing else.
export function parseCoreApiOrigin(text: string): CoreApiAddresses {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw originFailure();
  }
  const secure = url.protocol === "https:";
  const loopback = url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname);
  const bare =
    url.username === "" &&
    url.password === "" &&
    !authorityOf(text).includes("@") &&
    url.pathname === "/" &&
    url.search === "" &&
    url.hash === "" &&
    !text.includes("?") &&
    !text.includes("#");
  if (!(secure || loopback) || !bare) throw originFailure();
  return {
    origin: url.origin,
    restBase: `${url.origin}/api/v1`,
    webSocketAddress: `${secure ? "wss:" : "ws:"}//${url.host}/ws`,
  };
}

// Content security policy: scripts and styles from the page itself; connections to the Core API, to the page's
// own origin (the desktop shell's command bridge posts its calls there) and to https hosts, where the server
// form re-reads a picture that a server record names.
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
