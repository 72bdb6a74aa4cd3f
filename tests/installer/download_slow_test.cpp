/*
 * Serves two bodies from a local HTTPS server, one of exactly max_file_size bytes and one a single
 * byte longer, and downloads both without an expected size. The first must arrive whole, the
 * second must fail and leave its folder empty.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "support/digest.hpp"
#include "world/https_server.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// Without an expected size a download may reach exactly 1 GiB; one byte more is refused.
TEST(DownloadLimit, OneGibibyteWithoutASizeIsTheMost) {
  test::HttpsServer server;
  test::TestNetwork network(server);
  test::TempDir dir;
  std::string block(65536, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7919) >> 3);
  const std::string host = "piston-data.mojang.com";
  server.route(host, "/exact", test::Reply{.body = block, .repeat_to = installer::max_file_size});
  server.route(host, "/over", test::Reply{.body = block, .repeat_to = installer::max_file_size + 1});

  support::Digest digest(support::DigestKind::sha1);
  // Repeats the block as the server does, 16384 times 65536 bytes, so the digest needs no 1 GiB
  // buffer.
  for (std::uint64_t sent = 0; sent < installer::max_file_size; sent += block.size()) digest.update(block);
  const std::string sha1 = digest.hex();
  auto client = installer::client().value();

  auto exact = installer::download(client, dir.path(), "big/exact.bin", "https://" + host + "/exact", sha1, std::nullopt);
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(fs::file_size(*exact), installer::max_file_size);
  // Both downloads share the folder big, and the last check needs it empty.
  fs::remove(*exact);

  // The digest cannot match this body either, so the error text shows that the size limit is met
  // first.
  auto over = installer::download(client, dir.path(), "big/over.bin", "https://" + host + "/over", sha1, std::nullopt);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "Stažený soubor je příliš velký");
  EXPECT_FALSE(fs::exists(dir / "big/over.bin"));
  EXPECT_TRUE(fs::is_empty(dir / "big"));
}

}  // namespace
