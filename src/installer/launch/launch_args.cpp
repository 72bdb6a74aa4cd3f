#include "installer/launch/launch_args.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/err.hpp"
#include "support/text.hpp"
#include "support/threads.hpp"

namespace installer {
namespace {
constexpr std::size_t read_size = 8192;

std::string replace_all(std::string_view text, std::string_view pattern, std::string_view value) {
  if (pattern.empty()) return std::string(text);  // an empty pattern would match at one place for good
  std::string out;
  std::size_t pos = 0;
  for (auto found = text.find(pattern); found != std::string_view::npos; found = text.find(pattern, pos)) {
    out.append(text.substr(pos, found - pos)).append(value);
    pos = found + pattern.size();
  }
  out.append(text.substr(pos));
  return out;
}

// A code point below U+0020 or from U+007F to U+009F; bytes that are not UTF-8 pass as they are.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8.
    if (byte == 0xc2 && i + 1 < text.size()) {
      // The second byte decides: 0xC2 0x85 is a control character, 0xC2 0xA0 (no-break space) is
      // allowed.
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

// Continuation bytes have the form 10xxxxxx: 0x82 gives 0x80 and matches, the lead byte 0xE2 gives
// 0xC0 and does not.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

void write_capped(GameLog& log, std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(log.mutex);
  struct stat info {};
  // The size is taken under the lock, before the write, so the two streams cannot both pass on the
  // same reading. The piece that crosses the cap is still written whole.
  if (::fstat(log.file.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) >= game_log_cap) return;
  (void)support::write_all(log.file.get(), text);
}

// Keeps reading even when the log takes no more, because a full pipe would block the game on its
// next output.
void copy_loop(const support::Fd& pipe, GameLog& log, const std::string& token) {
  OutputLines lines(token);
  char buffer[read_size];
  for (;;) {
    ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    lines.feed(std::string_view(buffer, static_cast<std::size_t>(got)),
               [&](const std::string& text) { write_capped(log, text); });
  }
  write_capped(log, lines.flush());
}
}  // namespace

std::string version_name(const LaunchCheck& check) {
  if (check.fabric.empty()) return check.minecraft;
  return "fabric-loader-" + check.fabric + "-" + check.minecraft;
}

PlaceholderTable placeholder_table(const LaunchPlan& plan, const GameCredentials& credentials,
                                   const PlaceholderValues& paths) {
  return {{
      {"natives_directory", paths.natives_directory},
      {"launcher_name", "Brivel Hub"},
      {"launcher_version", "0.1.60"},
      {"classpath", paths.classpath},
      {"auth_player_name", credentials.name},
      {"auth_uuid", credentials.uuid},
      {"auth_access_token", credentials.access_token},
      {"auth_xuid", credentials.xuid},
      {"clientid", credentials.client_id},
      {"user_type", "msa"},
      {"version_type", "release"},
      {"version_name", version_name(plan.check)},
      {"game_directory", paths.game_directory},
      {"assets_root", paths.assets_root},
      {"assets_index_name", plan.asset_index},
  }};
}

support::Result<std::string> render_argument(std::string_view argument_template, const PlaceholderTable& table) {
  std::string text(argument_template);
  // Each pair works on the text left by the pairs before it, so a placeholder inside an inserted
  // value is replaced too if its key comes later in the table.
  for (const auto& [key, value] : table) text = replace_all(text, "${" + key + "}", value);
  if (text.find("${") != std::string::npos) return support::fail("Nepodporovaný spouštěcí argument");
  return text;
}

support::Result<std::string> argument_file(const std::vector<std::string>& arguments) {
  std::string file;
  for (const auto& argument : arguments) {
    // A line feed would break the rule of one argument per line.
    if (has_control_character(argument)) return support::fail("Neplatný spouštěcí argument");
    file.push_back('"');
    for (char c : argument) {
      // The argument a"b\c becomes the line "a\"b\\c", and an empty argument becomes a pair of
      // quotes.
      if (c == '"' || c == '\\') file.push_back('\\');
      file.push_back(c);
    }
    file.append("\"\n");
  }
  return file;
}

std::string OutputLines::finish(std::size_t length) {
  std::string text = replace_all(support::lossy_utf8(std::string_view(pending_).substr(0, length)), token_, redaction);
  pending_.erase(0, length);
  return text;
}

// Hands on the front of an overlong line. Every token that begins before the cut is masked in place; the cut is
// placed so that a token beginning after it is still wholly pending, and never inside a UTF-8 sequence.
std::string OutputLines::finish_piece() {
  // With a 5-byte token and 1048576 bytes pending the cut is 1048572. A token that begins at
  // 1048571 is complete and gets masked, while one that begins at the cut still lacks a byte and
  // stays pending.
  std::size_t cut = pending_.size() - (token_.empty() ? 0 : token_.size() - 1);
  std::string piece;
  std::size_t pos = 0;
  if (!token_.empty()) {
    for (auto found = pending_.find(token_); found != std::string::npos && found < cut;
         found = pending_.find(token_, pos)) {
      piece.append(pending_, pos, found - pos).append(redaction);
      pos = found + token_.size();
    }
  }
  // A masked token may reach past the cut; its remaining bytes must not be left pending, or part
  // of it would show up in the next piece.
  cut = std::max(cut, pos);
  // A UTF-8 sequence has at most three continuation bytes, so three steps back reach its lead
  // byte. The limit at `pos` keeps the cut from moving back into a masked token.
  for (int back = 0; back < 3 && cut > pos && cut < pending_.size() && continuation(pending_[cut]); ++back) --cut;
  piece.append(pending_, pos, cut - pos);
  pending_.erase(0, cut);
  return support::lossy_utf8(piece);
}

support::Status copy_output(support::Fd pipe, std::shared_ptr<GameLog> log, std::shared_ptr<const std::string> token) {
  return support::start_detached([pipe = std::move(pipe), log = std::move(log), token = std::move(token)]() mutable {
    copy_loop(pipe, *log, *token);
  });
}
}  // namespace installer
