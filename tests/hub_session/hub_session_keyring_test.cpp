// Against the real Secret Service: run inside a private D-Bus session with an unlocked keyring daemon
// (scripts/with-keyring). Every case uses accounts of its own, since the keyring outlives one case.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub_session/commands.hpp"
#include "hub_session/hub_session.hpp"

namespace {
// Has to equal the service attribute hub_session stores under, because lookup() and plant() reach
// the same items by it from outside.
const std::string kService = "net.kormeda.hub.release.session";
// Two different tokens of the accepted form, 64 lower-case hexadecimal digits, so that a replaced
// or mixed-up value shows.
const std::string kTokenA(64, 'a');
const std::string kTokenB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kUnavailable = "The system credential store is unavailable.";

// Unique to the case and the process: a case run per process and again in the whole run shares the keyring, and the
// earlier run leaves its items behind in collections it locked.
std::string unique_account(const std::string& suffix = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("https://") + info->test_suite_name() + "." + info->name() + suffix + "-" +
         std::to_string(::getpid()) + ".test";
}

// When ok is false, out holds the launch error if the program never started, otherwise whatever it
// printed before failing.
struct Run {
  bool ok;
  std::string out;
};

// Runs a program with an argument vector (no shell), feeding `input` on standard input.
Run run(const std::vector<std::string>& args, const std::string& input = "") {
  // The pointers borrow from args, which outlives the call; the array has to end with a null
  // pointer.
  std::vector<const gchar*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_newv(
      argv.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &error);
  if (!child) {
    std::string message = error->message;
    g_error_free(error);
    return {false, message};
  }
  GBytes* stdin_bytes = g_bytes_new(input.data(), input.size());
  GBytes* stdout_bytes = nullptr;
  // Writes the input, closes the child's standard input, reads its output to the end and waits for
  // it to exit. The closed input is what tells secret-tool that the secret is complete.
  bool communicated = g_subprocess_communicate(child, stdin_bytes, nullptr, &stdout_bytes, nullptr, &error);
  g_bytes_unref(stdin_bytes);
  std::string out;
  if (stdout_bytes) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(stdout_bytes, &size));
    out.assign(data, size);
    g_bytes_unref(stdout_bytes);
  }
  if (!communicated) g_error_free(error);
  // The exit status may be asked for only after the child has ended, so a failed exchange must
  // short-circuit here.
  bool ok = communicated && g_subprocess_get_successful(child);
  g_object_unref(child);
  return {ok, out};
}

// Stores an item without going through hub_session, so a case can plant a value in a form it would
// not accept. The assertion ends only this helper, not the calling case, so the caller confirms
// the value with lookup().
void plant(const std::string& account, const std::string& secret) {
  auto planted = run({"secret-tool", "store", "--label=planted", "service", kService, "account", account}, secret);
  ASSERT_TRUE(planted.ok) << planted.out;
}

// secret-tool exits with a failure when nothing matches, which becomes nullopt; a tool that cannot
// be started gives the same result.
std::optional<std::string> lookup(const std::string& account) {
  auto found = run({"secret-tool", "lookup", "service", kService, "account", account});
  if (!found.ok) return std::nullopt;
  return found.out;
}

hub_session::Location system(const std::string& account) {
  return {&platform::system_secret_store(), account};
}

// Folds three outcomes into one comparable value: a token, nullopt for nothing usable stored, and
// a text starting with "failed: " that equals neither, so an error cannot pass for an empty store.
std::optional<std::string> load(const hub_session::Location& where) {
  auto loaded = hub_session::load_hub_session(where);
  if (!loaded) return "failed: " + loaded.error();
  return *loaded;
}

// Outside a private session bus GLib would try to launch one of its own, so a case fails at once there.
class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside dbus-run-session with scripts/with-keyring";
  }
};

