// Interrupts a mods folder replacement after every step, by an exception and by SIGKILL of a child process doing
// the install, then recovers: the live folder must be exactly the old pack or exactly the new one, and the old
// folder (with the user's edits) must survive in the backups whenever it is no longer live.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "installer/mods/mod_pack.hpp"
#include "mod_world.hpp"

namespace {
namespace fs = std::filesystem;
using modworld::Files;
using modworld::Tree;

// old-only.jar no longer has the bytes that the old manifest lists. The backup must keep this
// edited version, so the trees are compared with what was installed and not with what was listed.
const Files kOldInstalled = {{"shared.jar", "shared bytes"}, {"old-only.jar", "edited by the user"}};
const Files kOldListed = {{"shared.jar", "shared bytes"}, {"old-only.jar", "old bytes"}};
// Three files make the file-placed step occur three times, which is why kPoints lists it with
// occurrences 1 to 3.
const Files kNew = {{"shared.jar", "shared bytes"}, {"new-only.jar", "new bytes"}, {"zeta.jar", "zeta bytes"}};

// A type of its own, so EXPECT_THROW cannot mistake a real installer error for the planned
// interruption.
struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

// One replacement of the old pack by the new one below a fresh pack base.
class Replacement {
 public:
  // The members below are initialised before this body runs, in the order they are declared: pack
  // needs dir, and the trees are filled last.
  Replacement() {
    modworld::write_tree(pack.mods(), kOldInstalled);
    test::write_file(pack.mods() / ".kormeda-receipt.json", installer::write_mod_manifest(old_pack));
    for (const auto& file : new_pack.files) {
      if (file.filename == "shared.jar") continue;  // copied from the live folder
      // Puts the file in the download cache under its digest, so the replacement has its bytes at
      // hand without a server.
      test::write_file(pack.base / "mod-downloads" / *file.sha256 / file.filename, kNew.at(file.filename));
    }
    // Taken before any run, so it holds the user's edit and the old receipt.
    old_tree = modworld::snapshot(pack.mods());
    new_tree = Tree(kNew.begin(), kNew.end());
    new_tree[".kormeda-receipt.json"] = installer::write_mod_manifest(new_pack);
  }

  support::Status run() { return installer::install_client_pack_inner(pack.base, new_pack, std::nullopt, false); }

  test::Restore pins = modworld::use_plain_pins();
  test::TempDir dir;
  modworld::PackBase pack{dir.path()};
  installer::ModManifest old_pack = modworld::ostrale_pack("1.0.0", kOldListed);
  installer::ModManifest new_pack = modworld::ostrale_pack("1.0.1", kNew);
  Tree old_tree, new_tree;
};

// Calls `action` at the n-th time (1-based) that `step` is reached, for the scope.
[[nodiscard]] test::Restore at_step(const std::string& step, int occurrence, std::function<void()> action) {
  // The hook is a copyable function that captures by value; the shared pointer keeps one count for
  // all its copies.
  auto seen = std::make_shared<int>(0);
  return test::scoped_pack_step_hook([=](std::string_view reached) {
    // Counts matching steps only and compares for equality, so the action runs once. For
    // "file-placed" and 2, the first placement raises the count to 1 and the second triggers the
    // action.
    if (reached == step && ++*seen == occurrence) action();
  });
}

struct CrashPoint {
  std::string step;
  int occurrence;
  bool new_pack_live;  // what recovery must leave live
};

// The swap is the turning point: an interruption at any earlier step goes back to the old pack,
// and from "swapped" on the new pack stays live.
const CrashPoint kPoints[] = {
    {"transaction-created", 1, false}, {"ready-created", 1, false}, {"file-placed", 1, false},
    {"file-placed", 2, false},         {"file-placed", 3, false},   {"receipt-written", 1, false},
    {"parked", 1, false},              {"swapped", 1, true},        {"backup-moved", 1, true},
};

// Records the steps of an uninterrupted run and compares them, in order and with repeats, with the
// table. A step added to, removed from or moved in the installer fails here until kPoints follows.
TEST(ReplacementSteps, CrashTableCoversEveryStep) {
  Replacement replacement;
  std::vector<std::string> steps;
  auto hook = test::scoped_pack_step_hook([&](std::string_view step) { steps.emplace_back(step); });
  ASSERT_TRUE(replacement.run().has_value());
  std::vector<std::string> table;
  for (const auto& point : kPoints) table.push_back(point.step);
  EXPECT_EQ(steps, table);
}

enum class Crash { exception, sigkill };

struct CrashCase {
  Crash how;
  CrashPoint point;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.point.step << "#" << c.point.occurrence; }

// Runs the replacement in a forked child that stops at the crash point and is killed there with SIGKILL.
void kill_child_at(Replacement& replacement, const CrashPoint& point) {
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // Installed after the fork, so the hook exists in the child alone.
    auto hook = at_step(point.step, point.occurrence, [&] {
      // One byte tells the parent that the step was reached. The child then waits without
      // returning, so no destructor or error handling runs before the kill; the loop is needed
      // because pause returns after a handled signal.
      char reached = 'x';
      (void)!::write(ready[1], &reached, 1);
      for (;;) ::pause();
    });
    (void)replacement.run();
    ::_exit(0);
  }
  ::close(ready[1]);
  char reached = 0;
  // Blocks until the child reports. The parent has closed its own write end, so if the child exits
  // without reaching the step, read returns 0 instead of waiting for ever.
  ssize_t n = ::read(ready[0], &reached, 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked after the kill and the wait, so a failure leaves no child behind.
  ASSERT_EQ(n, 1) << "the child finished without reaching " << point.step;
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

class CrashRecovery : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashRecovery, LiveFolderIsOldOrNewPackWhole) {
  Replacement replacement;
  const auto& point = GetParam().point;
  if (GetParam().how == Crash::exception) {
    // Lives for this block only; recovery and the second run below must not be interrupted again.
    auto hook = at_step(point.step, point.occurrence, [] { throw Interrupted(); });
    EXPECT_THROW((void)replacement.run(), Interrupted);
  } else {
    kill_child_at(replacement, point);
  }

