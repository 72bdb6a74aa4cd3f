/*
 * Checks how the launch arguments are built and how the output of the game reaches its log. The
 * rendering tests fill templates from one ordered table, made by plan and table from fixed values,
 * and the argument file tests quote the results. The output tests first feed OutputLines directly
 * in chosen read sizes, then run copy_output on a real pipe with its own thread. One token is
 * shared by all of them, as a value to be rendered and as the text that must not appear in a log.
 */
#include "installer/launch/launch_args.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/files.hpp"
#include "world/temp_dir.hpp"

namespace {
const std::string token = "tok.EN-secret_0123456789";

// An empty fabric also switches the Minecraft version, so the two forms of the version name cannot
// be mistaken for each other: "26.3" alone, or "fabric-loader-0.16.14-1.21.1".
installer::LaunchPlan plan(const std::string& fabric) {
  installer::LaunchPlan p;
  p.check.minecraft = fabric.empty() ? "26.3" : "1.21.1";
  p.check.fabric = fabric;
  p.asset_index = "17";
  return p;
}

// The two parameters are the values that tests vary: a game folder that contains a placeholder and
// an empty xuid.
installer::PlaceholderTable table(const std::string& game_directory = "/root/game", const std::string& xuid = "77") {
  installer::GameCredentials c{.uuid = std::string(32, 'a'), .name = "Hrac", .access_token = token, .xuid = xuid,
                               .client_id = std::string(36, '-')};
  return installer::placeholder_table(plan("0.16.14"), c,
                                      {.natives_directory = "/logs/natives",
                                       .classpath = "/a.jar:/b.jar",
                                       .game_directory = game_directory,
                                       .assets_root = "/root/game/assets"});
}

TEST(RenderArgument, PlaceholdersRenderInTableOrder) {
  struct Case {
    std::string input;
    support::Result<std::string> expected;
  };
  // A "$" counts only when "{" follows directly, so "$ {x}" passes unchanged. Any "${" that no
  // pair has replaced, be it an unknown key or one without its closing brace, fails the whole
  // argument.
  const Case cases[] = {
      {"${auth_access_token}", token},
      {"--name=${auth_player_name}", "--name=Hrac"},
      {"${version_name}", "fabric-loader-0.16.14-1.21.1"},
      {"-cp ${classpath} ${launcher_name}/${launcher_version}", "-cp /a.jar:/b.jar Brivel Hub/0.1.60"},
      {"${user_type} ${version_type} ${assets_index_name} ${clientid}",
       "msa release 17 " + std::string(36, '-')},
      {"$HOME and $ {x}", "$HOME and $ {x}"},
      {"${unknown_key}", support::fail("Nepodporovaný spouštěcí argument")},
      {"${auth_xuid", support::fail("Nepodporovaný spouštěcí argument")},
  };
  for (const auto& c : cases) EXPECT_EQ(installer::render_argument(c.input, table()), c.expected) << c.input;
}

TEST(RenderArgument, ValuesAreScannedByLaterPairsOnly) {
  // A game folder bringing in "${" fails every argument that uses it.
  EXPECT_EQ(installer::render_argument("${game_directory}", table("/x/${auth_uuid}")),
            support::fail("Nepodporovaný spouštěcí argument"));
  // A later key inside an earlier value is rendered; an earlier one is not.
  EXPECT_EQ(installer::render_argument("${natives_directory}", table()), "/logs/natives");
  // The indexes depend on the order of the table: 0 is natives_directory, 14 is assets_index_name.
  // A value put in at 0 is still seen by the later assets_root pair and becomes
  // "/root/game/assets". One put in at 14 names a pair that has already had its turn, so its "${"
  // remains and the argument fails.
  auto t = table();
  t[0].second = "${assets_root}";
  EXPECT_EQ(installer::render_argument("${natives_directory}", t), "/root/game/assets");
  t[0].second = "x";
  t[14].second = "${natives_directory}";
  EXPECT_EQ(installer::render_argument("${assets_index_name}", t), support::fail("Nepodporovaný spouštěcí argument"));
}

TEST(RenderArgument, VersionNameWithoutFabricIsTheMinecraftVersion) {
  EXPECT_EQ(installer::version_name(plan("").check), "26.3");
  EXPECT_EQ(installer::version_name(plan("0.20.1").check), "fabric-loader-0.20.1-1.21.1");
}

TEST(ArgumentFile, QuotesEveryArgumentOnItsOwnLine) {
  // An empty value must still produce a line of its own, "", or the arguments after it would move
  // up by one.
  auto empty_xuid = installer::render_argument("${auth_xuid}", table("/g", ""));
  ASSERT_TRUE(empty_xuid);
  EXPECT_EQ(installer::argument_file({}), "");
  EXPECT_EQ(installer::argument_file({*empty_xuid}), "\"\"\n");
  EXPECT_EQ(installer::argument_file({"a\"b\\c", "with space", "Žluťoučký kůň\u00a0"}),
            "\"a\\\"b\\\\c\"\n\"with space\"\n\"Žluťoučký kůň\u00a0\"\n");
}

TEST(ArgumentFile, ControlCharactersAreRefused) {
  // Covers tab, line breaks, DEL, NUL and two characters from U+0080 to U+009F, which take two
  // bytes in UTF-8. U+00A0, the first one after that range, is accepted below. One bad argument
  // refuses the whole list.
  for (const std::string& bad : {std::string("a\tb"), std::string("a\nb"), std::string("a\rb"), std::string("\x7f"),
                                 std::string("x\u0085"), std::string("\u009f"), std::string(1, '\0')}) {
    EXPECT_EQ(installer::argument_file({"fine", bad}), support::fail("Neplatný spouštěcí argument"));
  }
  EXPECT_TRUE(installer::argument_file({"\u00a0"}));
}

// Feeds bytes in reads of `chunk` and collects the pieces.
std::vector<std::string> pieces_of(const std::string& bytes, std::size_t chunk = 8192,
                                   const std::string& masked = token) {
  installer::OutputLines lines(masked);
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    lines.feed(std::string_view(bytes).substr(at, chunk), [&](const std::string& piece) { out.push_back(piece); });
  }
  // A last line without a newline stays inside the object until flush, so leaving this out would
  // lose it.
  if (auto last = lines.flush(); !last.empty()) out.push_back(last);
  return out;
}