TEST_F(Keyring, StoresReplacesReadsAndDeletesForTwoAccountsApart) {
  auto first = system(unique_account("-one"));
  auto second = system(unique_account("-two"));
  EXPECT_EQ(load(first), std::nullopt);

  ASSERT_TRUE(hub_session::save_hub_session(first, kTokenA));
  ASSERT_TRUE(hub_session::save_hub_session(second, kTokenB));
  EXPECT_EQ(lookup(first.account), kTokenA);
  EXPECT_EQ(lookup(second.account), kTokenB);
  EXPECT_EQ(load(first), kTokenA);
  EXPECT_EQ(load(second), kTokenB);

  // Both accounts now hold the same token, so the deletion below shows that forgetting goes by
  // account as well as by value.
  ASSERT_TRUE(hub_session::save_hub_session(first, kTokenB));
  EXPECT_EQ(load(first), kTokenB);
  EXPECT_EQ(load(second), kTokenB);

  // Forgetting a token other than the stored one succeeds and changes nothing, so a late request
  // for an old session cannot remove a newer one.
  ASSERT_TRUE(hub_session::forget_hub_session(second, kTokenA));  // not the stored one
  EXPECT_EQ(load(second), kTokenB);
  ASSERT_TRUE(hub_session::forget_hub_session(second, kTokenB));
  EXPECT_EQ(load(second), std::nullopt);
  EXPECT_EQ(lookup(second.account), std::nullopt);
  EXPECT_EQ(load(first), kTokenB);

  ASSERT_TRUE(hub_session::save_hub_session(first, std::nullopt));
  EXPECT_EQ(lookup(first.account), std::nullopt);
  EXPECT_TRUE(hub_session::save_hub_session(first, std::nullopt));  // nothing stored is no error
}

// The planted value has the right length but upper-case letters. Loading it gives null without
// deleting it, forgetting another token leaves it alone, and a save overwrites it.
TEST_F(Keyring, MalformedPlantedValueLoadsAsNullAndIsReplacedByASave) {
  auto where = system(unique_account());
  const std::string upper(64, 'A');
  plant(where.account, upper);
  ASSERT_EQ(lookup(where.account), upper);

  EXPECT_EQ(load(where), std::nullopt);
  EXPECT_EQ(lookup(where.account), upper);
  ASSERT_TRUE(hub_session::forget_hub_session(where, kTokenA));
  EXPECT_EQ(lookup(where.account), upper);

  ASSERT_TRUE(hub_session::save_hub_session(where, kTokenA));
  EXPECT_EQ(lookup(where.account), kTokenA);
  EXPECT_EQ(load(where), kTokenA);
}

// The commands take no account, so this case cannot use a unique one; forgetting the token at the
// end leaves the shared account empty for the next run.
TEST_F(Keyring, CommandsUseThisBuildsServiceAndAccount) {
  const std::string account(build_settings::core_api_origin);
  auto saved = hub_session::save_command(kTokenB);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(lookup(account), kTokenB);
  EXPECT_EQ(hub_session::load_command(), support::OrderedJson(kTokenB));
  ASSERT_TRUE(hub_session::forget_command(kTokenB));
  EXPECT_EQ(hub_session::load_command(), support::OrderedJson(nullptr));
}

// A second collection, created unlocked with a known password and locked by the case.
class LockedCollection : public Keyring {
 protected:
  void SetUp() override {
    Keyring::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    GError* error = nullptr;
    // The open session is needed by create_collection(), which encodes the password for transfer
    // over it.
    service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_TRUE(service_) << (error ? error->message : "");
    path_ = create_collection();
    ASSERT_FALSE(path_.empty());
    collection_ = secret_collection_new_for_dbus_path_sync(service_, path_.c_str(), SECRET_COLLECTION_NONE, nullptr,
                                                           &error);
    ASSERT_TRUE(collection_) << (error ? error->message : "");
  }

  // GoogleTest calls this even when SetUp stopped halfway, hence the null checks.
  void TearDown() override {
    // The keyring outlives the case, so the default alias goes back to the login collection;
    // otherwise later saves would meet the locked one.
    if (made_default_) {
      secret_service_set_alias_to_dbus_path_sync(service_, "default", "/org/freedesktop/secrets/collection/login",
                                                 nullptr, nullptr);
    }
    if (collection_) g_object_unref(collection_);
    if (service_) g_object_unref(service_);
  }

