/*
 * Keeps secrets in a map from service and account to value, guarded by one mutex. Opening hands
 * out an entry that holds only the key and a reference to the store, so each operation looks at
 * the current items and the current locked state. Tests reach past the entries to fill the map,
 * copy it or switch on failures.
 */
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/secret_store.hpp"

namespace test {
using platform::SecretError;
using platform::SecretEntry;
using platform::SecretResult;

// A credential store held in memory, for tests. Items, reachability and a locked state are set directly.
class MemorySecretStore final : public platform::SecretStore {
 public:
  using Key = std::pair<std::string, std::string>;

  // Succeeds even when nothing is stored under the key; the absence shows up as missing on read or
  // remove.
  SecretResult<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view account) override {
    std::lock_guard guard(mutex_);
    if (unreachable_) return std::unexpected(SecretError::unavailable);
    return std::make_unique<Entry>(*this, Key{std::string(service), std::string(account)});
  }

  // Ignores both failure switches, so a test can fill a store that is already locked or
  // unreachable.
  void put(std::string_view service, std::string_view account, std::string secret) {
    std::lock_guard guard(mutex_);
    items_[{std::string(service), std::string(account)}] = std::move(secret);
  }
  std::map<Key, std::string> items() const {
    std::lock_guard guard(mutex_);
    return items_;
  }
  // Unreachable: `open` fails. Locked: every operation on an open entry fails.
  void set_unreachable(bool value) {
    std::lock_guard guard(mutex_);
    unreachable_ = value;
  }
  void set_locked(bool value) {
    std::lock_guard guard(mutex_);
    locked_ = value;
  }

 private:
  // Must not outlive the store it refers to. Making the store unreachable does not affect entries
  // already open, while locking it does.
  class Entry final : public platform::SecretEntry {
   public:
    Entry(MemorySecretStore& store, Key key) : store_(store), key_(std::move(key)) {}
    SecretResult<std::string> read() override {
      std::lock_guard guard(store_.mutex_);
      if (store_.locked_) return std::unexpected(SecretError::unavailable);
      auto found = store_.items_.find(key_);
      if (found == store_.items_.end()) return std::unexpected(SecretError::missing);
      return found->second;
    }
    SecretResult<void> write(std::string_view secret) override {
      std::lock_guard guard(store_.mutex_);
      if (store_.locked_) return std::unexpected(SecretError::unavailable);
      store_.items_[key_] = std::string(secret);
      return {};
    }
    SecretResult<void> remove() override {
      std::lock_guard guard(store_.mutex_);
      // Locked is tested first, so a locked store answers unavailable even for an absent item.
      // Otherwise a second remove in a row answers missing.
      if (store_.locked_) return std::unexpected(SecretError::unavailable);
      if (store_.items_.erase(key_) == 0) return std::unexpected(SecretError::missing);
      return {};
    }

   private:
    MemorySecretStore& store_;
    Key key_;
  };

  mutable std::mutex mutex_;
  std::map<Key, std::string> items_;
  bool unreachable_ = false;
  bool locked_ = false;
};
}  // namespace test
