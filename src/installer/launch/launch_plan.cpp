/*
 * Decides whether an installed game is complete and turns it into a LaunchPlan. All lines of the
 * game meet in build_verified_plan, which picks the LineFacts of a PlanLine and then checks Java,
 * RAM, the version document, the profile, libraries, client and assets in a fixed order. The
 * version document has to match a pin first, because later checks take their digests and sizes
 * from it. Asset hashing runs on a second thread in the meantime, and its outcome is collected
 * after the client check, so the reported error does not depend on timing. Failures travel as
 * Result or Status through TRY, so the first one ends the build.
 */
#include "installer/launch/launch_plan.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <future>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/metadata/asset_index.hpp"
#include "installer/metadata/pins.hpp"
#include "installer/metadata/profile_digest.hpp"
#include "installer/metadata/rules.hpp"
#include "installer/metadata/version_files.hpp"
#include "platform/tools.hpp"
#include "runtime/settings.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/parallel.hpp"
#include "support/result.hpp"
#include "support/text.hpp"
#include "installer/metadata/game_line.hpp"

namespace installer {
namespace {
namespace fs = std::filesystem;
using support::Json;
using support::Result;
using support::Status;

constexpr std::string_view fabric_main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";
constexpr std::string_view vanilla_main_class = "net.minecraft.client.main.Main";
// In MiB and inclusive: a saved value of 8192 passes, 8193 is refused. The limit holds for every
// PlanLine, not just the test release.
constexpr std::uint32_t first_test_ram_limit = 8192;
constexpr std::size_t profile_read_limit = 33'554'433;

// The expectations that tell one PlanLine from another; the checks below compare documents with
// these values and never branch on the version themselves. The string views and the pins reference
// own nothing, so whatever they are built from has to outlive the plan build.
struct LineFacts {
  std::string_view game_version;
  std::string_view loader;  // "" without a mod loader
  std::uint64_t java_major;
  const VersionPins& version_pins;
  std::string_view profile_pin;  // "" without a mod loader
  std::string profile_id() const {
    return fabric_profile_id(loader, game_version);
  }
};

// The vanilla case leaves the switch and shares the final return, which also gives the function a
// value for an enum number outside the three names. Vanilla uses the same game version and version
// pins as ostrale and differs in having no loader and no profile pin.
LineFacts facts(PlanLine line) {
  const Pins& p = pins();
  switch (line) {
    case PlanLine::test_release: return {"1.21.1", "0.16.14", 21, p.version_1_21_1, p.fabric_profile_0_16_14};
    case PlanLine::ostrale:
      return {ostrale_game_version, ostrale_fabric_loader, 25, p.version_26_3, p.fabric_profile_0_20_1};
    case PlanLine::vanilla: break;
  }
  return {ostrale_game_version, "", 25, p.version_26_3, ""};
}

// The error_code overload keeps a missing or unreadable path from throwing; such a path simply
// counts as not regular. Symbolic links are followed here, so a link to a regular file passes.
bool regular_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// Strips every quote at both ends, not one pair, and leaves inner quotes alone. Text made only of
// quotes becomes empty, which decimal() then refuses.
std::string_view trim_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Accepts the text only if all of it is digits that fit 64 bits: "21" gives 21, while "", "+21",
// "21-ea" and an overflowing number give nothing. The comparison of the end pointer is what
// refuses trailing characters, since from_chars stops at them without an error.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads the version from the "release" file of the Java home instead of starting Java. The line
// JAVA_VERSION="21.0.4" yields 21.0.4, the part before the first dot is 21, and that must equal
// `major`; the full text 21.0.4 is returned for the launch check.
Result<std::string> java_version(const fs::path& java_home, std::uint64_t major) {
  auto release = TRY(support::read_file(java_home / "release"));
  std::string_view rest = release;
  std::optional<std::string_view> value;
  // Stops at the first JAVA_VERSION line, so a later one has no effect. A last line without a line
  // feed is still examined, because `rest` is emptied only after the line was cut out.
  while (!rest.empty() && !value) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("JAVA_VERSION=")) value = trim_quotes(line.substr(13));
  }
  if (!value) return support::fail("Chybí verze Javy");
  // Without a dot, find gives npos and the whole value is parsed, so a plain "25" works too. An
  // unparsable number is an empty optional, which is unequal to every major and therefore fails
  // here as well.
  if (decimal(value->substr(0, value->find('.'))) != major)
    return support::fail("Vyžaduje se Java " + std::to_string(major));
  return std::string(*value);
}