TEST(OutputLines, LinesAreMaskedDecodedAndKeptWhole) {
  // With reads of 5 bytes the token of 24 characters is spread over several feeds and has to be
  // recognised across them. Each invalid byte becomes one U+FFFD.
  auto pieces = pieces_of("first " + token + " and " + token + "\nbad \xff\xfe bytes\nlast without end", 5);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "first [redacted] and [redacted]\n");
  EXPECT_EQ(pieces[1], "bad \uFFFD\uFFFD bytes\n");
  EXPECT_EQ(pieces[2], "last without end");
}

// No caller passes an empty token today; should one, the text passes unmasked instead of growing without end.
TEST(OutputLines, AnEmptyTokenMasksNothing) {
  const std::string line_text = "no ${token} here [redacted]\n";
  EXPECT_EQ(pieces_of(line_text + "last", 8192, ""), (std::vector<std::string>{line_text, "last"}));
  // Ten bytes over the bound and no newline: the text must come out as two pieces, not as one that
  // keeps growing.
  const std::string overlong(installer::game_line_bound + 10, 'x');
  EXPECT_EQ(pieces_of(overlong, 8192, "").size(), 2u);
}

TEST(OutputLines, OverlongLineIsCutIntoBoundedPiecesWithTokensMasked) {
  // Tokens placed across every piece boundary the cutter could choose, and multi-byte characters throughout.
  std::string line;
  while (line.size() < 20 * installer::game_line_bound) line += token + "ž-";
  // The repeated unit is 27 bytes long and a read is 8192, which is 303 units and 11 bytes. Each
  // read therefore ends at another place in the unit, inside the token as well as inside the
  // two-byte "ž".
  auto pieces = pieces_of(line + "\n");
  ASSERT_GT(pieces.size(), 4u);
  std::string joined;
  for (const auto& piece : pieces) {
    // The limit allows for one further read of 8192 bytes and a small margin above the bound.
    EXPECT_LE(piece.size(), installer::game_line_bound + 8192 + 16);
    EXPECT_EQ(piece.find(token), std::string::npos);
    EXPECT_EQ(piece.find("\uFFFD"), std::string::npos);
    joined += piece;
  }
  std::string expected;
  // Builds the expected text from the uncut line, so the joined pieces show that cutting neither
  // lost nor doubled a byte.
  for (std::size_t pos = 0; pos < line.size();) {
    auto found = line.find(token, pos);
    if (found == std::string::npos) {
      expected.append(line, pos);
      break;
    }
    expected.append(line, pos, found - pos).append("[redacted]");
    pos = found + token.size();
  }
  EXPECT_EQ(joined, expected + "\n");
}