  // gnome-keyring's interface for creating a collection without a prompt.
  std::string create_collection() {
    SecretValue* password = secret_value_new("locked-test", -1, "text/plain");
    GVariant* encoded = secret_service_encode_dbus_secret(service_, password);
    secret_value_unref(password);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string(unique_account().c_str()));
    GError* error = nullptr;
    // In the argument format, a{sv} takes the builder's contents and @ inserts the already encoded
    // secret as it is.
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service_)), g_dbus_proxy_get_name(G_DBUS_PROXY(service_)),
        "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "CreateWithMasterPassword", g_variant_new("(a{sv}@(oayays))", &properties, encoded), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return {};
    }
    const gchar* path = nullptr;
    // The & form borrows the string from the reply, so it is copied before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string result = path;
    g_variant_unref(reply);
    return result;
  }

  // Puts the item straight into this collection with the same two attributes hub_session searches
  // by, so a load finds it although the collection is not the default.
  void store_item(const std::string& account, const std::string& secret) {
    // Without destroy functions the table only borrows its keys and values, so they have to
    // outlive it, and the casts hand over no ownership.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    SecretValue* value = secret_value_new(secret.c_str(), -1, "text/plain");
    GError* error = nullptr;
    SecretItem* item = secret_item_create_sync(collection_, nullptr, attributes, "planted", value,
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    ASSERT_TRUE(item) << (error ? error->message : "");
    g_object_unref(item);
  }

  void lock() {
    // A one-element list on the stack; it needs no freeing and does not own the collection.
    GList objects{collection_, nullptr, nullptr};
    GError* error = nullptr;
    secret_service_lock_sync(service_, &objects, nullptr, nullptr, &error);
    // The message is evaluated only when the assertion fails, which is when error is not null.
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_TRUE(secret_collection_get_locked(collection_));
  }

  void make_default() {
    GError* error = nullptr;
    ASSERT_TRUE(secret_service_set_alias_to_dbus_path_sync(service_, "default", path_.c_str(), nullptr, &error))
        << (error ? error->message : "");
    // Set only after the alias has moved, so TearDown restores it just when there is something to
    // undo.
    made_default_ = true;
  }

  // The fixture owns one reference to each of these two objects and releases them in TearDown.
  SecretService* service_ = nullptr;
  SecretCollection* collection_ = nullptr;
  std::string path_;
  bool made_default_ = false;
};

TEST_F(LockedCollection, ItemInALockedCollectionIsUnavailableNotMissing) {
  auto where = system(unique_account());
  store_item(where.account, kTokenA);
  // Loading once before the lock proves that the item can be found, so the errors below come from
  // the lock and not from a bad search.
  ASSERT_EQ(load(where), kTokenA);
  lock();
  EXPECT_EQ(hub_session::load_hub_session(where).error(), kUnavailable);
  EXPECT_EQ(hub_session::save_hub_session(where, kTokenB).error(), kUnavailable);
  EXPECT_EQ(hub_session::save_hub_session(where, std::nullopt).error(), kUnavailable);
  EXPECT_EQ(hub_session::forget_hub_session(where, kTokenA).error(), kUnavailable);
}

// Nothing is stored for this account, so the search comes back empty. With the default collection
// locked that must still be an error: a null answer would read as no session saved.
TEST_F(LockedCollection, LockedDefaultCollectionIsUnavailableEvenWithNothingFound) {
  auto where = system(unique_account());
  make_default();
  lock();
  EXPECT_EQ(hub_session::load_hub_session(where).error(), kUnavailable);
  EXPECT_EQ(hub_session::save_hub_session(where, kTokenA).error(), kUnavailable);
  EXPECT_EQ(hub_session::forget_hub_session(where, kTokenA).error(), kUnavailable);
}
}  // namespace
