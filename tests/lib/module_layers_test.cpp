#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using Graph = std::map<std::string, std::vector<std::string>>;

// The DEPS of every `brivel_module(name DEPS ... LIBS ...)` call in a CMake text.
Graph module_deps(const std::string& cmake_text) {
  Graph graph;
  static const std::regex call(R"(brivel_module\(\s*(\w+)([^)]*)\))");
  for (std::sregex_iterator it(cmake_text.begin(), cmake_text.end(), call), end; it != end; ++it) {
    std::vector<std::string>& deps = graph[(*it)[1]];
    const std::string arguments = (*it)[2];
    static const std::regex word(R"(\S+)");
    bool in_deps = false;
    for (std::sregex_iterator w(arguments.begin(), arguments.end(), word); w != std::sregex_iterator(); ++w) {
      const std::string token = w->str();
      if (token == "DEPS" || token == "LIBS") {
        in_deps = token == "DEPS";
      } else if (in_deps) {
        deps.push_back(token);
      }
    }
  }
  return graph;
}

// The modules that the `#include "<module>/…"` lines of a source text name. The page configuration in config/ is
// compiled into platform; brivel/ is the generated build settings header, which every module may include.
std::set<std::string> included_modules(const std::string& source) {
  std::set<std::string> modules;
  static const std::regex include(R"(^\s*#\s*include\s*"(\w+)/)", std::regex::multiline);
  for (std::sregex_iterator it(source.begin(), source.end(), include), end; it != end; ++it) {
    const std::string folder = (*it)[1];
    if (folder == "brivel") continue;
    modules.insert(folder == "config" ? "platform" : folder);
  }
  return modules;
}

// "file includes module/" for every include of a module that is neither the file's own nor one of its DEPS.
std::vector<std::string> undeclared_includes(const std::string& module, const fs::path& folder, const Graph& graph) {
  std::vector<std::string> found;
  const std::vector<std::string>& deps = graph.at(module);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
    for (const std::string& named : included_modules(test::read_file(entry.path()))) {
      if (named != module && std::find(deps.begin(), deps.end(), named) == deps.end())
        found.push_back(fs::relative(entry.path(), BRIVEL_SOURCE_DIR).string() + " includes " + named + "/");
    }
  }
  return found;
}

// One dependency cycle as "a -> b -> a", or "" when the modules form none.
std::string find_cycle(const Graph& graph) {
  enum class Mark { unseen, open, done };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::string cycle;
  auto visit = [&](auto&& self, const std::string& module) -> bool {
    marks[module] = Mark::open;
    path.push_back(module);
    auto found = graph.find(module);
    for (const std::string& dep : found == graph.end() ? std::vector<std::string>{} : found->second) {
      if (marks[dep] == Mark::open) {
        for (auto at = std::find(path.begin(), path.end(), dep); at != path.end(); ++at) cycle += *at + " -> ";
        cycle += dep;
        return true;
      }
      if (marks[dep] == Mark::unseen && self(self, dep)) return true;
    }
    path.pop_back();
    marks[module] = Mark::done;
    return false;
  };
  for (const auto& [module, deps] : graph) {
    if (marks[module] == Mark::unseen && visit(visit, module)) return cycle;
  }
  return "";
}

TEST(ModuleLayers, ReadsOnlyTheDepsOfEachModule) {
  const std::string text =
      "brivel_module(installer DEPS support platform runtime LIBS CURL::libcurl PkgConfig::RE2)\n"
      "include(${PROJECT_SOURCE_DIR}/cmake/ProbeClass.cmake)\n"
      "brivel_module(support LIBS nlohmann_json::nlohmann_json)\n"
      "brivel_module(  lib\n  DEPS support installer\n)\n";
  EXPECT_EQ(module_deps(text), (Graph{{"installer", {"support", "platform", "runtime"}},
                                      {"support", {}},
                                      {"lib", {"support", "installer"}}}));
}

struct CycleCase {
  const char* what;
  Graph graph;
  std::string cycle;
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.what; }

class ModuleCycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ModuleCycles, AreFoundWithTheirPath) { EXPECT_EQ(find_cycle(GetParam().graph), GetParam().cycle); }

INSTANTIATE_TEST_SUITE_P(Table, ModuleCycles, ::testing::Values(
    CycleCase{"layers", {{"support", {}}, {"runtime", {"support"}}, {"installer", {"runtime", "support"}},
                         {"lib", {"installer", "runtime", "support"}}}, ""},
    CycleCase{"diamond", {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {}}}, ""},
    CycleCase{"undeclared_dep", {{"a", {"outside"}}}, ""},
    CycleCase{"self", {{"a", {"a"}}}, "a -> a"},
    CycleCase{"pair", {{"installer", {"runtime"}}, {"runtime", {"installer"}}}, "installer -> runtime -> installer"},
    CycleCase{"behind_a_layer", {{"lib", {"ostrale"}}, {"ostrale", {"installer"}}, {"installer", {"runtime"}},
                                 {"runtime", {"support", "ostrale"}}, {"support", {}}},
              "installer -> runtime -> ostrale -> installer"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ModuleLayers, SourceModulesDependOnEachOtherWithoutACycle) {
  Graph graph;
  for (const auto& entry : fs::directory_iterator(fs::path(BRIVEL_SOURCE_DIR) / "src")) {
    const fs::path lists = entry.path() / "CMakeLists.txt";
    if (!entry.is_directory() || !fs::exists(lists)) continue;
    graph.merge(module_deps(test::read_file(lists)));
  }
  for (const char* module : {"support", "platform", "runtime", "installer", "ostrale", "lib"})
    ASSERT_TRUE(graph.contains(module)) << module;
  EXPECT_EQ(find_cycle(graph), "");
}

TEST(ModuleLayers, ReadsTheModulesThatIncludeLinesName) {
  const std::string source =
      "#include \"installer/fetch/net.hpp\"\n"
      "  #  include \"support/json.hpp\"\n"
      "#include \"config/app_config.hpp\"\n"
      "#include \"brivel/build_settings.hpp\"\n"
      "#include <runtime/system.h>\n"
      "// #include \"lib/play.hpp\" in a comment that starts the line elsewhere\n";
  EXPECT_EQ(included_modules(source), (std::set<std::string>{"installer", "support", "platform"}));
}

TEST(ModuleLayers, EveryIncludeOfAnotherModuleIsADeclaredDep) {
  Graph graph;
  const fs::path top(BRIVEL_SOURCE_DIR);
  for (const auto& entry : fs::directory_iterator(top / "src")) {
    const fs::path lists = entry.path() / "CMakeLists.txt";
    if (entry.is_directory() && fs::exists(lists)) graph.merge(module_deps(test::read_file(lists)));
  }
  std::vector<std::string> undeclared;
  for (const auto& [module, deps] : graph) {
    auto found = undeclared_includes(module, top / "src" / module, graph);
    undeclared.insert(undeclared.end(), found.begin(), found.end());
  }
  auto config = undeclared_includes("platform", top / "config", graph);
  undeclared.insert(undeclared.end(), config.begin(), config.end());
  EXPECT_EQ(undeclared, std::vector<std::string>{});
}
}  // namespace
