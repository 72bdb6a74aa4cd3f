import { parseCoreApiOrigin } from "../build/coreApiOrigin";

declare const __BRIVEL_CORE_API_ORIGIN__: string;
declare const __BRIVEL_HUB_VERSION__: string;
declare const __BRIVEL_GAME_SERVER__: string;
declare const __BRIVEL_OSTRALE_GAME_VERSION__: string;
declare const __BRIVEL_OSTRALE_FABRIC_LOADER__: string;

/** The hub's version, fixed by the build from the same source as the application configuration's version. */
export const hubVersion = __BRIVEL_HUB_VERSION__;

/** Validated once when the main script loads; an invalid origin stops the page before anything renders. */
const addresses = parseCoreApiOrigin(__BRIVEL_CORE_API_ORIGIN__);

export const coreApiOrigin = addresses.origin;
export const restBase = addresses.restBase;
export const webSocketAddress = addresses.webSocketAddress;

/** The community game server's address, the same build setting the native side has. */
export const defaultGameServer = __BRIVEL_GAME_SERVER__;

/** The game version and Fabric loader of the Ostrale edition, declared once with the native side's. */
export const ostraleGameVersion = __BRIVEL_OSTRALE_GAME_VERSION__;
export const ostraleFabricLoader = __BRIVEL_OSTRALE_FABRIC_LOADER__;
