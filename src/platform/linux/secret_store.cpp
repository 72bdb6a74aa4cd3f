// The credential store on Linux: generic-password items of the Secret Service, found by the attributes
// "service" and "account". Nothing here prompts: a locked item or a locked default collection counts as
// an unavailable store, so a blocking worker never waits for a dialog.
#include "platform/secret_store.hpp"
#include "support/result.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {
// Items are matched on the two attributes alone (not on the schema name), so an item created by
// another Secret Service client with the same attributes is the same entry.
const SecretSchema& schema() {
  static const SecretSchema value = {
      "net.kormeda.hub.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return value;
}

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
  bool failed() const { return error != nullptr; }
};

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

std::unexpected<SecretError> unavailable() { return std::unexpected(SecretError::unavailable); }

class LibsecretEntry final : public SecretEntry {
 public:
  LibsecretEntry(GPtr<SecretService> service, std::string service_name, std::string account)
      : service_(std::move(service)), service_name_(std::move(service_name)), account_(std::move(account)) {}

  SecretResult<std::string> read() override {
    auto items = TRY(search());
    if (items.empty()) return no_item();
    SecretItem* item = items.front().get();
    ErrorHolder error;
    if (!secret_item_load_secret_sync(item, nullptr, &error.error)) return unavailable();
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) return unavailable();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  SecretResult<void> write(std::string_view secret) override {
    auto items = TRY(search());
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    if (!items.empty()) {
      // Replace the secret of the item that read() answers from; duplicates left by other clients go.
      ErrorHolder error;
      if (!secret_item_set_secret_sync(items.front().get(), value.get(), nullptr, &error.error)) return unavailable();
      for (std::size_t i = 1; i < items.size(); ++i) {
        ErrorHolder ignored;
        secret_item_delete_sync((items)[i].get(), nullptr, &ignored.error);
      }
      return {};
    }
    ErrorHolder error;
    GPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                         &error.error));
    if (!collection || secret_collection_get_locked(collection.get())) return unavailable();
    std::unique_ptr<GHashTable, HashTableUnref> attributes(attribute_table());
    ErrorHolder create_error;
    GPtr<SecretItem> created(secret_item_create_sync(collection.get(), &schema(), attributes.get(),
                                                     service_name_.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                     nullptr, &create_error.error));
    if (!created) return unavailable();
    return {};
  }

  SecretResult<void> remove() override {
    auto items = TRY(search());
    if (items.empty()) return no_item();
    for (auto& item : items) {
      ErrorHolder error;
      if (!secret_item_delete_sync(item.get(), nullptr, &error.error)) return unavailable();
    }
    return {};
  }

 private:
  GHashTable* attribute_table() const {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service_name_.c_str()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account_.c_str()));
    return table;
  }

  // Every matching item, unlocked or not; any locked match makes the entry unavailable.
  SecretResult<std::vector<GPtr<SecretItem>>> search() const {
    std::unique_ptr<GHashTable, HashTableUnref> attributes(attribute_table());
    ErrorHolder error;
    GList* found = secret_service_search_sync(service_.get(), &schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr,
                                              &error.error);
    if (error.failed()) {
      g_list_free_full(found, g_object_unref);
      return unavailable();
    }
    std::vector<GPtr<SecretItem>> items;
    bool locked = false;
    for (GList* node = found; node; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (secret_item_get_locked(item)) locked = true;
      items.emplace_back(item);
    }
    g_list_free(found);
    if (locked) return unavailable();
    return items;
  }

  // A store whose default collection is locked may hide items, so nothing found there is no answer.
  // No matching item: missing, unless a locked default collection may be hiding one.
  std::unexpected<SecretError> no_item() const {
    auto locked = TRY(default_collection_locked());
    return std::unexpected(locked ? SecretError::unavailable : SecretError::missing);
  }

  SecretResult<bool> default_collection_locked() const {
    ErrorHolder error;
    GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error.error));
    if (error.failed()) return unavailable();
    return collection && secret_collection_get_locked(collection.get());
  }

  GPtr<SecretService> service_;
  std::string service_name_;
  std::string account_;
};

class LibsecretStore final : public SecretStore {
 public:
  SecretResult<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view account) override {
    // Names with a NUL cannot be attribute values; such an entry can never be opened.
    if (service.find('\0') != std::string_view::npos || account.find('\0') != std::string_view::npos)
      return unavailable();
    ErrorHolder error;
    GPtr<SecretService> connection(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error));
    if (!connection) return unavailable();
    return std::make_unique<LibsecretEntry>(std::move(connection), std::string(service), std::string(account));
  }
};
}  // namespace

SecretStore& system_secret_store() {
  static LibsecretStore store;
  return store;
}
}  // namespace platform
