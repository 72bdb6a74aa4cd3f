/*
 * Runs the Java installation against a loopback server with an archive whose java program never
 * finishes, and measures how long the installer waits. It uses the unshortened time limit, so it
 * takes at least half a minute.
 */
#include "installer/install/java.hpp"

#include <gtest/gtest.h>

#include "installer/fetch/net.hpp"
#include "support/digest.hpp"
#include "world/https_server.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
namespace fs = std::filesystem;

// The real limit: an unpacked Java whose -version never ends is killed after 30 s and the install fails.
TEST(JavaInstallSlow, HungVersionCheckIsKilledAfterThirtySeconds) {
  test::TempDir dir;
  const fs::path root = dir / "runtime";
  fs::create_directories(root / "java");
  test::HttpsServer server;
  test::TestNetwork network(server);
  auto entries = test::java_archive_entries("21.0.7");
  for (auto& e : entries) {
    // exec replaces the shell with sleep, so the process to be killed is the sleeping one itself
    // and no child outlives it.
    if (e.path.ends_with("bin/java")) e.content = "#!/bin/sh\nexec sleep 120\n";
  }
  const std::string archive = test::tar_gz(entries);
  server.route("github.com", "/jre.tar.gz", test::Reply::ok(archive));
  server.route("api.adoptium.net", "/v3/assets/latest/21/hotspot",
               test::Reply::ok(test::java_release_answer(support::sha256_hex(archive), "https://github.com/jre.tar.gz",
                                                         archive.size())
                                   .dump()));
  auto client = installer::client();
  ASSERT_TRUE(client.has_value()) << client.error();
  const auto start = std::chrono::steady_clock::now();
  auto done = installer::java(*client, root);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "Java 21 se nepodařila ověřit.");
  EXPECT_GE(elapsed, std::chrono::seconds(30));
  // Half of the 120 seconds the program would sleep, so the wait was cut short.
  EXPECT_LT(elapsed, std::chrono::seconds(60));
  EXPECT_FALSE(fs::exists(root / "java/temurin-21"));
}
}  // namespace