// Copies what a writer sends into a log through a real pipe and thread.
std::string copied(const std::function<void(int)>& writer, const std::filesystem::path& folder) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  auto log = std::make_shared<installer::GameLog>();
  auto file = support::open_file(folder / "minecraft.log", O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
  EXPECT_TRUE(file);
  log->file = std::move(*file);
  // The read end now belongs to the copier. The write end stays here and is closed after the
  // writer, which gives the thread its end of file.
  EXPECT_TRUE(installer::copy_output(support::Fd(ends[0]), log, std::make_shared<const std::string>(token)));
  writer(ends[1]);
  ::close(ends[1]);
  // The thread ends at the end of the pipe and drops its reference.
  std::weak_ptr<installer::GameLog> watch = log;
  // The test's own reference has to go first, or the watch could not expire. The wait lasts at
  // most 500 × 20 ms, 10 seconds, and the log is read after it.
  log.reset();
  for (int i = 0; i < 500 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(watch.expired());
  return test::read_file(folder / "minecraft.log");
}

TEST(CopyOutput, CapStopsTheLogWhileThePipeKeepsDraining) {
  test::TempDir dir;
  const std::string line(1000, 'x');
  std::size_t sent = 0;
  auto text = copied(
      [&](int fd) {
        // 12 MiB in whole lines: every write must complete, so the pipe is drained past the cap.
        while (sent < 12u * 1024 * 1024) {
          ASSERT_TRUE(support::write_all(fd, line + "\n"));
          sent += line.size() + 1;
        }
        ASSERT_TRUE(support::write_all(fd, token + "\n"));
      },
      dir.path());
  // A line takes 1001 bytes with its newline. The line that crosses the cap is still written
  // whole, so the log ends less than 1001 bytes above the cap and its length divides evenly by
  // 1001.
  EXPECT_GE(text.size(), installer::game_log_cap);
  EXPECT_LT(text.size(), installer::game_log_cap + line.size() + 1);
  EXPECT_EQ(text.size() % (line.size() + 1), 0u);
}
}  // namespace

namespace {
TEST(CopyOutput, OverlongLineIsWrittenInPiecesUpToTheCap) {
  test::TempDir dir;
  std::string chunk;
  while (chunk.size() < 65536) chunk += token + "ž-";
  auto text = copied(
      [&](int fd) {
        // Sends 20 MiB without a newline, so the cap has to work on pieces of a line. The log may
        // pass it by one piece at most, and neither a token nor a character may be split at a cut.
        for (std::size_t sent = 0; sent < 20u * 1024 * 1024; sent += chunk.size()) {
          ASSERT_TRUE(support::write_all(fd, chunk));
        }
        ASSERT_TRUE(support::write_all(fd, "\n"));
      },
      dir.path());
  EXPECT_GE(text.size(), installer::game_log_cap);
  EXPECT_LE(text.size(), installer::game_log_cap + installer::game_line_bound);
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_EQ(text.find("\uFFFD"), std::string::npos);
}
}  // namespace
