// The hub-token and self-update commands as the fake shell answers them, from a native state that outlives
// reloads: `storedToken` and `updateOffer`. A handler returns the command's value or throws its message string.
const tokenPattern = /^[0-9a-f]{64}$/;

export function hubShellHandlers(native) {
  return {
    load_hub_session: () => (native.storedToken && tokenPattern.test(native.storedToken) ? native.storedToken : null),
    save_hub_session: ({ token = null }) => {
      // a missing or null token removes what is stored
      if (token !== null && !tokenPattern.test(token)) throw "Invalid Hub session.";
      native.storedToken = token;
      return null;
    },
    forget_hub_session: ({ token }) => {
      if (!tokenPattern.test(token)) throw "Invalid Hub session.";
      if (native.storedToken === token) native.storedToken = null;
      return null;
    },
    check_hub_update: () => native.updateOffer,
    install_hub_update: () => new Promise(() => {}),
  };
}
