/*
 * Reads and writes the memory setting as a small JSON document. Parsing goes from text to a
 * document, with its own rule for duplicate members, then to the one value as a 32-bit number. The
 * range is applied only when saved_ram() reads the file: parse_settings() accepts 100, and
 * saved_ram() then answers the default. Saving writes the given value unchecked, through a
 * temporary file named after the process and thread.
 */
#include "runtime/settings.hpp"

#include <unistd.h>

#include <atomic>

#include "support/err.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace runtime {
namespace {
// Counts the members named `ramMb` of the top-level object; members below it are not looked at.
class TopLevelRamKeys : public nlohmann::json_sax<support::Json> {
 public:
  std::size_t count = 0;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool key(string_t& name) override {
    // The depth has already risen when an object's keys arrive, so top-level keys are seen at 1.
    // In {"ramMb":1,"a":{"ramMb":2}} the inner key is at 2 and the count stays 1.
    if (depth_ == 1 && name == "ramMb") ++count;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool enter() {
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
};

// The document as the record reads it: other members are ignored, so only a second `ramMb` is a duplicate.
support::Result<support::Json> settings_document(std::string_view text) {
  // The strict parse settles the usual case. Only when it fails is the text parsed again with
  // duplicates allowed, to tell a harmless repeat from a real error.
  auto strict = support::parse_json(text, {.reject_duplicate_keys = true});
  if (strict) return strict;
  auto lenient = support::parse_json(text, {.reject_duplicate_keys = false});
  // Text that is broken even with duplicates allowed keeps the error of the strict parse.
  if (!lenient) return strict;
  TopLevelRamKeys keys;
  support::Json::sax_parse(text, &keys);
  if (keys.count > 1) {
    // The strict error may be about another member that was repeated earlier; the repeated `ramMb`
    // is then reported in its place.
    if (strict.error().starts_with("duplicate field `ramMb`")) return strict;
    return support::fail("duplicate field `ramMb`");
  }
  return lenient;
}

// A number no two threads of this process share, as in "ThreadId(7)".
std::uint64_t thread_number() {
  static std::atomic<std::uint64_t> next{1};
  // Set on a thread's first call and kept for its life. The counter only grows, so the number of a
  // finished thread is not handed out again.
  thread_local std::uint64_t mine = next.fetch_add(1);
  return mine;
}
}  // namespace

support::Result<Settings> parse_settings(std::string_view text) {
  auto document = TRY(settings_document(text));
  // Points into `document`, which must stay alive until the number is read.
  const support::Json* value = nullptr;
  if (document.is_object()) {
    auto found = document.find("ramMb");
    if (found == document.end()) return support::fail("missing field `ramMb`");
    value = &*found;
  } else if (document.is_array()) {
    if (document.size() != 1) {
      return support::fail("invalid length " + std::to_string(document.size()) +
                           ", expected struct Settings with 1 element");
    }
    value = &(document)[0];
  } else {
    return support::fail(support::json_type_mismatch(document, "struct Settings"));
  }
  auto ram = TRY(support::json_u32(*value));
  return Settings{.ram_mb = ram};
}

std::string settings_text(const Settings& settings) {
  support::OrderedJson record;
  record["ramMb"] = settings.ram_mb;
  return support::pretty(record);
}

std::uint32_t saved_ram(const Layout& layout) {
  auto bytes = support::read_file(layout.at(Layout::settings));
  if (!bytes) return default_ram_mb;
  auto settings = parse_settings(*bytes);
  if (!settings || !valid_ram_mb(settings->ram_mb)) return default_ram_mb;
  return settings->ram_mb;
}

support::Status save_settings(const Layout& layout, const Settings& settings) {
  std::error_code ec;
  std::filesystem::create_directories(layout.root(), ec);
  if (ec) return support::fail(support::err::io(ec));
  // Two threads or processes saving at once write different temporaries, so neither disturbs the
  // other's half-written text.
  const std::string temporary =
      "settings-" + std::to_string(::getpid()) + "-ThreadId(" + std::to_string(thread_number()) + ").tmp";
  // A temporary left by an earlier thread of the same number is overwritten rather than refused.
  return support::replace_file(layout.root() / temporary, layout.at(Layout::settings), settings_text(settings),
                               {.create_new = false, .sync = false});
}
}  // namespace runtime
