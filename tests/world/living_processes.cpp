/*
 * Walks the numeric folders of /proc, splits each command line into words for the caller's
 * predicate and takes state and parent from the stat file of those that match.
 */
#include "world/living_processes.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace test {
namespace fs = std::filesystem;

std::vector<std::pair<pid_t, pid_t>> living_processes(const std::function<bool(const std::vector<std::string>&)>& matches) {
  std::vector<std::pair<pid_t, pid_t>> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::vector<std::string> words;
    // The arguments in cmdline are separated by NUL bytes; a process without a command line
    // reaches the predicate with no words.
    for (std::string word; std::getline(cmdline, word, '\0');) words.push_back(word);
    if (!matches(words)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid …": the name may hold blanks, so read on after its closing parenthesis.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    // Zombies are left out. If the process vanished meanwhile, the line is empty, the extraction
    // fails and it is skipped.
    if (rest >> state >> parent && state != 'Z') out.emplace_back(std::stoi(name), parent);
  }
  return out;
}
}  // namespace test
