/*
 * Supplies the client jar of launch tests and a shell script that takes the place of the Java
 * executable. The script writes three records into `keep` before it starts the JVM, and
 * read_wrapper_record reads them back, so the file names in both must agree.
 */
#include "world/stand_in_game.hpp"

#include <sstream>

#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace test {
namespace {
// A separator at the end adds no empty part: "a\nb\n" gives "a" and "b". Empty parts in the middle
// are kept.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}
}  // namespace

const std::string& stand_in_client_jar() {
  static const std::string bytes = read_file(BRIVEL_STAND_IN_JAR);
  return bytes;
}

std::string java_wrapper_script(const std::filesystem::path& keep, const std::string& jvm) {
  std::filesystem::create_directories(keep);
  const std::string k = keep.native();
  // Standard input is saved first because the JVM gets /dev/null instead. exec keeps the process
  // id, so a signal sent to the wrapper reaches the JVM, and a TERM ignored by the trap stays
  // ignored across it.
  return "#!/bin/sh\n"
                         "/bin/cat /proc/$$/environ > '" + k + "/environ'\n"
                         "printf '%s\\n' \"$0\" \"$@\" > '" + k + "/command-line'\n"
                         "/bin/cat > '" + k + "/arguments'\n"
                         "/bin/grep -v -x -e '\"-XstartOnFirstThread\"' -e '\"--sun-misc-unsafe-memory-access=allow\"' '" + k +
                         "/arguments' > '" + k +
                         "/linux-arguments'\n"
                         "if [ -f stand-in.cfg ] && /bin/grep -q -x ignore-term stand-in.cfg; then trap '' TERM; fi\n"
                         "exec " + jvm + " '@" + k + "/linux-arguments' < /dev/null\n";
}

void write_java_wrapper(const std::filesystem::path& java, const std::filesystem::path& keep, const std::string& jvm) {
  write_executable(java, java_wrapper_script(keep, jvm));
}

WrapperRecord read_wrapper_record(const std::filesystem::path& keep) {
  return {.command_line = split(read_file(keep / "command-line"), '\n'),
          .environment = split(read_file(keep / "environ"), '\0'),
          .argument_file = read_file(keep / "arguments")};
}
}  // namespace test
