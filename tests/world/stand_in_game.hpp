#pragma once
// The stand-in game of launch tests: a real client jar holding the plans' main classes (see stand_in/), and the
// managed-Java wrapper that keeps what the hub handed the Java executable and starts the machine's OpenJDK.
#include <filesystem>
#include <string>
#include <vector>

namespace test {
// The machine's OpenJDK launcher (Debian's openjdk-17).
inline constexpr const char* system_java = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";

// Bytes of the stand-in client jar built with the tests.
const std::string& stand_in_client_jar();

// Replaces `java` with the wrapper. It keeps its command line, its environment (NUL-separated) and the argument
// file read from its standard input in `keep`, then runs the machine's JVM with that file minus the options it
// refuses (the macOS-only `-XstartOnFirstThread`, and `--sun-misc-unsafe-memory-access` of newer runtimes).
// A "ignore-term" line in stand-in.cfg of the working folder makes the game ignore SIGTERM.
void write_java_wrapper(const std::filesystem::path& java, const std::filesystem::path& keep,
                        const std::string& jvm = system_java);
// The wrapper's script text.
std::string java_wrapper_script(const std::filesystem::path& keep, const std::string& jvm = system_java);

// What the wrapper kept.
struct WrapperRecord {
  std::vector<std::string> command_line;
  std::vector<std::string> environment;
  std::string argument_file;
};
WrapperRecord read_wrapper_record(const std::filesystem::path& keep);
}  // namespace test