  auto recovered = installer::recover_pack(replacement.pack.base);
  ASSERT_TRUE(recovered.has_value()) << recovered.error();
  EXPECT_FALSE(fs::exists(replacement.pack.transaction()));
  auto live = modworld::snapshot(replacement.pack.mods());
  auto backups = replacement.pack.backup_folders();
  if (point.new_pack_live) {
    EXPECT_EQ(live, replacement.new_tree);
    // A size mismatch has to stop the test here, before backups[0] is read.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(modworld::snapshot(backups[0]), replacement.old_tree);
  } else {
    EXPECT_EQ(live, replacement.old_tree);
    EXPECT_TRUE(backups.empty());
  }

  // The next run completes the replacement.
  auto finished = replacement.run();
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(modworld::snapshot(replacement.pack.mods()), replacement.new_tree);
  // One backup in both situations: if the new pack was already live, the second run adds none, and
  // if the old one had been restored, this run creates the first.
  ASSERT_EQ(replacement.pack.backup_folders().size(), 1u);
  EXPECT_EQ(modworld::snapshot(replacement.pack.backup_folders()[0]), replacement.old_tree);
}

TEST(CrashRecovery, InterruptedRollBackFinishedByNextRecovery) {
  Replacement replacement;
  {
    auto hook = at_step("parked", 1, [] { throw Interrupted(); });
    EXPECT_THROW((void)replacement.run(), Interrupted);
    // This step belongs to recovery and does not occur in an ordinary replacement, so kPoints does
    // not contain it. The first interruption leaves a parked folder, the second stops its
    // restoration, and the last call has to finish from there.
    hook = at_step("rolled-back", 1, [] { throw Interrupted(); });
    EXPECT_THROW((void)installer::recover_pack(replacement.pack.base), Interrupted);
  }
  auto recovered = installer::recover_pack(replacement.pack.base);
  ASSERT_TRUE(recovered.has_value()) << recovered.error();
  EXPECT_EQ(modworld::snapshot(replacement.pack.mods()), replacement.old_tree);
  EXPECT_FALSE(fs::exists(replacement.pack.transaction()));
  EXPECT_TRUE(replacement.pack.backup_folders().empty());
}

// Pairs both ways of crashing with each of the nine points, giving 18 cases.
std::vector<CrashCase> crash_cases() {
  std::vector<CrashCase> cases;
  for (Crash how : {Crash::exception, Crash::sigkill}) {
    for (const auto& point : kPoints) cases.push_back({how, point});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CrashRecovery, ::testing::ValuesIn(crash_cases()), [](const auto& info) {
  std::string name = std::string(info.param.how == Crash::exception ? "Throw_" : "Sigkill_") + info.param.point.step +
                     "_" + std::to_string(info.param.point.occurrence);
  // GoogleTest allows only letters, digits and underscores in these names, so
  // "Throw_file-placed_2" becomes "Throw_file_placed_2". The occurrence keeps the three placements
  // apart.
  for (auto& c : name) {
    if (c == '-') c = '_';
  }
  return name;
});
}  // namespace
