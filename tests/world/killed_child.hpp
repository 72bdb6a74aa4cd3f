#pragma once
// An install interrupted the hard way: a child process of the test executable runs a disabled test that installs
// against the parent's world and is killed while one of its requests is held.
#include <filesystem>
#include <functional>
#include <string>

#include "world/https_server.hpp"

namespace test {
// Runs `child_test` of this executable in a child process whose environment names `config` in `config_variable`,
// waits for the request `server` holds and kills the child with SIGKILL there. Fails the test unless the held
// request arrived and the child died of the signal; call it inside ASSERT_NO_FATAL_FAILURE. When given,
// `before_kill` is polled once the request is held, and the kill waits until it holds (at most 30 s).
void kill_child_at_hold(HttpsServer& server, const std::string& child_test, const std::string& config_variable,
                        const std::filesystem::path& config, const std::function<bool()>& before_kill = {});
}  // namespace test
