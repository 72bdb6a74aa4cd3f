#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/launch/game_credentials.hpp"
#include "installer/launch/launch_plan.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace installer {
// The fifteen (key, value) pairs of one launch, in the fixed order that rendering follows.
using PlaceholderTable = std::array<std::pair<std::string, std::string>, 15>;

// What the table takes from the launch besides the plan: its paths already known to be UTF-8 text.
struct PlaceholderValues {
  std::string natives_directory;
  std::string classpath;
  std::string game_directory;
  std::string assets_root;
};

// "fabric-loader-{fabric}-{minecraft}", or the Minecraft version for a plan without Fabric.
std::string version_name(const LaunchCheck& check);
PlaceholderTable placeholder_table(const LaunchPlan& plan, const GameCredentials& credentials,
                                   const PlaceholderValues& paths);

// Replaces every "${key}" of the table, pair by pair; a "${" left over is refused.
support::Result<std::string> render_argument(std::string_view argument_template, const PlaceholderTable& table);
// One quoted line per argument ('"' and '\' escaped); control characters are refused.
support::Result<std::string> argument_file(const std::vector<std::string>& arguments);

// The game's log, shared by both output-copying threads.
struct GameLog {
  std::mutex mutex;
  support::Fd file;
};

// Log size past which no further line is written, and the longest piece written at once.
inline constexpr std::size_t game_log_cap = 8 * 1024 * 1024;
inline constexpr std::size_t game_line_bound = 1024 * 1024;
inline constexpr std::string_view redaction = "[redacted]";

// The pieces of one stream's output as they go into the log: lossy UTF-8 with the token masked. Lines stay whole
// up to game_line_bound; a longer line is handed on in pieces of about that size, so memory stays bounded and a
// token that straddles two pieces is still masked.
class OutputLines {
 public:
  explicit OutputLines(std::string token) : token_(std::move(token)) {}
  // Appends read bytes; hands each finished line or piece to `emit`.
  template <typename Emit>
  void feed(std::string_view bytes, Emit&& emit) {
    while (!bytes.empty()) {
      auto line_end = bytes.find('\n');
      std::size_t take = line_end == std::string_view::npos ? bytes.size() : line_end + 1;
      pending_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (pending_.back() == '\n') {
        emit(finish(pending_.size()));
      } else {
        while (pending_.size() >= game_line_bound) emit(finish_piece());
      }
    }
  }
  // The final line without a line feed, or "" when nothing is pending.
  std::string flush() { return pending_.empty() ? std::string() : finish(pending_.size()); }

 private:
  std::string finish(std::size_t length);
  std::string finish_piece();
  std::string token_;
  std::string pending_;
};

// Starts a detached thread that copies `pipe` into `log` (8192-byte reads, masked, capped at game_log_cap with the
// pipe still drained to its end). Fails when the thread cannot be started.
support::Status copy_output(support::Fd pipe, std::shared_ptr<GameLog> log, std::shared_ptr<const std::string> token);
}  // namespace installer
