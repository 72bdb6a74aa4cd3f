#pragma once
#include <filesystem>
#include <string_view>

#include "support/files.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer {
// The installer's name for the safe-join rule, which lives with the other file mechanisms.
using support::safe_join;

// Replaces the file `name` below `base` atomically: a create-new temporary sibling ".kormeda-meta-<pid>-<ns>",
// written, synced and renamed over the target. On failure the target is unchanged and the temporary removed.
support::Status write_metadata(const std::filesystem::path& base, std::string_view name, std::string_view bytes);
inline constexpr std::string_view metadata_temporary_prefix = ".kormeda-meta-";
// A download's temporary sibling of its target, and a fresh folder that an archive is unpacked into.
inline constexpr std::string_view part_prefix = ".kormeda-part-";
inline constexpr std::string_view extraction_prefix = ".extract-";

// Largest local JSON file read.
inline constexpr std::size_t local_json_limit = 32 * 1024 * 1024;

// The bytes of the file `name` below `base` (at most local_json_limit), with local_json's messages.
support::Result<std::string> local_text(const std::filesystem::path& base, std::string_view name);

// Reads the JSON document `name` below `base` (at most 32 MiB). Duplicate keys keep the last value unless the
// options say otherwise.
support::Result<support::Json> local_json(const std::filesystem::path& base, std::string_view name,
                                          support::JsonOptions options = {.reject_duplicate_keys = false});
}  // namespace installer
