/*
 * Runs the page's plugin commands for files, paths and the opener against a throwaway data folder,
 * and checks the answers, the error texts and what happens on disk. A command first passes the
 * permission list, which yields scopes, and then runs with those scopes and a callback that names
 * the data folder. The fixture lays out files and links on both sides of the background folder's
 * border, so that a path crossing it has something real to reach. The opener tests add a script in
 * place of the real program and read its log, which a background process fills, so they poll for
 * it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "platform/plugins.hpp"
#include "platform/tools.hpp"
#include "world/temp_dir.hpp"
#include "world/seams.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

const platform::Caller main_page{.local_page = true, .origin = "brivel://localhost", .window = "main", .webview = "main"};

// An application data folder with a background folder, the runtime settings beside it, and links.
class PageFiles : public ::testing::Test {
 protected:
  // The link targets are relative to the folder that holds the link: from backgrounds,
  // "../kormeda-runtime/settings.json" leads to the runtime settings, outside the permitted
  // folder, while "picture.png" stays inside. Tests that count or list entries rely on exactly
  // these four: two links, one picture and one sub-folder.
  void SetUp() override {
    data_ = temp_ / "data" / "net.kormeda.hub";
    test::write_file(data_ / "backgrounds" / "picture.png", picture_);
    test::write_file(data_ / "backgrounds" / "sub" / "deep.png", "deep");
    test::write_file(data_ / "kormeda-runtime" / "settings.json", "{\"ramMb\":4096}");
    fs::create_symlink("../kormeda-runtime/settings.json", data_ / "backgrounds" / "out-link.png");
    fs::create_symlink("picture.png", data_ / "backgrounds" / "in-link.png");
  }

  // Takes the same two steps for every command: authorization, then the run with the scopes it
  // gave. A refusal in the first step comes back as an ordinary failed answer, so a test that
  // checks just for failure does not tell which step refused. The callback holds its own copy of
  // the folder path and does not depend on the fixture.
  platform::PayloadResult call(const std::string& key, const support::Json& args) {
    auto scopes = platform::authorize(list_, key, main_page);
    if (!scopes) return support::fail(scopes.error());
    fs::path data = data_;
    return platform::run_plugin_command(key, args, *scopes, [data] { return support::Result<fs::path>(data); });
  }

  // Builds the arguments for a path relative to the data folder. The base directory is written
  // into whatever options the caller passes, so {"recursive": true} becomes {"recursive": true,
  // "baseDir": 14}.
  static support::Json in_data(const std::string& path, support::Json options = support::Json::object()) {
    options["baseDir"] = 14;
    return {{"path", path}, {"options", options}};
  }

  test::TempDir temp_;
  fs::path data_;
  // The length 12 is given because the text holds a NUL, at which a plain C string would end after
  // 8 bytes. With "pixels" the picture has 18 bytes. The NUL and the bytes that are not UTF-8 show
  // up any handling of the content as text.
  std::string picture_ = std::string("\x89PNG\r\n\x1a\n\0\x01\xfe\xff", 12) + "pixels";
  platform::PermissionList list_ = config::page_permissions();
};

struct PathCase {
  const char* name;
  const char* key;
  // A view keeps its length past a NUL only when made with the sv suffix; from a plain literal it
  // would stop there, and the cases about cut names would test the permitted name instead.
  std::string_view path;  // may hold a NUL
  bool base_dir;  // relative to the data folder (baseDir 14), else given as is (made absolute for "/…")
  bool allowed;
};
// GoogleTest finds this by argument lookup and shows the case's name on a failure, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PageFilePaths : public PageFiles, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PageFilePaths, StayInsideTheBackgroundFolder) {
  const PathCase& c = GetParam();
  std::string path(c.path);
  support::Json args;
  if (c.base_dir) {
    // The background folder already exists here, and mkdir without recursive fails on an existing
    // folder, so the permitted mkdir case needs the option.
    args = in_data(path, std::string_view(c.key) == "plugin:fs|mkdir" ? support::Json{{"recursive", true}}
                                                                      : support::Json::object());
  } else {
    // The table is built before the temporary folder exists, so absolute cases carry just the
    // tail: "/backgrounds/picture.png" gets the data folder in front. The strings are joined as
    // text because the path operator / would drop the left side when the right one is absolute. A
    // path without a leading slash is sent as it stands.
    if (path.starts_with("/")) path = data_.string() + path;
    args = {{"path", path}};
  }
  auto answer = call(c.key, args);
  if (c.allowed) {
    EXPECT_TRUE(answer) << answer.error();
  } else {
    ASSERT_FALSE(answer);
    // The message must quote the path just as it was sent, neither resolved nor shortened. The
    // comparison covers the full length, so a message that stopped at a NUL would fail.
    EXPECT_EQ(answer.error(), "forbidden path: " + path);
  }
}

// Some refusals are stricter than the place a path leads to. "parent_and_back" ends at the
// permitted picture but is refused for its "..", and "nested_file" lies below the folder but not
// directly in it. Permission also depends on the command: "backgrounds" may be listed but not read
// as a file. "absolute_outside" climbs two levels from the data folder to a file that the fixture
// never creates, yet the expected error is the forbidden path, not a missing file.
INSTANTIATE_TEST_SUITE_P(Table, PageFilePaths, ::testing::Values(
    PathCase{"stat_picture", "plugin:fs|stat", "backgrounds/picture.png", true, true},
    PathCase{"read_picture", "plugin:fs|read_file", "backgrounds/picture.png", true, true},
    PathCase{"read_dot_segment", "plugin:fs|read_file", "./backgrounds/./picture.png", true, true},
    PathCase{"read_link_inside", "plugin:fs|read_file", "backgrounds/in-link.png", true, true},
    PathCase{"read_absolute", "plugin:fs|read_file", "/backgrounds/picture.png", false, true},
    PathCase{"list_folder", "plugin:fs|read_dir", "backgrounds", true, true},
    PathCase{"list_folder_slash", "plugin:fs|read_dir", "backgrounds/", true, true},
    PathCase{"make_folder", "plugin:fs|mkdir", "backgrounds", true, true},
    PathCase{"parent_into_runtime", "plugin:fs|read_file", "backgrounds/../kormeda-runtime/settings.json", true, false},
    PathCase{"parent_and_back", "plugin:fs|read_file", "backgrounds/../backgrounds/picture.png", true, false},
    PathCase{"stat_parent_into_runtime", "plugin:fs|stat", "backgrounds/../kormeda-runtime/settings.json", true, false},
    PathCase{"runtime_settings", "plugin:fs|read_file", "kormeda-runtime/settings.json", true, false},
    PathCase{"link_pointing_out", "plugin:fs|read_file", "backgrounds/out-link.png", true, false},
    PathCase{"stat_link_pointing_out", "plugin:fs|stat", "backgrounds/out-link.png", true, false},
    PathCase{"read_cut_at_nul", "plugin:fs|read_file", "backgrounds/picture.png\0.txt"sv, true, false},
    PathCase{"stat_cut_at_nul", "plugin:fs|stat", "backgrounds/picture.png\0.txt"sv, true, false},
    PathCase{"read_absolute_cut_at_nul", "plugin:fs|read_file", "/backgrounds/picture.png\0"sv, false, false},
    PathCase{"nested_file", "plugin:fs|read_file", "backgrounds/sub/deep.png", true, false},
    PathCase{"folder_as_file", "plugin:fs|read_file", "backgrounds", true, false},
    PathCase{"list_data_folder", "plugin:fs|read_dir", ".", true, false},
    PathCase{"list_sub_folder", "plugin:fs|read_dir", "backgrounds/sub", true, false},
    PathCase{"make_other_folder", "plugin:fs|mkdir", "other", true, false},
    PathCase{"absolute_with_base", "plugin:fs|read_file", "/etc/passwd", true, false},
    PathCase{"relative_without_base", "plugin:fs|read_file", "backgrounds/picture.png", false, false},
    PathCase{"absolute_outside", "plugin:fs|stat", "/../../etc/passwd", false, false},
    PathCase{"open_other_folder", "plugin:opener|open_path", "/kormeda-runtime", false, false}));

TEST_F(PageFiles, ReadFileAnswersTheBytes) {
  auto answer = call("plugin:fs|read_file", in_data("backgrounds/picture.png"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->binary);
  EXPECT_EQ(answer->body, picture_);
  auto linked = call("plugin:fs|read_file", in_data("backgrounds/in-link.png"));
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(linked->body, picture_);
}

TEST_F(PageFiles, ReadDirAndStatDescribeTheFolder) {
  auto listed = call("plugin:fs|read_dir", in_data("backgrounds"));
  ASSERT_TRUE(listed) << listed.error();
  auto entries = support::parse_json(listed->body);
  ASSERT_TRUE(entries);
  // The link that points out is counted too: listing shows its name, although reading or stat
  // through it is refused. The fixed indexes below rely on the entries being sorted by name:
  // in-link, out-link, picture, sub.
  ASSERT_EQ(entries->size(), 4u);
  // An entry describes the link itself and not its target, so isFile is false even though the link
  // leads to a regular file.
  EXPECT_EQ((*entries)[0], (support::Json{{"name", "in-link.png"}, {"isDirectory", false}, {"isFile", false}, {"isSymlink", true}}));
  EXPECT_EQ((*entries)[2], (support::Json{{"name", "picture.png"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}}));
  EXPECT_EQ((*entries)[3]["isDirectory"], true);

  struct stat info {};
  ASSERT_EQ(::stat((data_ / "backgrounds" / "picture.png").c_str(), &info), 0);
  auto stat = call("plugin:fs|stat", in_data("backgrounds/picture.png"));
  ASSERT_TRUE(stat) << stat.error();
  auto fields = support::parse_json(stat->body);
  ASSERT_TRUE(fields);
  EXPECT_EQ((*fields)["size"], picture_.size());
  EXPECT_EQ((*fields)["isFile"], true);
  // The time is in whole milliseconds: 5 seconds and 250,900,000 nanoseconds give 5250, the rest
  // being cut off by the integer division.
  EXPECT_EQ((*fields)["mtime"], info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000);
}

// Three files whose names a lossy conversion would all turn into "a\uFFFD.png": only the one whose name is
// that text is listed, and stat of the listed name answers for that very file.
TEST_F(PageFiles, NamesThatAreNotUtf8AreLeftOut) {
  const std::string replacement = "a\xEF\xBF\xBD.png";
  // The three contents differ in length (3, 9 and 14 bytes), so the size that stat reports at the
  // end tells which file it really opened.
  test::write_file(data_ / "backgrounds" / "a\xFF.png", "one");
  test::write_file(data_ / "backgrounds" / "a\xFE.png", "two bytes");
  test::write_file(data_ / "backgrounds" / replacement, "the listed one");
  auto listed = call("plugin:fs|read_dir", in_data("backgrounds"));
  ASSERT_TRUE(listed) << listed.error();
  auto entries = support::parse_json(listed->body);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& entry : *entries) names.push_back(entry["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{replacement, "in-link.png", "out-link.png", "picture.png", "sub"}));
  auto stat = call("plugin:fs|stat", in_data("backgrounds/" + replacement));
  ASSERT_TRUE(stat) << stat.error();
  EXPECT_EQ((*support::parse_json(stat->body))["size"], std::string("the listed one").size());
}

// A data folder written with ".." (as XDG_DATA_HOME may give it) is still the data folder; the page's own
// ".." stays refused.
TEST_F(PageFiles, ParentReferencesCountOnlyInWhatThePageGives) {
  // This folder has to exist, because the system walks through "other" before it applies the ".."
  // after it; without it the roundabout path would lead nowhere.
  fs::create_directories(temp_ / "data" / "other");
  const fs::path roundabout = temp_ / "data" / "other" / ".." / "net.kormeda.hub";
  auto run = [&](const std::string& key, const support::Json& args) {
    auto scopes = platform::authorize(list_, key, main_page);
    EXPECT_TRUE(scopes);
    return platform::run_plugin_command(key, args, *scopes, [roundabout] { return support::Result<fs::path>(roundabout); });
  };
  struct Case {
    const char* key;
    support::Json args;
    bool allowed;
  };
  // The fourth and fifth cases name the same picture. It is allowed when the ".." comes from the
  // data folder's own path, and refused when the page sends that same path itself.
  const Case cases[] = {
      {"plugin:fs|mkdir", in_data("backgrounds", {{"recursive", true}}), true},
      {"plugin:fs|read_dir", in_data("backgrounds"), true},
      {"plugin:fs|stat", in_data("backgrounds/picture.png"), true},
      {"plugin:fs|read_file", in_data("backgrounds/picture.png"), true},
      {"plugin:fs|read_file", {{"path", (roundabout / "backgrounds" / "picture.png").string()}}, false},
      {"plugin:fs|read_file", in_data("backgrounds/../kormeda-runtime/settings.json"), false},
  };
  for (const Case& c : cases) {
    auto answer = run(c.key, c.args);
    EXPECT_EQ(answer.has_value(), c.allowed) << c.key << " " << c.args << ": " << (answer ? "" : answer.error());
  }
}

TEST_F(PageFiles, MkdirCreatesTheFolderWithItsParents) {
  // Removes the data folder's parent as well, so mkdir has three levels to create: data,
  // net.kormeda.hub and backgrounds.
  fs::remove_all(temp_ / "data");
  auto made = call("plugin:fs|mkdir", in_data("backgrounds", {{"recursive", true}}));
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->body, "null");
  EXPECT_TRUE(fs::is_directory(data_ / "backgrounds"));
  EXPECT_TRUE(call("plugin:fs|mkdir", in_data("backgrounds", {{"recursive", true}}))) << "existing folder is fine";
  EXPECT_FALSE(call("plugin:fs|mkdir", in_data("backgrounds"))) << "without recursive an existing folder fails";
}

// Here the permitted folder itself is the link. The requested paths look correct as text and hold
// no "..", so a check of the text alone would let them through.
TEST_F(PageFiles, FolderThatIsALinkOutIsRefused) {
  fs::remove_all(data_ / "backgrounds");
  fs::create_directories(temp_ / "elsewhere");
  test::write_file(temp_ / "elsewhere" / "secret.png", "secret");
  fs::create_directory_symlink(temp_ / "elsewhere", data_ / "backgrounds");
  EXPECT_FALSE(call("plugin:fs|read_dir", in_data("backgrounds")));
  EXPECT_FALSE(call("plugin:fs|read_file", in_data("backgrounds/secret.png")));
}

TEST_F(PageFiles, SpecialFilesAreNotRead) {
  // A plain open of a pipe for reading waits until a writer comes, and none does here, so a read
  // that did not guard against this would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((data_ / "backgrounds" / "pipe.png").c_str(), 0600), 0);
  auto answer = call("plugin:fs|read_file", in_data("backgrounds/pipe.png"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "not a regular file");
}

TEST_F(PageFiles, OtherBaseDirectoriesAndMissingPathsFail) {
  support::Json args = {{"path", "backgrounds"}, {"options", {{"baseDir", 13}}}};
  auto answer = call("plugin:fs|read_dir", args);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "unsupported base directory");
  auto missing = call("plugin:fs|read_dir", support::Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `path` for command `read_dir`: expected a string");
}

TEST_F(PageFiles, PathCommandsAnswerTheDataFolder) {
  auto dir = call("plugin:path|resolve_directory", {{"directory", 14}});
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->body, support::compact(support::Json(data_.string())));
  EXPECT_FALSE(call("plugin:path|resolve_directory", {{"directory", 1}}));
  // The two strings in the inner braces become a JSON array, since neither is itself a name and
  // value pair.
  auto joined = call("plugin:path|join", {{"paths", {data_.string(), "backgrounds"}}});
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->body, support::compact(support::Json((data_ / "backgrounds").string())));
  auto granted_but_unused = call("plugin:window|title", support::Json::object());
  ASSERT_FALSE(granted_but_unused);
  EXPECT_EQ(granted_but_unused.error(), "plugin:window|title is not supported");
}

// The opener: a fake that records its arguments.
class Opener : public PageFiles {
 protected:
  void SetUp() override {
    // Must come first: it sets the data folder and creates the files that the opener tests use.
    PageFiles::SetUp();
    log_ = temp_ / "opener.log";
    // Each argument is logged on its own line in brackets, so an address split in two would show
    // as two lines. The log is appended to, so an unexpected extra call stays visible.
    fs::path fake = test::write_file(temp_ / "fake-opener",
                                     "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + log_.string() + "'\n");
    fs::permissions(fake, fs::perms::owner_all);
    opener_ = test::scoped_tool(&platform::ToolPaths::opener, fake);
  }

  // The log once it holds `lines` lines (the child runs in the background), or after a grace period.
  std::vector<std::string> opened(std::size_t lines) {
    // Reads the whole log afresh every 20 ms and stops once enough lines are there. With 0 it
    // never stops early but watches for the full 10 seconds, which is how a test shows that
    // nothing was opened. When time runs out, it returns what was last read, and the caller's
    // comparison decides.
    std::vector<std::string> out;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
      out.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) out.push_back(line);
      if (out.size() >= lines && lines > 0) break;
    }
    return out;
  }

  fs::path log_;
  test::Restore opener_;
};

TEST_F(Opener, OpensHttpsAddressesAsOneArgument) {
  const std::string url = "https://example.com/a b?x=1;$(touch /tmp/never)";
  ASSERT_FALSE(call("plugin:opener|open_url", {{"url", url}})) << "white space is refused";
  // Holds characters that a shell would act on. Had one seen the address, "$(id)" would have been
  // replaced and ";" would have ended the command; the single unchanged line in the log shows that
  // neither happened.
  const std::string plain = "https://example.com/path?x=1;$(id)&y='2'";
  auto answer = call("plugin:opener|open_url", {{"url", plain}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->body, "null");
  EXPECT_EQ(opened(1), std::vector<std::string>{"[" + plain + "]"});
}

TEST_F(Opener, RefusesEveryOtherScheme) {
  // The last two come close to a permitted address: one starts with a dash, as a program's option
  // does, and the other is valid up to its trailing newline.
  for (const char* url : {"http://example.com/", "mailto:a@example.com", "tel:+420123456789", "file:///etc/passwd",
                          "javascript:alert(1)", "-https://example.com", "https://example.com/\n"}) {
    auto answer = call("plugin:opener|open_url", {{"url", url}});
    EXPECT_FALSE(answer) << url;
  }
  auto with = call("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "firefox"}});
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error(), "opening with a named application is not allowed");
  // Checked once after all the calls, so a single wait covers every address above.
  EXPECT_TRUE(opened(0).empty()) << "nothing reached the opener";
}

TEST_F(Opener, OpensTheBackgroundFolderOnly) {
  auto answer = call("plugin:opener|open_path", {{"path", (data_ / "backgrounds").string()}});
  ASSERT_TRUE(answer) << answer.error();
  // The opener is expected to get the resolved path, so the comparison still holds where the
  // temporary folder is itself reached through a link.
  EXPECT_EQ(opened(1), std::vector<std::string>{"[" + fs::canonical(data_ / "backgrounds").string() + "]"});
  EXPECT_FALSE(call("plugin:opener|open_path", {{"path", (data_ / "backgrounds" / "picture.png").string()}}));
  EXPECT_FALSE(call("plugin:opener|open_path", {{"path", (data_ / "backgrounds").string()}, {"with", "nautilus"}}));
}

TEST_F(Opener, MissingOpenerIsReported) {
  opener_ = test::scoped_tool(&platform::ToolPaths::opener, temp_ / "no-such-opener");
  auto answer = call("plugin:opener|open_url", {{"url", "https://example.com/"}});
  ASSERT_FALSE(answer);
  // Error 2 is ENOENT, the system's code for a file that does not exist: a failed start must reach
  // the page as the command's error and not be lost in the background.
  EXPECT_NE(answer.error().find("(os error 2)"), std::string::npos) << answer.error();
}
}  // namespace
