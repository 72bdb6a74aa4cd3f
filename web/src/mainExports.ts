// What the main module hands to the lazily loaded page modules, so the whole page shares one instance of each.
export { HubTokenContext, useHubToken } from "./auth/contexts";
export { LanguageContext, useLanguage, type LanguageOperations } from "./i18n/LanguageState";
export { restBase, webSocketAddress } from "./config";
export { AvatarStoreContext, useAvatarStore, type AvatarHold } from "./player/avatarStore";
export { failureText } from "./native/bridge";
export { safeLinkUrl, safePictureUrl } from "./safeUrl";
export { PICTURE_LIMIT_BYTES, PICTURE_TYPES, readDataUrl } from "./fileData";
export { usePolledState } from "./sameData";
export { usePoll, type PollLife } from "./polling";
