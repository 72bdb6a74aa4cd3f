#pragma once
#include <filesystem>
#include <string>

#include "platform/app.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

// Bodies of the self-update commands; they run on an asynchronous worker, not the blocking pool.
namespace hub_update {
support::Result<support::OrderedJson> check_command(const platform::App& app);
// On success the application restarts (through app.request_restart) and nothing is answered.
support::Result<support::OrderedJson> install_command(const platform::App& app, const std::filesystem::path& root,
                                                      const std::string& expected_version);
}  // namespace hub_update
