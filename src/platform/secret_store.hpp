#pragma once
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
// How a credential-store operation failed: a missing item is told apart from every other failure.
enum class SecretError { missing, unavailable };

template <typename T>
using SecretResult = std::expected<T, SecretError>;

// One generic-password item of the credential store, named by service and account.
class SecretEntry {
 public:
  virtual ~SecretEntry() = default;
  // The stored secret's bytes.
  virtual SecretResult<std::string> read() = 0;
  // Creates the item or replaces its secret.
  virtual SecretResult<void> write(std::string_view secret) = 0;
  // Deletes the item; `missing` when there is none.
  virtual SecretResult<void> remove() = 0;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Fails with `unavailable` when the store cannot be reached.
  virtual SecretResult<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view account) = 0;
};

// The system credential store (Linux: the Secret Service through libsecret). Locked items and a locked
// default collection answer `unavailable`; the store never prompts.
SecretStore& system_secret_store();
}  // namespace platform
