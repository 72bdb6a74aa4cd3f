#include "hub_update/commands.hpp"

#include "hub_update/hub_update.hpp"
#include "installer/busy.hpp"
#include "installer/lock.hpp"
#include "support/rejection.hpp"
#include "support/result.hpp"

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
  auto built = TRY(updater());
  return built.check();
}

support::Result<support::OrderedJson> check_command(const platform::App& app) {
  auto offer = TRY(available_update(app));
  if (!offer) return support::OrderedJson(nullptr);
  return support::OrderedJson(offer->version);
}

support::Result<support::OrderedJson> install_command(const platform::App& app, const std::filesystem::path& root,
                                                      const std::string& expected_version) {
  auto busy = TRY(installer::BusyGuard::take(support::rejection::runtime_busy));
  auto lock = TRY(installer::lock_runtime(root));  // on a failure the busy guard clears the flag
  Held held{std::move(busy), std::move(lock)};

  auto built = TRY(updater());
  auto offer = TRY(built.check());
  if (!offer || offer->version != expected_version) return support::fail(std::string(support::rejection::update_changed));
  auto archive = TRY(built.download(*offer));
  auto executable = TRY(built.install(archive));

  held.keep_until_exit();
  app.request_restart(executable);
  return support::OrderedJson(nullptr);
}
}  // namespace hub_update
