#pragma once
// An install interrupted the hard way: a child process of the test executable runs a disabled test that installs
// against the parent's world and is killed while one of its requests is held.
#include <filesystem>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/https_server.hpp"

namespace test {
// Runs `child_test` of this executable in a child process whose environment names `config` in `config_variable`,
// waits for the request `server` holds and kills the child with SIGKILL there. Fails the test unless the held
// request arrived and the child died of the signal; call it inside ASSERT_NO_FATAL_FAILURE. When given,
// `before_kill` is polled once the request is held, and the kill waits until it holds (at most 30 s).
void kill_child_at_hold(HttpsServer& server, const std::string& child_test, const std::string& config_variable,
                        const std::filesystem::path& config, const std::function<bool()>& before_kill = {});

// Runs `child_test` as kill_child_at_hold does, but kills it once `ready` holds (polled, at most 60 s).
void kill_child_when(const std::string& child_test, const std::string& config_variable,
                     const std::filesystem::path& config, const std::function<bool()>& ready);

// The id of a process that has ended and been reaped.
pid_t ended_process_id();

// Another process, alive until this object ends (it is killed and reaped then).
class LiveProcess {
 public:
  LiveProcess();
  ~LiveProcess();
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A temporary's name as `pid` would have made it with `prefix` now (or `nanos` after the epoch when given).
std::string temporary_name_of(std::string_view prefix, pid_t pid, std::optional<std::uint64_t> nanos = std::nullopt);

// The download temporaries (regular files named ".kormeda-part-{pid}-{ns}") anywhere below `root`.
std::vector<std::filesystem::path> download_temporaries(const std::filesystem::path& root);

// Entries in a folder that only look like download temporaries, as a user might keep them there: other names,
// and the temporary's very name on a folder and on a symbolic link. None is the hub's to remove.
class LookAlikes {
 public:
  explicit LookAlikes(const std::filesystem::path& folder);
  // The look-alikes that are gone or changed.
  std::vector<std::string> lost() const;

 private:
  std::filesystem::path folder_;
};
}  // namespace test