// Checks the version document of lines 0 and 1 against the pinned profile; `version` is already read.
Status check_fabric_profile(const Json& version, const Json& profile, std::string_view profile_text,
                            const LineFacts& line) {
  const auto invalid = [] { return support::fail("Invalid pinned Fabric profile"); };
  // The digest is computed from the text of the file, and the parsed documents are compared only
  // after it matches the pin. The remaining checks tie the two documents together: same game
  // version, same Java major, and a profile that inherits from exactly this version.
  auto digest = normalised_profile_sha256(profile_text);
  if (!digest || *digest != line.profile_pin) return invalid();
  auto id = TRY(text(version, "id"));
  if (id != line.game_version) return invalid();
  if (unsigned_member(version, {"javaVersion", "majorVersion"}) != line.java_major) return invalid();
  auto profile_id = TRY(text(profile, "id"));
  if (profile_id != line.profile_id()) return invalid();
  auto inherits = TRY(text(profile, "inheritsFrom"));
  if (inherits != line.game_version) return invalid();
  auto main_class = TRY(text(profile, "mainClass"));
  if (main_class != fabric_main_class) return invalid();
  return {};
}

// Builds a small profile in place of a loader's file, so that the rest of the plan can treat both
// kinds alike. Its library list is empty because the game's own libraries come from the version
// document, and its main class is fixed only after the version document has named the same one.
Result<Json> vanilla_profile(const Json& version, const LineFacts& line) {
  const auto invalid = [] { return support::fail("Invalid vanilla profile"); };
  auto id = TRY(text(version, "id"));
  if (id != line.game_version) return invalid();
  if (unsigned_member(version, {"javaVersion", "majorVersion"}) != line.java_major) return invalid();
  auto main_class = TRY(text(version, "mainClass"));
  if (main_class != vanilla_main_class) return invalid();
  return Json{{"libraries", Json::array()}, {"mainClass", std::string(vanilla_main_class)}};
}

// A line without a loader needs no profile file. Otherwise the file is read twice, once parsed for
// its members and once as text, because the pinned digest is taken from the text.
Result<Json> verified_profile(const fs::path& files_base, const Json& version, const LineFacts& line) {
  if (line.loader.empty()) return vanilla_profile(version, line);
  const std::string relative = "versions/" + line.profile_id() + "/" + line.profile_id() + ".json";
  auto profile = TRY(local_json(files_base, relative));
  if (!profile.is_object()) return support::fail("Invalid Fabric profile");
  auto path = TRY(safe_join(files_base, relative));
  auto bytes = TRY(support::read_file(path, profile_read_limit));
  TRY(check_fabric_profile(version, profile, bytes, line));
  return profile;
}

// Keeps the class path in insertion order, which is the order in which Java searches it. The plan
// adds Fabric libraries first, then game libraries, then the client jar.
class Classpath {
 public:
  // A path already present keeps its earlier place, so a library listed by both the profile and
  // the game stays among the Fabric ones. Only equal paths count as duplicates; two versions of
  // one library at different paths both stay.
  void add_once(const fs::path& path) {
    if (std::ranges::find(entries_, path) == entries_.end()) entries_.push_back(path);
  }
  void add(const fs::path& path) { entries_.push_back(path); }
  std::size_t size() const { return entries_.size(); }
  Result<std::string> joined() const {
    std::string out;
    for (const auto& entry : entries_) {
      const std::string& text = entry.native();
      // Java splits the class path at ':' and offers no way to escape it. A path such as
      // /Games/a:b/x.jar would be read as two entries, so it is refused here.
      if (text.find(':') != std::string::npos) return support::fail(support::err::joined_path(':'));
      if (!out.empty()) out += ':';
      out += text;
    }
    return out;
  }

