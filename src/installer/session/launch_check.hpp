#pragma once
#include <filesystem>
#include <tuple>
#include <type_traits>

#include "installer/launch/launch_plan.hpp"
#include "runtime/layout.hpp"
#include "support/record.hpp"
#include "support/result.hpp"

namespace installer {
// The eleven keys in their fixed order.
constexpr auto record_fields(std::type_identity<LaunchCheck>) {
  using C = LaunchCheck;
  return std::tuple{support::Field{"minecraft", &C::minecraft},
                    support::Field{"fabric", &C::fabric},
                    support::Field{"mainClass", &C::main_class},
                    support::Field{"ramMb", &C::ram_mb},
                    support::Field{"javaVersion", &C::java_version},
                    support::Field{"classpathEntries", &C::classpath_entries},
                    support::Field{"arm64NativeJars", &C::arm64_native_jars},
                    support::Field{"checkedAssets", &C::checked_assets},
                    support::Field{"jvmArgumentCount", &C::jvm_argument_count},
                    support::Field{"gameArgumentCount", &C::game_argument_count},
                    support::Field{"authenticationRequired", &C::authentication_required}};
}
using support::to_json;

// Verifies the installation a launch would start and answers its summary. The caller holds the busy flag.
support::Result<LaunchCheck> launch_check(const runtime::Layout& layout);
}  // namespace installer
