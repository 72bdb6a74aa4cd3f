/*
 * Edits two settings files in a game folder by reading the old content, changing it in memory and
 * writing it back as the last step. A failure before that step therefore leaves the old file as it
 * was. A missing file counts as empty settings, while one that cannot be read or has an unexpected
 * form is an error and is not replaced. Both functions skip the write when their setting is
 * already in place.
 */
#include "ostrale/presets.hpp"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "installer/fetch/paths.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace installer::ostrale {
namespace {
using support::Json;
using support::Status;

constexpr std::string_view options_file = "options.txt";
constexpr std::string_view mod_settings_file = "config/wover/client.json";
constexpr std::string_view invalid_utf8 = "stream did not contain valid UTF-8";

// The file's bytes, or none when it does not exist.
support::Result<std::optional<std::string>> read_if_present(const std::filesystem::path& path) {
  const support::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // errno is saved at once, before another call can change it. Only ENOENT means "missing";
    // reporting another error that way would let the caller overwrite an existing file.
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    return support::fail(support::err::io(error));
  }
  auto bytes = TRY(support::read_fd(fd.get()));
  return std::optional<std::string>(std::move(bytes));
}

// Only the exact line is replaced; its line end (LF, CRLF or none at the end of the file) is kept.
std::string without_onboarding(std::string_view text) {
  constexpr std::string_view on = "onboardAccessibility:true";
  constexpr std::string_view off = "onboardAccessibility:false";
  std::string result;
  // Each replaced line grows by one byte, "true" to "false"; the spare 8 only save a reallocation.
  result.reserve(text.size() + 8);
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // The line keeps its '\n', so removing it from `text` always makes progress; a last line
    // without one takes the whole rest.
    std::string_view line = end == std::string_view::npos ? text : text.substr(0, end + 1);
    text.remove_prefix(line.size());
    std::string_view body = line;
    std::string_view ending;
    // CRLF is tested first because such a line also ends with '\n'; otherwise the '\r' would stay
    // in the body and the exact comparison would fail.
    if (body.ends_with("\r\n")) {
      ending = "\r\n";
    } else if (body.ends_with('\n')) {
      ending = "\n";
    }
    body.remove_suffix(ending.size());
    if (body == on) {
      result.append(off).append(ending);
    } else {
      result.append(line);
    }
  }
  return result;
}

// The member `name` as an object, inserted when missing.
support::Result<Json*> section(Json& document, const char* name) {
  auto member = document.find(name);
  // The pointer returned leads into `document`, so writes through it change the document itself.
  if (member == document.end()) return &(document[name] = Json::object());
  if (!member->is_object()) return support::fail("Invalid WorldWeaver client config section");
  return &*member;
}
}  // namespace

Status prepare_quick_play_options(const std::filesystem::path& game_dir) {
  auto path = TRY(installer::safe_join(game_dir, options_file));
  auto old_text = TRY(read_if_present(path));
  if (!old_text) return installer::write_metadata(game_dir, options_file, "onboardAccessibility:false\n");
  if (!support::valid_utf8(*old_text)) return support::fail(std::string(invalid_utf8));
  std::string new_text = without_onboarding(*old_text);
  // An existing file without the line also ends here: the setting is not added to it.
  if (new_text == *old_text) return {};
  return installer::write_metadata(game_dir, options_file, new_text);
}

Status prepare_quick_play_mod_settings(const std::filesystem::path& game_dir) {
  auto path = TRY(installer::safe_join(game_dir, mod_settings_file));
  auto bytes = TRY(read_if_present(path));
  Json document = Json::object();
  if (bytes) {
    auto parsed = TRY(support::parse_json(*bytes, {.reject_duplicate_keys = false}));
    document = std::move(parsed);
  }
  const Json::json_pointer shown("/internal/did_present_welcome_screen");
  // Only the boolean true counts as shown; a missing member, false or the string "true" goes on to
  // the update.
  if (document.is_object() && document.contains(shown) && document.at(shown) == true) return {};
  if (!document.is_object()) return support::fail("Invalid WorldWeaver client config");
  auto internal = TRY(section(document, "internal"));
  (*internal)["did_present_welcome_screen"] = true;
  // `internal` is already written by now, so its pointer is not used after this possible
  // insertion.
  auto general = TRY(section(document, "general"));
  (*general)["check_for_new_versions"] = false;
  return installer::write_metadata(game_dir, mod_settings_file, support::pretty(document));
}
}  // namespace installer::ostrale
