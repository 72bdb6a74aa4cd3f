// Launch arguments: NUL-separated input bytes are rendered as templates and written as a Java argument file. An
// accepted file reads back (one quoted line per argument, '"' and '\' escaped) to exactly the arguments, holds no
// control character but its line ends, and no rendered argument keeps a "${". The game output of the same bytes
// never shows the token and equals the masked, lossily decoded input.
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "installer/launch/launch_args.hpp"
#include "support/text.hpp"

namespace {
const std::string token = "fuzz.TOKEN-0123456789";

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::vector<std::string> read_back(const std::string& file) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (at < file.size()) {
    FUZZ_CHECK(file[at] == '"');
    std::string argument;
    for (++at;; ++at) {
      FUZZ_CHECK(at < file.size());
      if (file[at] == '\\') {
        ++at;
        FUZZ_CHECK(at < file.size() && (file[at] == '"' || file[at] == '\\'));
      } else if (file[at] == '"') {
        break;
      }
      argument.push_back(file[at]);
    }
    FUZZ_CHECK(at + 1 < file.size() && file[at + 1] == '\n');
    at += 2;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  installer::LaunchPlan plan;
  plan.check.minecraft = "1.21.1";
  plan.check.fabric = "0.16.14";
  plan.asset_index = "17";
  const installer::GameCredentials credentials{.uuid = std::string(32, 'a'), .name = "Hrac", .access_token = token,
                                               .xuid = "", .client_id = std::string(36, '-')};
  const auto table = installer::placeholder_table(
      plan, credentials, {.natives_directory = "/n", .classpath = "/a.jar", .game_directory = "/g", .assets_root = "/s"});

  std::vector<std::string> arguments;
  for (const auto& part : split(text)) {
    auto rendered = installer::render_argument(part, table);
    if (!rendered) continue;
    FUZZ_CHECK(rendered->find("${") == std::string::npos);
    arguments.push_back(std::move(*rendered));
  }
  if (auto file = installer::argument_file(arguments)) {
    FUZZ_CHECK(read_back(*file) == arguments);
    for (unsigned char c : *file) FUZZ_CHECK(c >= 0x20 || c == '\n');
  }

  installer::OutputLines lines(token);
  std::string copied;
  for (std::size_t at = 0; at < text.size(); at += 7) {
    lines.feed(text.substr(at, 7), [&](const std::string& piece) { copied += piece; });
  }
  copied += lines.flush();
  FUZZ_CHECK(copied.find(token) == std::string::npos);
  std::string expected;
  const std::string decoded = support::lossy_utf8(text);
  for (std::size_t pos = 0;;) {
    auto found = decoded.find(token, pos);
    if (found == std::string::npos) {
      expected.append(decoded, pos);
      break;
    }
    expected.append(decoded, pos, found - pos).append(installer::redaction);
    pos = found + token.size();
  }
  FUZZ_CHECK(copied == expected);
  return 0;
}
