#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test {
// Living processes (pid and parent pid) whose command line, read from /proc, `matches`.
std::vector<std::pair<pid_t, pid_t>> living_processes(const std::function<bool(const std::vector<std::string>&)>& matches);
}  // namespace test
