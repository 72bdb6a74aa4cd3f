/*
 * Runs parts of this test executable as child processes, kills them at a chosen point and offers
 * what a test needs to judge the leftovers: process ids that are dead or alive, names of
 * temporaries, a search for them and files that merely resemble them. Both kill functions start
 * /proc/self/exe with a gtest filter, hold back their verdict until the child is killed and
 * reaped, and then assert.
 */
#include "world/killed_child.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>

#include "support/process.hpp"
#include "world/temp_dir.hpp"
#include "world/time.hpp"

namespace test {
void kill_child_at_hold(HttpsServer& server, const std::string& child_test, const std::string& config_variable,
                        const std::filesystem::path& config, const std::function<bool()>& before_kill) {
  auto child = support::Child::spawn(
      {.program = "/proc/self/exe",
       .args = {"--gtest_filter=" + child_test, "--gtest_also_run_disabled_tests"},
       .env = support::with_env(support::current_environment(), config_variable, config.string())});
  ASSERT_TRUE(child) << child.error();
  const bool reached = server.wait_for_hold(std::chrono::seconds(120));
  // Without a held request this is true at once, so the 30 s of polling are skipped and the
  // failure names the request that never came.
  const bool ready = !reached || !before_kill || wait_until(before_kill, std::chrono::seconds(30));
  // The two results above are asserted only after the kill and the wait, since a fatal assertion
  // returns and would leave the child running and the request held.
  ASSERT_TRUE(child->kill(SIGKILL));
  auto ended = child->wait();
  // Released only once the child is gone, so it cannot receive the answer and carry on.
  server.release_hold();
  ASSERT_TRUE(reached) << "the child never reached the held request";
  ASSERT_TRUE(ready) << "the held child never got to where it was to be killed";
  ASSERT_TRUE(ended);
  // A child that ended by itself before the kill shows up here, because its status carries no
  // SIGKILL.
  EXPECT_EQ(ended->signal, SIGKILL);
}

void kill_child_when(const std::string& child_test, const std::string& config_variable,
                     const std::filesystem::path& config, const std::function<bool()>& ready) {
  auto child = support::Child::spawn(
      {.program = "/proc/self/exe",
       .args = {"--gtest_filter=" + child_test, "--gtest_also_run_disabled_tests"},
       .env = support::with_env(support::current_environment(), config_variable, config.string())});
  ASSERT_TRUE(child) << child.error();
  const bool reached = wait_until(ready, std::chrono::seconds(60));
  ASSERT_TRUE(child->kill(SIGKILL));
  auto ended = child->wait();
  ASSERT_TRUE(reached) << "the child never got to where it was to be killed";
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGKILL);
}

pid_t ended_process_id() {
  auto child = support::Child::spawn({.program = "/bin/true", .args = {}, .env = {}});
  EXPECT_TRUE(child) << child.error();
  // EXPECT_TRUE does not return on failure, so the missing child needs its own exit.
  if (!child) return -1;
  EXPECT_TRUE(child->wait());
  return child->pid();
}

LiveProcess::LiveProcess() {
  auto child = support::Child::spawn({.program = "/bin/sleep", .args = {"300"}, .env = {}});
  EXPECT_TRUE(child) << child.error();
  if (child) pid_ = child->pid();
  // The object owns the process from here; the Child is dropped without reaping it.
}

LiveProcess::~LiveProcess() {
  // A failed spawn leaves -1, and kill(-1, SIGKILL) would signal every process this user may
  // signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  (void)::waitpid(pid_, &status, 0);
}

std::string temporary_name_of(std::string_view prefix, pid_t pid, std::optional<std::uint64_t> nanos) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // With the prefix ".kormeda-part-", pid 12 and nanos 34 the name becomes ".kormeda-part-12-34".
  const auto made = nanos.value_or(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  return std::string(prefix) + std::to_string(pid) + "-" + std::to_string(made);
}

std::vector<std::filesystem::path> download_temporaries(const std::filesystem::path& root) {
  // Both numbers start with a nonzero digit, so "012" is refused, and regex_match must cover the
  // whole name, so a trailing ".txt" is refused too.
  static const std::regex temporary(R"(\.kormeda-part-[1-9][0-9]*-[1-9][0-9]*)");
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so a link to a regular file has to be excluded separately.
    if (entry.is_regular_file() && !entry.is_symlink() &&
        std::regex_match(entry.path().filename().string(), temporary))
      found.push_back(entry.path());
  }
  return found;
}

namespace {
// File names and their contents.
const std::vector<std::pair<std::string, std::string>> look_alike_files = {
    {".kormeda-part-notes", "a user's notes"},
    {".kormeda-part-12-34.txt", "an extension"},
    {".kormeda-part-12", "no time"},
    {".kormeda-part-012-34", "a padded number"},
    {"kormeda-part-12-34", "no dot"},
};
// This name and the next fit the temporary pattern in full; only the kind of entry sets them
// apart.
constexpr const char* folder_look_alike = ".kormeda-part-12-35";
constexpr const char* link_look_alike = ".kormeda-part-12-36";
}  // namespace

LookAlikes::LookAlikes(const std::filesystem::path& folder) : folder_(folder) {
  for (const auto& [name, bytes] : look_alike_files) write_file(folder / name, bytes);
  write_file(folder / folder_look_alike / "inside", "kept");
  // The target is relative to the link's own folder and leads to a regular file, so code that
  // follows links would take this entry for a temporary.
  std::filesystem::create_symlink(std::filesystem::path(folder_look_alike) / "inside", folder / link_look_alike);
}

std::vector<std::string> LookAlikes::lost() const {
  std::vector<std::string> lost;
  for (const auto& [name, bytes] : look_alike_files) {
    std::error_code error;
    // A missing file gives false here instead of throwing, and read_file is then not reached.
    if (!std::filesystem::is_regular_file(folder_ / name, error) || read_file(folder_ / name) != bytes)
      lost.push_back(name);
  }
  if (!std::filesystem::exists(folder_ / folder_look_alike / "inside")) lost.emplace_back(folder_look_alike);
  if (!std::filesystem::is_symlink(folder_ / link_look_alike)) lost.emplace_back(link_look_alike);
  return lost;
}
}  // namespace test
