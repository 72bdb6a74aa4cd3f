// Every reader that takes an address refuses one holding a NUL or another control byte, with the text it gives
// for any other address it cannot use: a parser reading only up to the NUL would check one address and fetch
// another.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "hub_update/updater.hpp"
#include "installer/brivel/launch_answer.hpp"
#include "installer/fetch/net.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "world/seams.hpp"

namespace {
using namespace std::string_literals;

struct Reader {
  const char* name;
  std::string usable;    // an address the reader accepts
  std::string unusable;  // one it refuses for a plain reason
  bool names_address = false;  // the refusal ends with the address itself
  std::function<std::string(const std::string& address)> outcome;  // "" when accepted, else the message
};
void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

template <typename T>
std::string message_of(const support::Result<T>& result) {
  return result ? std::string() : result.error();
}

std::string update_manifest(const std::string& url) {
  const support::Json entry = {{"url", url}, {"signature", "c2ln"}};
  const support::Json body = {
      {"version", "0.2.0"}, {"notes", "x"}, {"platforms", {{"linux-x86_64", entry}, {"darwin-aarch64", entry}}}};
  return message_of(hub_update::read_manifest(body.dump(), *hub_update::Version::parse("0.1.60")));
}

std::string mod_manifest(const std::string& url) {
  const installer::ModEntry file{"a.jar", url, std::nullopt, std::string(64, 'a'), 1000};
  return message_of(installer::validate_mod_manifest({"1.0.4", "26.3", "0.20.1", false, {file}}));
}

std::string launch_answer(const std::string& host) {
  support::Json answer = {{"official", true}, {"slug", "kormeda"}, {"minecraftVersion", "26.3"},
                          {"host", host},     {"port", 25565}};
  return message_of(installer::brivel::read_answer(answer.dump(), "kormeda"));
}

// A partner's signed manifest names its game server the same way; its host goes through the same rule.
std::string server_manifest_host(const std::string& host) {
  return message_of(installer::brivel::address(host, 25565));
}

std::string core_api_origin(const std::string& origin) {
  auto scoped = test::scoped_core_api_origin(origin);
  return message_of(installer::core_url("/api/v1/game/release"));
}

const std::string modrinth = "https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/a.jar";

class ControlBytes : public testing::TestWithParam<Reader> {};

TEST_P(ControlBytes, AreRefusedAsAnUnusableAddress) {
  const Reader& reader = GetParam();
  ASSERT_EQ(reader.outcome(reader.usable), "") << "the usable address is refused";
  std::string refused = reader.outcome(reader.unusable);
  ASSERT_NE(refused, "");
  if (reader.names_address) {
    ASSERT_TRUE(refused.ends_with(reader.unusable)) << refused;
    refused.resize(refused.size() - reader.unusable.size());
  }
  for (const std::string& inserted : {"\0@evil.example"s, "\0"s, "\x01"s, "\t"s, "\n"s, "\x1f"s, "\x7f"s}) {
    for (std::size_t at : {reader.usable.size(), reader.usable.size() / 2}) {
      // White space around the Core API origin setting is trimmed before it is read.
      if (at == reader.usable.size() && (inserted == "\t" || inserted == "\n")) continue;
      const std::string address = reader.usable.substr(0, at) + inserted + reader.usable.substr(at);
      EXPECT_EQ(reader.outcome(address), reader.names_address ? refused + address : refused)
          << "byte " << static_cast<int>(inserted[0]) << " at " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ControlBytes,
    testing::Values(Reader{"UpdateManifest", "https://u.example/a.tar.gz", "ftp://u.example/a.tar.gz", true,
                           update_manifest},
                    Reader{"ModManifest", modrinth, "https://evil.example/data/AANobbMI/versions/Xy12Zw34/a.jar",
                           false, mod_manifest},
                    Reader{"LaunchAnswer", "play.kormeda.example", "play kormeda", false, launch_answer},
                    Reader{"ServerManifest", "mc.partner.example", "mc_partner", false, server_manifest_host},
                    Reader{"CoreApiOrigin", "https://core.example.net", "https://core example.net", false,
                           core_api_origin}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
