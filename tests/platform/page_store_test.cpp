/*
 * Compares the page embedded in the hub with its source folder in both directions: stored entries
 * must decompress to the bytes on disk, and the two sets of paths must be equal, so a stale,
 * missing or extra file fails.
 */
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/assets.hpp"
#include "world/temp_dir.hpp"

// The page the hub executable embeds: web/dist once built, else the page saying it is not built.
const platform::AssetStore& hub_page_store();

namespace {
namespace fs = std::filesystem;

TEST(PageStore, HoldsThePageFolderWithItsIndex) {
  const fs::path folder = BRIVEL_PAGE_DIR;
  const auto& store = hub_page_store();
  ASSERT_NE(store.find("/index.html"), nullptr);
  std::set<std::string> seen;
  for (const auto& entry : store.entries()) {
    auto bytes = store.read(entry.path);
    ASSERT_TRUE(bytes) << bytes.error();
    // The stored path starts with a slash, which would otherwise discard folder when joined.
    EXPECT_EQ(*bytes, test::read_file(folder / fs::path(entry.path).relative_path())) << entry.path;
    seen.insert(std::string(entry.path));
  }
  std::set<std::string> on_disk;
  for (const auto& file : fs::recursive_directory_iterator(folder)) {
    if (file.is_regular_file()) on_disk.insert("/" + file.path().lexically_relative(folder).generic_string());
  }
  EXPECT_EQ(seen, on_disk);
}
}  // namespace
