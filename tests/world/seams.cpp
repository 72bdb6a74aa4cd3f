/*
 * Binds the setters of the installer, the HTTP client and the clock to guards: scoped_set calls
 * the setter at once, keeps its answer and hands that to the same setter when the Restore ends.
 * The tool table and the environment have no such setter and are put back by assignment and by
 * setenv or unsetenv. Guards on one seam must end in the reverse order of their creation, or an
 * older value is left behind.
 */
#include "world/seams.hpp"

#include <cstdlib>

#include "installer/brivel/launch_answer.hpp"
#include "installer/fetch/net.hpp"
#include "installer/install/java.hpp"
#include "installer/launch/game_credentials.hpp"
#include "installer/mods/mod_pack.hpp"
#include "support/clock.hpp"
#include "support/http.hpp"

namespace test {
Restore scoped_pins(installer::Pins pins) { return scoped_set(&installer::testing::set_pins, std::move(pins)); }
Restore scoped_mod_pins(installer::ModPins pins) {
  return scoped_set(&installer::testing::set_mod_pins, std::optional(std::move(pins)));
}
Restore scoped_core_api_origin(std::optional<std::string> origin) {
  return scoped_set(&installer::testing::set_core_api_origin, std::move(origin));
}
Restore scoped_game_server(std::optional<std::string> address) {
  return scoped_set(&installer::testing::set_game_server, std::move(address));
}
Restore scoped_catalog_key(std::optional<std::string> base64) {
  return scoped_set(&installer::brivel::testing::set_catalog_key, std::move(base64));
}
Restore scoped_clock(std::optional<std::chrono::system_clock::time_point> now) {
  return scoped_set(&support::testing::set_clock, now);
}
Restore scoped_timeout_scale(double factor) { return scoped_set(&support::http::testing::set_timeout_scale, factor); }
Restore scoped_connect_to(std::vector<std::string> entries) {
  return scoped_set(&support::http::testing::set_connect_to, std::move(entries));
}
Restore scoped_extra_roots(std::string pem) {
  return scoped_set(&support::http::testing::set_extra_roots, std::move(pem));
}
Restore scoped_pack_step_hook(std::function<void(std::string_view)> hook) {
  return scoped_set(&installer::testing::set_pack_step_hook, std::move(hook));
}
Restore scoped_java_check_timeout(std::chrono::milliseconds limit) {
  return scoped_set(&installer::testing::set_java_check_timeout, limit);
}
Restore scoped_java_swap_hook(std::function<void()> hook) {
  return scoped_set(&installer::testing::set_java_swap_hook, std::move(hook));
}
Restore scoped_tool(std::filesystem::path platform::ToolPaths::*tool, std::filesystem::path path) {
  // The guard keeps a reference to the chosen table entry, not to the table's value at this
  // moment, so the entry must outlive it.
  return scoped_assign(platform::tools().*tool, std::move(path));
}

namespace {
// A missing value removes the variable, while an empty string leaves it set but empty.
void put_env(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
}  // namespace

Restore scoped_env(const std::string& name, std::optional<std::string> value) {
  std::optional<std::string> previous;
  // Copied into a string before put_env runs, because setenv may invalidate the pointer getenv
  // returned. A variable that was unset leaves `previous` empty, so the restore removes it again.
  if (const char* now = std::getenv(name.c_str())) previous = now;
  put_env(name, value);
  return Restore([name, previous] { put_env(name, previous); });
}
}  // namespace test
