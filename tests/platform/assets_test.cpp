/*
 * Tests the embedded page store against the folder it was built from, and the two lookups around
 * it: request path to stored path, and path to content type. The store tests share one fixture
 * store and only read it; damaged entries are built by hand and given straight to the
 * decompressor. The rest are tables whose PrintTo names a failing row by its path.
 */
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/assets.hpp"
#include "world/temp_dir.hpp"

// The fixture page, embedded at build time by the same step as the real page.
const platform::AssetStore& hub_page_store();

namespace {
namespace fs = std::filesystem;
const fs::path fixture_dir = fs::path(BRIVEL_SOURCE_DIR) / "tests" / "platform" / "fixture";

TEST(AssetStore, EveryEntryDecompressesToItsSourceBytes) {
  const auto& store = hub_page_store();
  std::set<std::string> seen;
  for (const auto& entry : store.entries()) {
    SCOPED_TRACE(std::string(entry.path));
    auto bytes = store.read(entry.path);
    ASSERT_TRUE(bytes) << bytes.error();
    // relative_path() drops the leading slash; joining an absolute path would replace fixture_dir
    // altogether.
    EXPECT_EQ(*bytes, test::read_file(fixture_dir / fs::path(entry.path).relative_path()));
    // The margin lets a tiny or incompressible file grow a little: 10 bytes may be stored in up to
    // 25.
    EXPECT_LT(entry.brotli.size(), entry.size + 16) << "stored compressed";
    seen.insert(std::string(entry.path));
  }
  std::set<std::string> on_disk;
  for (const auto& file : fs::recursive_directory_iterator(fixture_dir)) {
    if (file.is_regular_file()) on_disk.insert("/" + file.path().lexically_relative(fixture_dir).generic_string());
  }
  // The loop over the entries sees just what is embedded; comparing the sets also catches a
  // fixture file that was left out.
  EXPECT_EQ(seen, on_disk);
}

TEST(AssetStore, UnknownPathsAreNotFound) {
  const auto& store = hub_page_store();
  for (const char* path : {"/missing.html", "index.html", "/INDEX.HTML", "/assets", "/assets/", "", "/index.html/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(store.find(path), nullptr);
    auto bytes = store.read(path);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "not found");
  }
  EXPECT_NE(store.find("/index.html"), nullptr);
}

TEST(AssetStore, TruncatedOrMisSizedEntryIsReported) {
  const auto& original = *hub_page_store().find("/assets/sample.bin");
  // One entry loses its last two compressed bytes; the other two keep the whole data but claim a
  // size one byte off, so the length must match exactly in both directions.
  const platform::AssetEntry entries[] = {
      {"/truncated", original.brotli.first(original.brotli.size() - 2), original.size},
      {"/longer", original.brotli, original.size - 1},
      {"/shorter", original.brotli, original.size + 1},
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(std::string(entry.path));
    auto bytes = platform::decompress(entry);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "embedded file " + std::string(entry.path) + " is damaged");
  }
}

struct MimeCase {
  const char* path;
  const char* type;
};

void PrintTo(const MimeCase& c, std::ostream* os) { *os << c.path; }

class MimeTable : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTable, ServesTheTypeOfTheExtension) {
  EXPECT_EQ(platform::mime_type(GetParam().path), GetParam().type);
}

// JPG shows that letter case is ignored, and /dir.js/file that a dot in a folder name gives no
// extension.
INSTANTIATE_TEST_SUITE_P(Table, MimeTable,
    ::testing::Values(MimeCase{"/index.html", "text/html"}, MimeCase{"/assets/index-BAFxt_xo.js", "text/javascript"},
                      MimeCase{"/assets/index-Dv8T372E.css", "text/css"}, MimeCase{"/a.mjs", "text/javascript"},
                      MimeCase{"/brivel-icon.png", "image/png"}, MimeCase{"/icons.svg", "image/svg+xml"},
                      MimeCase{"/data.json", "application/json"}, MimeCase{"/font.woff2", "font/woff2"},
                      MimeCase{"/photo.JPG", "image/jpeg"}, MimeCase{"/assets/sample.bin", "application/octet-stream"},
                      MimeCase{"/no-extension", "application/octet-stream"},
                      MimeCase{"/dir.js/file", "application/octet-stream"}));

struct RequestCase {
  const char* request;
  std::optional<std::string> asset;  // nothing: answered as not found
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.request; }

class RequestPaths : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestPaths, NameOneStoredPathOrNone) { EXPECT_EQ(platform::asset_path_for(GetParam().request), GetParam().asset); }

// An escaped slash is refused in either letter case, as are an escaped zero byte and broken
// escapes such as %zz or a lone %. The \xC4\x8D literal is split because the a of au.js would
// otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Table, RequestPaths, ::testing::Values(
    RequestCase{"/", "/index.html"},
    RequestCase{"/assets/x.js", "/assets/x.js"},
    RequestCase{"/assets/a%20b.js", "/assets/a b.js"},
    RequestCase{"/assets/%C4%8Dau.js", "/assets/\xC4\x8D" "au.js"},
    RequestCase{"/foo%2Fbar", std::nullopt},
    RequestCase{"/assets%2fx.js", std::nullopt},
    RequestCase{"/%00", std::nullopt},
    RequestCase{"/index.html%00", std::nullopt},
    RequestCase{"/%zz", std::nullopt},
    RequestCase{"/index.html%", std::nullopt}));
}  // namespace
