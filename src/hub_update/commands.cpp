#include "hub_update/commands.hpp"

#include "hub_update/hub_update.hpp"
#include "installer/busy.hpp"
#include "installer/lock.hpp"
#include "support/rejection.hpp"

namespace hub_update {
namespace {
// What an update holds while it runs. Released in the fixed order: the busy flag first, then the lock file.
struct Held {
  installer::BusyGuard busy;
  support::Fd lock;

  ~Held() {
    busy.release();
    lock = support::Fd();
  }
  // After a successful install both stay taken until the process ends with the restart.
  void keep_until_exit() {
    busy.release_ownership();
    (void)lock.release();
  }
};

support::Result<Updater> updater() { return Updater::build(settings(), check_timeout); }
}  // namespace

support::Result<std::optional<Offer>> available_update(const platform::App&) {
  auto built = updater();
  if (!built) return std::unexpected(built.error());
  return built->check();
}

support::Result<support::OrderedJson> check_command(const platform::App& app) {
  auto offer = available_update(app);
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return support::OrderedJson(nullptr);
  return support::OrderedJson((*offer)->version);
}

support::Result<support::OrderedJson> install_command(const platform::App& app, const std::filesystem::path& root,
                                                      const std::string& expected_version) {
  auto busy = installer::BusyGuard::take(support::rejection::runtime_busy);
  if (!busy) return std::unexpected(busy.error());
  auto lock = installer::lock_runtime(root);
  if (!lock) return std::unexpected(lock.error());  // the busy guard clears the flag
  Held held{std::move(*busy), std::move(*lock)};

  auto built = updater();
  if (!built) return std::unexpected(built.error());
  auto offer = built->check();
  if (!offer) return std::unexpected(offer.error());
  if (!*offer || (*offer)->version != expected_version) return support::fail(std::string(support::rejection::update_changed));
  auto archive = built->download(**offer);
  if (!archive) return std::unexpected(archive.error());
  auto executable = built->install(*archive);
  if (!executable) return std::unexpected(executable.error());

  held.keep_until_exit();
  app.request_restart(*executable);
  return support::OrderedJson(nullptr);
}
}  // namespace hub_update
