/*
 * Drives installer::fetch_manifest against a local plain-HTTP server and checks which replies
 * become a manifest and which become an error text. The fixture sets the mod pins, starts the
 * server and points the Core API at it; each test then sets the reply for one path, fetches that
 * path and inspects the result. A reply has to pass the status check, the size limit, the JSON
 * reader and the manifest rules in order to be returned. Several tests also look at what the
 * server or a recording proxy saw, since a good result alone would not show how the request was
 * made.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "installer/fetch/net.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "mod_world.hpp"
#include "world/https_server.hpp"
#include "world/seams.hpp"

namespace {
constexpr const char* kPath = "/api/v1/game/modpack";

class ManifestFetch : public ::testing::Test {
 protected:
  test::Restore pins_ = modworld::use_plain_pins();

  void answer(test::Reply reply) { server.route("127.0.0.1", kPath, std::move(reply)); }

  test::HttpsServer server{test::HttpsServer::Mode::plain};
  // Initialised from server, so it has to stay declared after it.
  test::CoreApiSeam core_api{server};
  installer::ModManifest pack = modworld::ostrale_pack("1.0.4", {{"a.jar", "alpha"}, {"b.jar", "beta"}});
};

TEST_F(ManifestFetch, ReturnsValidatedManifestWithoutUserAgent) {
  answer(test::Reply::ok(installer::write_mod_manifest(pack)));
  auto fetched = installer::fetch_manifest(kPath);
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  EXPECT_EQ(*fetched, pack);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
}

TEST_F(ManifestFetch, BodyLimit) {
  auto text = installer::write_mod_manifest(pack);
  // Trailing spaces are valid JSON white space, so padding changes the size and nothing else: the
  // body is exactly 262,144 bytes (256 × 1024), the largest one accepted. One more space below
  // gives 262,145 and the size error.
  answer(test::Reply::ok(text + std::string(262'144 - text.size(), ' ')));
  auto at_limit = installer::fetch_manifest(kPath);
  EXPECT_TRUE(at_limit.has_value()) << at_limit.error();

  answer(test::Reply::ok(text + std::string(262'145 - text.size(), ' ')));
  auto over = installer::fetch_manifest(kPath);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "Příliš velký manifest modů");
}

struct StatusCase {
  int status;
  const char* message;
};

class ManifestStatus : public ManifestFetch, public ::testing::WithParamInterface<StatusCase> {};

// The body is a valid manifest in each case, so a refusal can come from the status alone.
TEST_P(ManifestStatus, RefusedWithStatusText) {
  auto reply = test::Reply::ok(installer::write_mod_manifest(pack));
  reply.status = GetParam().status;
  answer(reply);
  auto fetched = installer::fetch_manifest(kPath);
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, ManifestStatus,
                         ::testing::Values(StatusCase{404, "Core API neposkytlo herní modpack (HTTP 404 Not Found)."},
                                           StatusCase{500, "Core API neposkytlo herní modpack (HTTP 500 Internal Server Error)."},
                                           StatusCase{599, "Core API neposkytlo herní modpack (HTTP 599 <unknown status code>)."}),
                         [](const auto& info) { return std::to_string(info.param.status); });

// The target serves a valid manifest, so a client that followed the redirect would succeed; the
// zero count also rules out a request whose result was dropped.
TEST_F(ManifestFetch, RedirectNotFollowed) {
  answer(test::Reply::redirect(server.origin() + "/elsewhere"));
  server.route("127.0.0.1", "/elsewhere", test::Reply::ok(installer::write_mod_manifest(pack)));
  auto fetched = installer::fetch_manifest(kPath);
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error(), "Core API neposkytlo herní modpack (HTTP 302 Found).");
  EXPECT_EQ(server.count("127.0.0.1", "/elsewhere"), 0u);
}

TEST_F(ManifestFetch, ProxySettingsIgnored) {
  test::RecordingProxy proxy;
  // Both spellings are set because HTTP clients differ in which they read. The no_proxy variables
  // are cleared below, as an exemption for the loopback address would keep the proxy unused and
  // let the test pass for the wrong reason.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::setenv(name, proxy.url().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  answer(test::Reply::ok(installer::write_mod_manifest(pack)));
  auto fetched = installer::fetch_manifest(kPath);
  EXPECT_TRUE(fetched.has_value()) << fetched.error();
  EXPECT_TRUE(proxy.request_lines().empty());
}

TEST_F(ManifestFetch, RuleFailureAndJsonFailure) {
  auto unsupported = pack;
  unsupported.fabric_version = "0.20.0";
  answer(test::Reply::ok(installer::write_mod_manifest(unsupported)));
  auto refused = installer::fetch_manifest(kPath);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Nepodporovaný modpack");

  // Cut off after a key, so the reader fails before any manifest rule runs; its error carries a
  // position, unlike the fixed text above.
  answer(test::Reply::ok("{\"version\": "));
  auto broken = installer::fetch_manifest(kPath);
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().find(" at line "), std::string::npos) << broken.error();
}

TEST_F(ManifestFetch, UnreachableCoreApiGivesClientText) {
  auto origin = test::scoped_core_api_origin("http://127.0.0.1:1");
  auto fetched = installer::fetch_manifest(kPath);
  ASSERT_FALSE(fetched.has_value());
  EXPECT_NE(fetched.error().find("for url (http://127.0.0.1:1/api/v1/game/modpack)"), std::string::npos) << fetched.error();
}
}  // namespace
