/*
 * Puts an unlocked keyring on the session bus that bus_ has already started, with its folders
 * below the given temp folder. A missing bus or a daemon that does not start is reported through
 * failure(), which stays empty otherwise, so read it before using shell_run.
 */
#include "world/keyring_session.hpp"

#include "support/process.hpp"

namespace test {
namespace fs = std::filesystem;

KeyringSession::KeyringSession(const fs::path& temp) {
  if (bus_.address().empty()) {
    failure_ = "no session bus";
    return;
  }
  const fs::path keyring_home = temp / "keyring";
  fs::create_directories(keyring_home / "data");
  fs::create_directories(keyring_home / "run");
  fs::permissions(keyring_home / "run", fs::perms::owner_all);
  // Must be filled before the first shell_run, which hands this list to the shell: the daemon and
  // later scripts then share one bus.
  keyring_env_ = {"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                  "XDG_DATA_HOME=" + (keyring_home / "data").string(),
                  "XDG_RUNTIME_DIR=" + (keyring_home / "run").string()};
  // The daemon forks itself and ends with the session bus.
  if (!shell_run("printf test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null")) {
    failure_ = "the keyring did not start";
  }
}

bool KeyringSession::shell_run(const std::string& script) {
  support::ChildInvocation invocation;
  invocation.program = "/bin/sh";
  invocation.args = {"-c", script};
  invocation.env = keyring_env_;
  auto child = support::Child::spawn(invocation);
  if (!child) return false;
  auto status = child->wait();
  return status && status->success();
}
}  // namespace test
