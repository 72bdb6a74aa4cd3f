/*
 * Turns manifest text into a record, writes the record back as JSON and decides whether a pack is
 * acceptable. The readers walk the JSON members, stop at the first misfit and report its place;
 * they judge only names and types. validate_mod_manifest applies the content rules: pack_header
 * settles which game line and version are allowed, then line_rule ties each file's URL and digest
 * to that line. line_rule relies on a header that has passed, so this order must stay.
 */
#include "installer/mods/mod_manifest.hpp"

#include <algorithm>
#include <set>

#include "installer/fetch/net.hpp"
#include "installer/mods/mod_pins.hpp"
#include "support/http.hpp"
#include "support/result.hpp"
#include "support/text.hpp"
#include "installer/metadata/game_line.hpp"

namespace installer {
namespace {
using support::Json;
using support::Result;

constexpr std::string_view unsupported = "Nepodporovaný modpack";
constexpr std::string_view bad_entry = "Neplatná položka manifestu modů";
constexpr std::uint64_t max_files = 64;
constexpr std::uint64_t max_file_size = 134'217'728;
// In bytes: 128 MiB for one file and 512 MiB for the pack. Four files at the limit just fit, and
// one more file of a single byte is too much.
constexpr std::uint64_t max_pack_size = 536'870'912;

std::string unknown_field(std::string_view key, std::string_view expected) {
  return "unknown field `" + std::string(key) + "`, expected one of " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// A null digest ends up like a missing key: both leave the member empty.
Result<std::optional<std::string>> digest_member(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = TRY(support::json_string(value));
  return std::optional<std::string>(std::move(text));
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// `from` must not be empty, since i would then stop advancing. Replaced text is not scanned again:
// "a+b" with "+" to "%2B" gives "a%2Bb".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part is closed too. Empty parts are
  // kept: "a//b" gives "a", "" and "b". The callers that count parts depend on this.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The path segments of an https URL on the mod repository's file host, port 443, without credentials, query
// or fragment; empty when the URL is anything else.
std::optional<std::vector<std::string>> mod_host_path(std::string_view url) {
  // A '?' or '#' anywhere starts a query or fragment, even an empty one.
  if (url.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto parsed = support::http::Url::parse(url);
  if (!parsed || ascii_lower(parsed->scheme()) != "https" || ascii_lower(parsed->host()) != mod_file_host ||
      parsed->port() != 443 || parsed->has_user() || parsed->has_password() || parsed->query() || parsed->fragment())
    return std::nullopt;
  std::string_view path = parsed->path();
  if (path.empty() || path.front() != '/') return std::nullopt;
  // Without dropping the leading '/', the list would begin with an empty segment.
  // "/data/x/versions/y/z" gives five segments. Nothing is decoded here, so callers handle "%2B"
  // themselves.
  return split(path.substr(1), '/');
}

bool repository_id(std::string_view id) { return id.size() == 8 && std::ranges::all_of(id, ascii_alnum); }

bool test_only_url(const ModEntry& file) {
  auto segments = mod_host_path(file.url);
  if (!segments || segments->size() != 5) return false;
  const auto& s = *segments;
  if (s[0] != "data" || s[1] != "P7dR8mSH" || s[2] != "versions" || s[3] != "vtBTVr1F") return false;
  // The '+' of the file name may appear in the URL as it is or as "%2B".
  return s[4] == file.filename || s[4] == replace_all(file.filename, "+", "%2B");
}

bool community_file(const ModEntry& file) {
  // A file name without a pin cannot take this route. With one, the digest must equal the pin
  // exactly and the URL must end in that same name.
  std::string_view pin = community_pin(file.filename);
  return !pin.empty() && file.sha256 && *file.sha256 == pin &&
         file.url == "/kormeda/downloads/ostrale/" + file.filename;
}

// Three separate cases, each asking for one kind of digest and refusing the other: SHA-512 for the
// 1.21.1 test pack, SHA-256 for the other 1.21.1 packs and for the Ostrale line. The last case
// does not look at the game version, because pack_header has already refused whatever belongs to
// neither line.
bool line_rule(const ModManifest& manifest, const ModEntry& file) {
  if (manifest.minecraft_version == "1.21.1" && manifest.test_only) {
    return file.filename == "fabric-api-0.116.1+1.21.1.jar" && test_only_url(file) && hex_digest(file.sha512, 128) &&
           !file.sha256;
  }
  if (manifest.minecraft_version == "1.21.1") {
    // The URL is bound to the pack version: in pack 1.2.0 the file "a+b.jar" must have
    // "/api/v1/game/artifacts/1.2.0/a%2Bb.jar".
    return file.url == "/api/v1/game/artifacts/" + manifest.version + "/" + replace_all(file.filename, "+", "%2B") &&
           hex_digest(file.sha256, 64) && !file.sha512;
  }
  // hex_digest has to come before blocked_digest, as it also proves that the optional holds a
  // value. It accepts capitals, hence the lowering before the block list is asked.
  return (community_file(file) || ostrale_modrinth_url(file.url)) && hex_digest(file.sha256, 64) &&
         !blocked_digest(ascii_lower(*file.sha256)) && !file.sha512;
}

// Three numbers of one to eight digits without leading zeros: "1.10.0" passes, while "1.02.0",
// "1.2" and "1..2" do not.
bool release_version(std::string_view version) {
  auto parts = split(version, '.');
  if (parts.size() != 3) return false;
  return std::ranges::all_of(parts, [](const std::string& part) {
    return !part.empty() && part.size() <= 8 && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }) &&
           (part.size() == 1 || part.front() != '0');
  });
}

support::Status pack_header(const ModManifest& manifest) {
  bool test_line = manifest.minecraft_version == "1.21.1" && manifest.fabric_version == "0.16.14";
  bool ostrale_line = manifest.minecraft_version == ostrale_game_version &&
                      manifest.fabric_version == ostrale_fabric_loader && !manifest.test_only;
  if (!test_line && !ostrale_line) return support::fail(std::string(unsupported));
  if (manifest.files.empty() || manifest.files.size() > max_files) return support::fail(std::string(unsupported));
  // A test_only pack gets through on the 1.21.1 line alone, with the one fixed version and exactly
  // one file. Any other pack needs a release version, on either line.
  bool version_ok = manifest.test_only
                        ? manifest.version == test_pack_version && manifest.files.size() == 1
                        : release_version(manifest.version);
  if (!version_ok) return support::fail(std::string(unsupported));
  return {};
}
}  // namespace

std::string ascii_lower(std::string_view text) { return support::ascii_lower(text); }

bool hex_digest(const std::optional<std::string>& digest, std::size_t length) {
  // An absent digest counts as malformed, which lets line_rule demand a digest and check its form
  // in one call.
  return digest && support::hex_digits(*digest, length);
}

bool mod_filename(std::string_view name) {
  // Five bytes are one character plus ".jar". As the first character is a letter or digit and '/'
  // is not in the set below, an accepted name is a single path component, neither ".." nor a
  // hidden file.
  if (name.size() < 5 || name.size() > 160 || !name.ends_with(".jar") || !ascii_alnum(name.front())) return false;
  return std::ranges::all_of(name, [](char c) { return ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_'; });
}

bool ostrale_modrinth_url(std::string_view url) {
  auto segments = mod_host_path(url);
  if (!segments || segments->size() != 5) return false;
  // mod_filename does not allow '%', so "%2B" is the one escape that can pass: "a%2Bb.jar" is
  // judged as "a+b.jar", while "a%20b.jar" is refused.
  const auto& s = *segments;
  return s[0] == "data" && repository_id(s[1]) && s[2] == "versions" && repository_id(s[3]) &&
         mod_filename(replace_all(s[4], "%2B", "+"));
}

support::JsonFit<ModEntry> mod_entry_from_json(const Json& value) {
  using support::JsonMisfit, support::JsonPlace;
  auto wrong = [](std::string reason, const std::string& key) {
    return std::unexpected(JsonMisfit{std::move(reason), Json::json_pointer() / key, JsonPlace::value});
  };
  if (!value.is_object()) return std::unexpected(JsonMisfit{support::json_type_mismatch(value, "struct ModEntry")});
  static constexpr std::string_view keys = "`filename`, `url`, `sha512`, `sha256`, `size`";
  ModEntry entry;
  // Presence needs its own flags, because an empty string or a size of 0 is read without complaint
  // here and cannot stand for a missing key.
  bool has_filename = false, has_url = false, has_size = false;
  for (const auto& [key, member] : value.items()) {
    if (key == "filename" || key == "url") {
      auto text = support::json_string(member);
      if (!text) return wrong(text.error(), key);
      (key == "filename" ? entry.filename : entry.url) = std::move(*text);
      (key == "filename" ? has_filename : has_url) = true;
    } else if (key == "sha512" || key == "sha256") {
      auto digest = digest_member(member);
      if (!digest) return wrong(digest.error(), key);
      (key == "sha512" ? entry.sha512 : entry.sha256) = std::move(*digest);
    } else if (key == "size") {
      auto size = support::json_u64(member);
      if (!size) return wrong(size.error(), key);
      entry.size = *size, has_size = true;
    } else {
      return std::unexpected(JsonMisfit{unknown_field(key, keys), Json::json_pointer() / key, JsonPlace::key});
    }
  }
  // With several keys missing, the first in this order is the one reported.
  for (auto [present, key] : {std::pair{has_filename, "filename"}, {has_url, "url"}, {has_size, "size"}}) {
    if (!present) return std::unexpected(JsonMisfit{missing_field(key), Json::json_pointer(), JsonPlace::end});
  }
  return entry;
}

namespace {
support::JsonFit<ModManifest> mod_manifest_from_json(const Json& value) {
  using support::JsonMisfit, support::JsonPlace;
  auto wrong = [](std::string reason, const std::string& key) {
    return std::unexpected(JsonMisfit{std::move(reason), Json::json_pointer() / key, JsonPlace::value});
  };
  if (!value.is_object()) return std::unexpected(JsonMisfit{support::json_type_mismatch(value, "struct ModManifest")});
  static constexpr std::string_view keys = "`version`, `minecraftVersion`, `fabricVersion`, `testOnly`, `files`";
  ModManifest manifest;
  std::set<std::string> seen;
  for (const auto& [key, member] : value.items()) {
    if (key == "version" || key == "minecraftVersion" || key == "fabricVersion") {
      auto text = support::json_string(member);
      if (!text) return wrong(text.error(), key);
      (key == "version" ? manifest.version : key == "minecraftVersion" ? manifest.minecraft_version
                                                                         : manifest.fabric_version) = std::move(*text);
    } else if (key == "testOnly") {
      auto flag = support::json_bool(member);
      if (!flag) return wrong(flag.error(), key);
      manifest.test_only = *flag;
    } else if (key == "files") {
      if (!member.is_array()) return wrong(support::json_type_mismatch(member, "a sequence"), key);
      for (std::size_t i = 0; i < member.size(); ++i) {
        auto entry = mod_entry_from_json(member[i]);
        if (!entry) {
          auto misfit = std::move(entry.error());
          // The entry's misfit knows only its place inside the entry. The prefix makes it a path
          // from the document's root: "/size" in the third file becomes "/files/2/size".
          misfit.where = Json::json_pointer() / "files" / i / misfit.where;
          return std::unexpected(std::move(misfit));
        }
        manifest.files.push_back(std::move(*entry));
      }
    } else {
      return std::unexpected(JsonMisfit{unknown_field(key, keys), Json::json_pointer() / key, JsonPlace::key});
    }
    seen.insert(key);
  }
  // testOnly has to be written out as well; otherwise a manifest without it would quietly pass as
  // false, the member's default.
  for (std::string_view key : {"version", "minecraftVersion", "fabricVersion", "testOnly", "files"}) {
    if (!seen.contains(std::string(key))) return std::unexpected(JsonMisfit{missing_field(key), Json::json_pointer(), JsonPlace::end});
  }
  return manifest;
}
}  // namespace

Result<ModManifest> parse_mod_manifest(std::string_view text) {
  auto value = TRY(support::parse_json(text));
  auto manifest = mod_manifest_from_json(value);
  // The misfit carries a pointer into the document rather than a text position, so the source text
  // is handed over with it.
  if (!manifest) return support::fail(support::misfit_text(text, manifest.error()));
  return std::move(*manifest);
}

// What is written here must stay readable by parse_mod_manifest, which refuses unknown keys. A key
// added to the writer has to be added to the readers too, or a receipt could not be read back.
support::OrderedJson mod_manifest_json(const ModManifest& manifest) {
  auto digest = [](const std::optional<std::string>& d) { return d ? support::OrderedJson(*d) : support::OrderedJson(nullptr); };
  support::OrderedJson files = support::OrderedJson::array();
  for (const auto& file : manifest.files) {
    support::OrderedJson entry = support::OrderedJson::object();
    entry["filename"] = file.filename;
    entry["url"] = file.url;
    entry["sha512"] = digest(file.sha512);
    entry["sha256"] = digest(file.sha256);
    entry["size"] = file.size;
    files.push_back(std::move(entry));
  }
  support::OrderedJson out = support::OrderedJson::object();
  out["version"] = manifest.version;
  out["minecraftVersion"] = manifest.minecraft_version;
  out["fabricVersion"] = manifest.fabric_version;
  out["testOnly"] = manifest.test_only;
  out["files"] = std::move(files);
  return out;
}

std::string write_mod_manifest(const ModManifest& manifest) { return support::pretty(mod_manifest_json(manifest)); }

support::Status validate_mod_manifest(const ModManifest& manifest) {
  TRY(pack_header(manifest));
  std::set<std::string> names;
  std::uint64_t total = 0;
  for (const auto& file : manifest.files) {
    // insert both records the name and tells whether it is new. Names are compared in lower case,
    // so "A.jar" and "a.jar" collide; on a case-insensitive file system they would be one file.
    bool valid = line_rule(manifest, file) && mod_filename(file.filename) &&
                 names.insert(ascii_lower(file.filename)).second && file.size >= 1 && file.size <= max_file_size;
    if (!valid) return support::fail(std::string(bad_entry));
    // The sum cannot overflow: each size was just limited to max_file_size, and the loop ends as
    // soon as the total passes max_pack_size.
    total += file.size;
    if (total > max_pack_size) return support::fail("Modpack překračuje velikostní limit");
  }
  return {};
}
}  // namespace installer
