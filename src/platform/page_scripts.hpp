#pragma once
#include <string>
#include <string_view>

namespace platform {
// The URL path prefix under which page calls travel to the shell.
inline constexpr std::string_view invoke_path = "/__brivel_ipc__/";
// The page's origin under the application scheme.
inline constexpr std::string_view app_origin = "brivel://localhost";

// Whether an address lies on the page's origin (brivel://localhost/…).
bool is_page_address(std::string_view address);
// Whether a call posted under invoke_path comes from the page, judged by what the browser sets and a page
// cannot forge: the Origin header when present (cross-origin calls), else the referrer, which a page can only
// set to an address of its own origin; and the view must still show the page. A call with neither is refused.
bool is_local_page_call(std::string_view origin, std::string_view referrer, std::string_view shown_address);

// A URL path part with each valid %XX escape turned into its byte; a "%" that starts no valid escape stays
// as written and sets `broken`.
std::string percent_decode(std::string_view text, bool& broken);
// The command name of a call posted under invoke_path, as the page sent it: the escapes the bridge made are
// decoded, whatever else the path holds is kept as written.
std::string call_name(std::string_view escaped);

// Injected at document start into the page's top frame: defines window.__BRIVEL_DESKTOP__ and
// window.__BRIVEL_INTERNALS__.invoke(name, args), which posts the call under invoke_path and resolves with
// the decoded JSON (or a Uint8Array for binary answers) or rejects with the message string unchanged.
std::string_view bridge_script();
// Injected likewise: link interception of the opener (targets "_blank", Ctrl or Shift held; http, https,
// mailto and tel handed to plugin:opener|open_url; Cmd and Alt left to the page).
std::string_view link_interception_script();
}  // namespace platform