 private:
  std::vector<fs::path> entries_;
};

// One policy for all file lists of the plan, so they share their rules and messages. It is used
// from the main and the asset thread; the language guarantees that a local static is initialised
// once even then.
const FilePolicy& plan_policy() {
  static const FilePolicy policy{.intel_natives = false,
                                 .natives = FilePolicy::Natives::refuse,
                                 .natives_text = "Tento profil vyžaduje samostatnou extrakci nativních knihoven",
                                 .missing_client = "Chybí klient",
                                 .missing_asset_index = "Chybí asset index"};
  return policy;
}

// The entry's own "sha256", else (without a "sha256" member) its "sha1", else the pin of its coordinate.
std::string fabric_digest(const VersionFile& library) {
  const Json* sha256 = member(*library.object, {"sha256"});
  if (sha256 && sha256->is_string()) return sha256->get<std::string>();
  const Json* sha1 = member(*library.object, {"sha1"});
  // The test of `sha256` keeps a malformed entry from falling back to the weaker digest: with
  // "sha256": 5 and a valid "sha1", the pin is used, not the SHA-1. An empty result means that no
  // digest was found, which the caller treats as a failure.
  if (!sha256 && sha1 && sha1->is_string()) return sha1->get<std::string>();
  return std::string(pinned_library_sha256(library.name));
}

// Checks each library before it enters the class path, so `classpath` may hold a partial list when
// this fails; the caller then drops the whole plan.
Status add_fabric_libraries(const Json& profile, const fs::path& files_base, std::string_view macos,
                            Classpath& classpath) {
  const VersionFiles listed = loader_library_files(profile, macos, plan_policy());
  for (const VersionFile& library : listed.files) {
    auto path = TRY(safe_join(files_base, library.path));
    // Tested apart from the digest only to give a missing file a message different from that of a
    // damaged one.
    if (!regular_file(path)) return support::fail("Chybí Fabric knihovna: " + library.path);
    const std::string digest = fabric_digest(library);
    if (digest.empty()) return support::fail("Chybí kontrolní součet knihovny Fabric");
    if (!verified(path, digest, unsigned_member(*library.object, {"size"})))
      return support::fail("Neplatná Fabric knihovna: " + library.path);
    classpath.add_once(path);
  }
  // Reported after the loop, so that a missing or damaged file among the collected entries is
  // named before a fault in the list itself.
  if (listed.fault) return support::fail(*listed.fault);
  return {};
}

// Returns how many listed entries are ARM64 native jars, judged by the end of their path. The
// count follows the list and not the class path: the same native jar listed twice counts as 2 but
// is added once.
Result<std::uint64_t> add_game_libraries(const Json& version, const fs::path& files_base, std::string_view macos,
                                         Classpath& classpath) {
  const VersionFiles listed = library_files(version, macos, plan_policy());
  std::uint64_t arm64_natives = 0;
  for (const VersionFile& library : listed.files) {
    auto path = TRY(local_artifact(files_base, library.path, *library.object));
    classpath.add_once(path);
    if (library.path.ends_with("-natives-macos-arm64.jar")) ++arm64_natives;
  }
  if (listed.fault) return support::fail(*listed.fault);
  // A list without such a jar is refused even if all its files are intact. The list's own fault is
  // looked at first, since a list cut short could also leave the count at 0.
  if (arm64_natives == 0) return support::fail("Chybí nativní knihovny ARM64");
  return arm64_natives;
}

