// The real 60 s limit of the manifest request.
#include <gtest/gtest.h>

#include <chrono>

#include "hub_update/commands.hpp"
#include "hub_update/settings.hpp"
#include "signer.hpp"
#include "world/https_server.hpp"
#include "world/seams.hpp"

namespace {
// Without the limit, the 204 would arrive after 63 s and count as a successful answer with no
// update, so the case would fail on the missing error.
TEST(HubUpdateSlow, ManifestRequestEndsAfterSixtySeconds) {
  test::HttpsServer server;
  test::TestNetwork network{server};
  test::Signer signer;
  const std::string url = "https://" + std::string(test::outside_host) + "/brivel/downloads/hub-update.json";
  auto settings = test::scoped_set(&hub_update::testing::set_settings,
                                   hub_update::Settings{.endpoints = {url}, .pubkey = signer.public_key_setting()});
  test::Reply late = test::Reply::status_only(204);
  late.delay = std::chrono::seconds(63);
  server.route(std::string(test::outside_host), "/brivel/downloads/hub-update.json", late);

  const auto start = std::chrono::steady_clock::now();
  auto answer = hub_update::check_command(platform::default_app());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("for url (" + url + ")"), std::string::npos) << answer.error();
  // The lower bound shows that the limit is not shorter than meant, with half a second of
  // tolerance. The upper bound of 62 s stays below the 63 s delay, so the end must come from the
  // limit and not from the reply.
  EXPECT_GE(took, std::chrono::milliseconds(59500));
  EXPECT_LT(took, std::chrono::seconds(62));
}
}  // namespace
