#pragma once
#include <string>
#include <string_view>

namespace platform {
// The page's origin under the application scheme.
inline constexpr std::string_view app_origin = "brivel://localhost";

// Whether an address lies on the page's origin (brivel://localhost/…).
bool is_page_address(std::string_view address);
// The script-message channel the bridge sends calls on (window.webkit.messageHandlers.brivel).
inline constexpr const char* call_channel = "brivel";

// Injected at document start into the page's top frame only: defines window.__BRIVEL_DESKTOP__ and
// window.__BRIVEL_INTERNALS__.invoke(name, args), which sends [name, JSON arguments, key] as a script message to
// the shell and resolves with the decoded JSON (or a Uint8Array for binary answers) or rejects with the
// message string unchanged. WebKit opens the channel to every frame; `key` (letters and digits, kept inside the
// script) is what tells the top frame's bridge from a frame calling the channel itself.
std::string bridge_script(std::string_view key);
// Injected likewise: link interception of the opener (targets "_blank", Ctrl or Shift held; http, https,
// mailto and tel handed to plugin:opener|open_url; Cmd and Alt left to the page).
std::string_view link_interception_script();
}  // namespace platform