Result<fs::path> verified_client(const Json& version, const fs::path& files_base, const LineFacts& line,
                                 PlanLine plan_line) {
  auto client = TRY(client_file(version, line.game_version, plan_policy()));
  auto jar = local_artifact(files_base, client.path, *client.object);
  // Only the ostrale line has a second place for the client. For the other lines the first
  // outcome, good or bad, is final.
  if (jar || plan_line != PlanLine::ostrale) return jar;
  const std::string p = line.profile_id();
  // The jar under the profile's name is held to the same download object, so it must have the same
  // digest and size as the regular client. When both places fail, the error names this second
  // path.
  return local_artifact(files_base, "versions/" + p + "/" + p + ".jar", *client.object);
}

// Opens asset objects relative to their bucket folders, each opened once without following links, instead of
// examining every prefix of every object's path again. An object that is not a regular file in a real folder
// there is left to the full safe join, so that its outcome and message are the ones of its path.
class ObjectFolders {
 public:
  // A folder that cannot be opened is no error at this point. `objects_` then stays empty, open()
  // returns nothing for each hash, and verify_asset takes the full path for every object.
  explicit ObjectFolders(const fs::path& files_base) {
    auto objects = safe_join(files_base, "assets/objects");
    if (!objects) return;
    auto folder = support::open_file(*objects, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (folder) objects_ = std::move(*folder);
  }

  // The object's file opened for reading; nothing when its path must be looked at in full.
  std::optional<support::Fd> open(const std::string& hash) {
    const int folder = bucket(hash);
    if (folder < 0) return std::nullopt;
    struct stat info {};
    // The type is examined before opening because opening a named pipe for reading could block the
    // thread. Links are refused in both calls, so a linked object goes through the full join
    // instead.
    if (::fstatat(folder, hash.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      return std::nullopt;
    const int file = ::openat(folder, hash.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    return support::Fd(file);
  }

 private:
  // Hexadecimal digits in either case: 22 values per place.
  static std::size_t digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::size_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::size_t>(c - 'a' + 10);
    return static_cast<std::size_t>(c - 'A' + 16);
  }

  int bucket(const std::string& hash) {
    if (!objects_) return -1;
    // Needs at least two characters in `hash`. "a3" gives 10 * 22 + 3 = 223 and "A3" gives 16 * 22
    // + 3 = 355; the spellings have slots of their own because they name different folders on a
    // case-sensitive volume. The highest index, for "FF", is 21 * 22 + 21 = 483, the last of the
    // 484 slots.
    Bucket& slot = buckets_[digit(hash[0]) * 22 + digit(hash[1])];
    // Several hashing threads can ask for one bucket at the same time. call_once lets one of them
    // open it and makes the others wait, after which the descriptor is read without a lock. A
    // failed open is remembered too and is not tried again for each object.
    std::call_once(slot.opened, [&] {
      const std::string name = hash.substr(0, 2);
      const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      slot.folder = support::Fd(::openat(objects_.get(), name.c_str(), flags));
    });
    return slot.folder.get();
  }

  struct Bucket {
    std::once_flag opened;
    support::Fd folder;
  };
  support::Fd objects_;
  std::array<Bucket, 22 * 22> buckets_;
};

// hardware_concurrency may return 0 when the number is unknown, which becomes 1; a machine with 24
// threads uses 16.
std::size_t hashing_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16); }

// The objects to hash: the plain index is read without a document; any other is parsed whole, and its objects
// before the first malformed one are kept with that one's message.
struct AssetList {
  std::vector<AssetEntry> entries{};
  std::optional<std::string> fault{};
  std::uint64_t listed = 0;  // members of "objects"
};

Result<AssetList> asset_list(const fs::path& files_base, std::string_view index_path) {
  auto text = TRY(local_text(files_base, index_path));
  if (auto plain = plain_asset_entries(text)) {
    const std::uint64_t listed = plain->size();
    return AssetList{.entries = std::move(*plain), .listed = listed};
  }
  auto index = TRY(support::parse_json(text, {.reject_duplicate_keys = false}));
  const Json* objects = member(index, {"objects"});
  if (objects == nullptr || !objects->is_object()) return support::fail("Chybí assets");
  auto listed = asset_objects(*objects, {.missing_hash = "Chybí metadata: hash",
                                         .bad_hash = "Neplatný asset hash",
                                         .missing_size = "Chybí velikost assetu"});
  // `listed` counts all members of "objects", including those behind a malformed one. That larger
  // number never reaches a plan, because verify_assets fails on `fault` before returning it.
  AssetList list{.fault = std::move(listed.fault), .listed = objects->size()};
  for (Artifact& object : listed.objects) list.entries.push_back({std::move(object.digest), *object.size});
  return list;
}

// Runs on several threads at once and shares only `folders`. Once the quick open succeeds, its
// verdict is final; the joined path is used only when there was no file to open, and failures of
// the digest read the same either way.
Status verify_asset(ObjectFolders& folders, const fs::path& files_base, const AssetEntry& asset) {
  if (auto file = folders.open(asset.hash)) {
    if (!verified(std::move(*file), asset.hash, asset.size)) return support::fail("Poškozený asset: " + asset.hash);
    return {};
  }
  auto path = TRY(safe_join(files_base, "assets/objects/" + asset.hash.substr(0, 2) + "/" + asset.hash));
  if (!verified(path, asset.hash, asset.size)) return support::fail("Poškozený asset: " + asset.hash);
  return {};
}

Result<std::uint64_t> verify_assets(const Json& version, const fs::path& files_base, const std::atomic<bool>& stop) {
  auto index_file = TRY(asset_index_file(version, plan_policy()));
  // The index itself is verified before it is read, since the hashes and sizes of all objects are
  // taken from it.
  TRY(local_artifact(files_base, index_file.path, *index_file.object));
  auto list = TRY(asset_list(files_base, index_file.path));

  // The largest objects (the music, at the end of the key order) start first, so that none of them is hashed
  // alone while the other threads are done; the first failure in key order is the one reported.
  std::vector<std::size_t> order(list.entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts positions, not entries, so `i` still points into list.entries: sizes 10, 900 and 50 give
  // the order 1, 2, 0. Objects of equal size keep their key order.
  std::ranges::stable_sort(order, std::greater<>(), [&](std::size_t i) { return list.entries[i].size; });
  ObjectFolders folders(files_base);
  TRY(support::parallel_for(order, hashing_threads(), [&](std::size_t i) -> Status {
    // The flag is set only by the destructor of BackgroundAssets, after which nobody can read this
    // result, so the message is left blank. Relaxed order is enough because the flag guards no
    // other data.
    if (stop.load(std::memory_order_relaxed)) return support::fail(std::string());
    return verify_asset(folders, files_base, list.entries[i]);
  }));
  // Comes after hashing, so a damaged object ahead of the malformed entry is reported first.
  if (list.fault) return support::fail(*list.fault);
  return list.listed;
}

// The asset check on a thread of its own, beside the library and client checks that come before it, whose
// outcome is taken only once those passed: the failure reported is the one a sequential pass meets first. Dropped
// unused, it stops hashing and waits for its thread.
class BackgroundAssets {
 public:
  BackgroundAssets(const Json& version, const fs::path& files_base) {
    // Captures `this` and the constructor's arguments by reference. The object can therefore be
    // neither copied nor moved, and `version` and `files_base` must outlive it.
    auto check = [this, &version, &files_base] { return verify_assets(version, files_base, stop_); };
    try {
      result_ = std::async(std::launch::async, check);
    } catch (const std::system_error&) {
      // When no thread can be started, the check is kept for later and runs inside take() on the
      // caller's thread. The outcome is the same, only slower.
      result_ = std::async(std::launch::deferred, check);
    }
  }
  BackgroundAssets(const BackgroundAssets&) = delete;
  BackgroundAssets& operator=(const BackgroundAssets&) = delete;
  ~BackgroundAssets() {
    stop_ = true;
    // After take() the future is no longer valid and there is nothing to wait for. A deferred
    // check is skipped because wait() would run the whole of it just to discard the result.
    if (result_.valid() && result_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) result_.wait();
  }

  // Blocks until the check is done. May be called once only, since get() gives up the shared
  // state.
  Result<std::uint64_t> take() { return result_.get(); }

 private:
  std::atomic<bool> stop_{false};
  std::future<Result<std::uint64_t>> result_;
};

Status verify_log_configuration(const Json& version, const fs::path& files_base) {
  auto file = TRY(log_configuration_file(version));
  // A version document without a log configuration is accepted; one that names a file must have it
  // intact.
  if (!file) return {};
  TRY(local_artifact(files_base, file->path, *file->object));
  return {};
}

// The version document's arguments come first and the profile's follow, with no removal of
// duplicates. The strings are still templates with their placeholders.
Result<std::vector<std::string>> arguments(const Json& version, const Json& profile, std::string_view list_name,
                                           std::string_view macos) {
  auto own = TRY(launch_arguments(version, list_name, macos));
  auto added = TRY(launch_arguments(profile, list_name, macos));
  own.insert(own.end(), added.begin(), added.end());
  return own;
}

// Looks at the merged lists, so either document may supply an argument. The macOS flag must be an
// argument of its own, while the placeholders may be part of a longer one, such as
// "-Dpath=${classpath}".
Status required_arguments(const std::vector<std::string>& jvm, const std::vector<std::string>& game) {
  if (std::ranges::find(jvm, "-XstartOnFirstThread") == jvm.end())
    return support::fail("Chybí JVM parametr pro macOS");
  const auto holds = [](const std::vector<std::string>& args, std::string_view needle) {
    return std::ranges::any_of(args, [&](const std::string& a) { return a.find(needle) != std::string::npos; });
  };
  if (!holds(jvm, "${classpath}") || !holds(game, "${auth_access_token}"))
    return support::fail("Chybí spouštěcí nebo autentizační parametry");
  return {};
}
}  // namespace

Result<fs::path> local_artifact(const fs::path& base, std::string_view relative, const Json& download) {
  auto path = TRY(safe_join(base, relative));
  // No URL is required because the file is only compared, never fetched. Digest and size come from
  // `download`, so the result is only as good as the document that object was taken from.
  auto artifact = TRY(Artifact::from_download(std::string(relative), download,
                                          {.needs_url = false, .missing_size = "Chybí velikost souboru"}));
  if (!verified(path, artifact.digest, artifact.size))
    return support::fail("Chybí nebo je poškozený soubor: " + std::string(relative) + ". Spusť opravu instalace.");
  return path;
}

Result<LaunchPlan> build_verified_plan(const runtime::Layout& layout, fs::path game_dir, const fs::path& files_base,
                                       const fs::path& java_home, PlanLine plan_line) {
  const LineFacts line = facts(plan_line);
  LaunchPlan plan;
  auto java = TRY(safe_join(java_home, "bin/java"));
  if (!regular_file(java)) return support::fail("Chybí spravovaná Java");
  auto java_text = TRY(java_version(java_home, line.java_major));

  const std::uint32_t ram = runtime::saved_ram(layout);
  if (ram > first_test_ram_limit) return support::fail("Pro první test nastav nejvýše 8192 MiB RAM");

  const std::string v(line.game_version);
  const std::string version_relative = "versions/" + v + "/" + v + ".json";
  auto version_path = TRY(safe_join(files_base, version_relative));
  // Either of two pins will do. No size is passed because the pins hold only digests for this
  // document; everything read from `version` afterwards relies on this check.
  if (!verified(version_path, line.version_pins.first, std::nullopt) &&
      !verified(version_path, line.version_pins.second, std::nullopt))
    return support::fail("Neověřená metadata Minecraftu. Vyžaduje se schválený instalační profil.");
  auto version = TRY(local_json(files_base, version_relative));

  // Starts only once the version document is verified. It is declared after `version`, so on an
  // early return it is destroyed first and its thread has ended before the document goes away.
  BackgroundAssets assets_check(version, files_base);
  auto profile = TRY(verified_profile(files_base, version, line));
  auto main_class = TRY(text(profile, "mainClass"));

  auto macos = TRY(platform::macos_version("Nelze ověřit macOS"));

  Classpath classpath;
  TRY(add_fabric_libraries(profile, files_base, macos, classpath));
  auto arm64_natives = TRY(add_game_libraries(version, files_base, macos, classpath));
  auto client = TRY(verified_client(version, files_base, line, plan_line));
  // Added last and without a search for duplicates, so it always counts as one more entry: 3
  // Fabric and 40 game libraries give 44.
  classpath.add(client);

  // Taken after the library and client checks, so their failures come first even if a damaged
  // asset was found sooner. The steps below are cheap and need no thread.
  auto assets = TRY(assets_check.take());
  TRY(verify_log_configuration(version, files_base));

  auto jvm = TRY(arguments(version, profile, "jvm", macos));
  auto game = TRY(arguments(version, profile, "game", macos));
  TRY(required_arguments(jvm, game));

  plan.check = LaunchCheck{
      .minecraft = v,
      .fabric = std::string(line.loader),
      .main_class = main_class,
      .ram_mb = ram,
      .java_version = java_text,
      .classpath_entries = classpath.size(),
      .arm64_native_jars = arm64_natives,
      .checked_assets = assets,
      .jvm_argument_count = jvm.size(),
      .game_argument_count = game.size(),
      .authentication_required = true,
  };
  auto joined = TRY(classpath.joined());
  // The member is used without a null test, which relies on the asset check above having already
  // found the asset index in this document.
  auto asset_index = TRY(text(*member(version, {"assetIndex"}), "id"));
  auto assets_root = TRY(safe_join(files_base, "assets"));

  plan.java = std::move(java);
  plan.game_dir = std::move(game_dir);
  plan.classpath = std::move(joined);
  plan.jvm_args = std::move(jvm);
  plan.game_args = std::move(game);
  plan.asset_index = std::move(asset_index);
  plan.assets_root = std::move(assets_root);
  return plan;
}

std::optional<std::string> installed_version(const runtime::Layout& layout) {
  using runtime::Layout;
  // Each obstacle on the way, from an unreadable marker to malformed JSON, gives the same empty
  // answer, so callers cannot tell a damaged installation from an absent one.
  auto marker = layout.installed_release_path();
  if (!marker) return std::nullopt;
  auto bytes = support::read_file(*marker);
  if (!bytes) return std::nullopt;
  auto document = support::parse_json(*bytes, {.reject_duplicate_keys = false});
  if (!document) return std::nullopt;
  const Json* version = member(*document, {"version"});
  if (version == nullptr || !version->is_string() || version->get<std::string>() != test_release_id)
    return std::nullopt;
  // Only the presence of the two files is tested, which keeps this cheap; their content is
  // examined when a plan is built.
  if (!regular_file(layout.at(Layout::game) / "versions/1.21.1/1.21.1.jar") ||
      !regular_file(layout.at(Layout::managed_java)))
    return std::nullopt;
  return std::string(test_release_id);
}

Result<LaunchPlan> build_launch_plan(const runtime::Layout& layout) {
  using runtime::Layout;
  // An empty optional is unequal to the id, so this one comparison covers both a missing and an
  // incomplete installation.
  if (installed_version(layout) != test_release_id) return support::fail("Nejprve dokonči instalaci Minecraftu");
  auto game = TRY(layout.game_path());
  auto java_home = TRY(layout.managed_java_home_path());
  // A real copy, because `game` is moved away in the call below while this path is passed by
  // reference and read throughout the build.
  const fs::path files_base = game;
  return build_verified_plan(layout, std::move(game), files_base, java_home, PlanLine::test_release);
}
}  // namespace installer
