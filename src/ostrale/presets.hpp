#pragma once
// Settings files of a game folder preset for quick play: the game's accessibility onboarding counts as done, the
// WorldWeaver mod's welcome screen as shown and its check for new versions is off.
#include <filesystem>

#include "support/result.hpp"

namespace installer::ostrale {
// In G/options.txt, every whole line "onboardAccessibility:true" (with its LF, CRLF or no line end) becomes
// "...:false"; a missing file is created with that one line. Other lines stay byte for byte.
support::Status prepare_quick_play_options(const std::filesystem::path& game_dir);
// Sets "internal"."did_present_welcome_screen" true and "general"."check_for_new_versions" false in
// G/config/wover/client.json, unless the welcome screen is already marked as shown.
support::Status prepare_quick_play_mod_settings(const std::filesystem::path& game_dir);
}  // namespace installer::ostrale
