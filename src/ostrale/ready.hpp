#pragma once
#include <filesystem>

namespace installer::ostrale {
// Whether the ready marker of the hub-managed edition exists (a regular file; never fails).
bool ready(const std::filesystem::path& root);
}  // namespace installer::ostrale
