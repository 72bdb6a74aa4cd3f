/*
 * Checks how a hub session token is saved, loaded and forgotten, mostly against an in-memory
 * secret store and at the end against the system store behind an unusable session bus address. The
 * fixture owns the store and a location pointing at it; cases plant raw values with put, run the
 * operations, and compare what load reports with what the store really holds. Parameterized cases
 * repeat the same steps over token shapes, malformed stored values and store faults. A wrapping
 * store with a hook after the read makes a save overlap a forget.
 */
#include "hub_session/hub_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <cstdlib>

#include "world/memory_secret_store.hpp"
#include "world/seams.hpp"

namespace {
using test::MemorySecretStore;

// Spelled out instead of calling service_name(), so that a change in how the name is built fails a
// case rather than moving both sides together.
const std::string kService = "net.kormeda.hub.release.session";
const std::string kAccount = "https://core.example.test";
const std::string kToken(64, 'a');
// 63 zeros and an f make 64 characters: a valid token that differs from kToken.
const std::string kOther = std::string(63, '0') + "f";

// The loaded token; a failure shows as its message so that comparisons with a token or none fail.
std::optional<std::string> load(const hub_session::Location& where) {
  auto loaded = hub_session::load_hub_session(where);
  if (!loaded) return "failed: " + loaded.error();
  // The result wraps an optional. This strips the outer layer, so none means that the store
  // answered but held no usable token.
  return *loaded;
}

struct Fixture : ::testing::Test {
  MemorySecretStore store;
  hub_session::Location where{&store, kAccount};

  // Looks past hub_session at the raw entry, so a malformed value that load turns into none stays
  // visible. None here means no entry at all; an entry with an empty value gives an empty string.
  std::optional<std::string> stored() const {
    auto items = store.items();
    auto found = items.find({kService, kAccount});
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
};

TEST(HubSessionNames, ServiceIsBuiltFromTheIdentifier) {
  EXPECT_EQ(hub_session::service_name(), kService);
  EXPECT_EQ(hub_session::service_name("org.example.app"), "org.example.app.release.session");
}

// Saved tokens are found by account, so the origin must be used byte for byte; adding a slash, for
// instance, would point to a different entry.
TEST(HubSessionNames, DefaultAccountIsTheOriginSettingUnchanged) {
  EXPECT_EQ(hub_session::default_location().account, std::string(build_settings::core_api_origin));
}

struct TokenCase {
  std::string token;
  bool valid;
};

class TokenRule : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenRule, AcceptsOnlySixtyFourLowercaseHexDigits) {
  EXPECT_EQ(hub_session::valid_token(GetParam().token), GetParam().valid) << GetParam().token;
}

// The entries made of 63 characters plus one are 64 long, so the length is right and only the last
// character can refuse them. The NUL needs std::string(1, '\0') because a literal would end at it.
// The second entry covers all sixteen digits: 16 + 48 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenRule,
    ::testing::Values(TokenCase{std::string(64, 'a'), true}, TokenCase{"0123456789abcdef" + std::string(48, '9'), true},
                      TokenCase{std::string(64, 'A'), false}, TokenCase{std::string(63, 'a') + "F", false},
                      TokenCase{std::string(63, 'a'), false}, TokenCase{std::string(65, 'a'), false},
                      TokenCase{std::string(63, 'a') + "g", false}, TokenCase{std::string(63, 'a') + " ", false},
                      TokenCase{std::string(63, 'a') + "\n", false},
                      TokenCase{std::string(63, 'a') + std::string(1, '\0'), false}, TokenCase{"", false}));

TEST_F(Fixture, NothingStoredLoadsNullAndSaveNullAndForgetCreateNothing) {
  EXPECT_EQ(load(where), std::optional<std::string>());
  EXPECT_TRUE(hub_session::save_hub_session(where, std::nullopt));
  // A valid token with nothing to delete is a success, not an error.
  EXPECT_TRUE(hub_session::forget_hub_session(where, kToken));
  EXPECT_TRUE(store.items().empty());
}

TEST_F(Fixture, SavedTokenIsLoadedAndReplaced) {
  ASSERT_TRUE(hub_session::save_hub_session(where, kToken));
  EXPECT_EQ(stored(), kToken);
  EXPECT_EQ(load(where), std::optional(kToken));
  ASSERT_TRUE(hub_session::save_hub_session(where, kOther));
  EXPECT_EQ(load(where), std::optional(kOther));
}

TEST_F(Fixture, SaveNullDeletesTheStoredToken) {
  // Planted directly rather than through save, so the case depends only on the deletion.
  store.put(kService, kAccount, kToken);
  ASSERT_TRUE(hub_session::save_hub_session(where, std::nullopt));
  EXPECT_FALSE(stored());
  EXPECT_EQ(load(where), std::optional<std::string>());
}

// The token check has to come before the store is used: with the store unreachable, any earlier
// store call would change the message.
TEST_F(Fixture, InvalidTokensAreRefusedWithoutTouchingTheStore) {
  store.put(kService, kAccount, kToken);
  store.set_unreachable(true);  // a store operation would answer the unavailable message instead
  for (const std::string& bad : {std::string(64, 'A'), std::string(63, 'a'), std::string(64, 'a') + "\n"}) {
    EXPECT_EQ(hub_session::save_hub_session(where, bad).error(), "Invalid Hub session.");
    EXPECT_EQ(hub_session::forget_hub_session(where, bad).error(), "Invalid Hub session.");
  }
  store.set_unreachable(false);
  EXPECT_EQ(stored(), kToken);
}

// The format is checked first, so an empty token is an error here although a valid token would
// succeed against the same empty store.
TEST_F(Fixture, ForgetInvalidTokenAnswersInvalidEvenWhenNothingIsStored) {
  EXPECT_EQ(hub_session::forget_hub_session(where, "").error(), "Invalid Hub session.");
}

// Success does not tell that something was deleted: forgetting kOther succeeds and leaves kToken
// in place.
TEST_F(Fixture, ForgetDeletesOnlyAnExactMatch) {
  store.put(kService, kAccount, kToken);
  ASSERT_TRUE(hub_session::forget_hub_session(where, kOther));
  EXPECT_EQ(stored(), kToken);
  ASSERT_TRUE(hub_session::forget_hub_session(where, kToken));
  EXPECT_FALSE(stored());
  EXPECT_EQ(load(where), std::optional<std::string>());
}

// The stored value is compared byte by byte. Folding case before the comparison would delete an
// entry that the given token does not match.
TEST_F(Fixture, ForgetKeepsAMalformedStoredValueThatOnlyDiffersInCase) {
  const std::string upper(64, 'A');
  store.put(kService, kAccount, upper);
  ASSERT_TRUE(hub_session::forget_hub_session(where, std::string(64, 'a')));
  EXPECT_EQ(stored(), upper);
}

// Fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MalformedStoredValue : public Fixture, public ::testing::WithParamInterface<std::string> {};

// Load only reads: it answers none for a malformed value but does not delete it. The next valid
// save overwrites it.
TEST_P(MalformedStoredValue, LoadsAsNullAndStaysUntilAValidSave) {
  store.put(kService, kAccount, GetParam());
  EXPECT_EQ(load(where), std::optional<std::string>());
  EXPECT_EQ(stored(), GetParam());
  ASSERT_TRUE(hub_session::save_hub_session(where, kToken));
  EXPECT_EQ(load(where), std::optional(kToken));
}

// The last value is an entry that exists but is empty, which must load like a missing one.
INSTANTIATE_TEST_SUITE_P(Values, MalformedStoredValue,
                         ::testing::Values(std::string(64, 'A'), std::string(63, 'a'), std::string(65, 'a'),
                                           std::string(64, 'a') + "\n", std::string()));

// Both locations share the store and the service name, so the account alone separates them.
TEST_F(Fixture, AccountsAreKeptApart) {
  hub_session::Location other{&store, "https://other.example.test"};
  ASSERT_TRUE(hub_session::save_hub_session(where, kToken));
  ASSERT_TRUE(hub_session::save_hub_session(other, kOther));
  EXPECT_EQ(load(where), std::optional(kToken));
  EXPECT_EQ(load(other), std::optional(kOther));
  ASSERT_TRUE(hub_session::forget_hub_session(other, kOther));
  EXPECT_EQ(load(where), std::optional(kToken));
}

// Every operation against an unreachable or locked store answers the unavailable message; none is a missing token.
struct StoreFault {
  // Becomes part of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  // A plain function pointer, so the lambdas given for it cannot capture anything.
  void (*apply)(MemorySecretStore&);
};

class UnavailableStore : public Fixture, public ::testing::WithParamInterface<StoreFault> {};

TEST_P(UnavailableStore, EveryOperationAnswersUnavailable) {
  store.put(kService, kAccount, kToken);
  GetParam().apply(store);
  const std::string message = "The system credential store is unavailable.";
  EXPECT_EQ(hub_session::load_hub_session(where).error(), message);
  EXPECT_EQ(hub_session::save_hub_session(where, kOther).error(), message);
  EXPECT_EQ(hub_session::save_hub_session(where, std::nullopt).error(), message);
  EXPECT_EQ(hub_session::forget_hub_session(where, kToken).error(), message);
  // Both faults are lifted whichever was applied. Finding kToken afterwards shows that the refused
  // save, delete and forget changed nothing.
  store.set_unreachable(false);
  store.set_locked(false);
  EXPECT_EQ(stored(), kToken);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnavailableStore,
                         ::testing::Values(StoreFault{"unreachable", [](MemorySecretStore& s) { s.set_unreachable(true); }},
                                           StoreFault{"locked", [](MemorySecretStore& s) { s.set_locked(true); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A store that runs a hook right after each successful read, to land a save inside a forget.
class ReadHookStore final : public platform::SecretStore {
 public:
  explicit ReadHookStore(MemorySecretStore& inner) : inner_(inner) {}
  // Runs once per assignment, because the read that calls it also clears it.
  std::function<void()> after_read;

  platform::SecretResult<std::unique_ptr<platform::SecretEntry>> open(std::string_view service,
                                                                      std::string_view account) override {
    auto opened = inner_.open(service, account);
    if (!opened) return opened;
    // The entry keeps a reference to this store, which must therefore outlive the entries it
    // opens.
    return std::make_unique<Entry>(std::move(*opened), *this);
  }

 private:
  class Entry final : public platform::SecretEntry {
   public:
    Entry(std::unique_ptr<platform::SecretEntry> inner, ReadHookStore& owner) : inner_(std::move(inner)), owner_(owner) {}
    platform::SecretResult<std::string> read() override {
      auto value = inner_->read();
      // The field is emptied before the hook runs, so a read made by the hook's own save cannot
      // start it again. The value was fetched beforehand, so the caller still compares the old
      // token.
      if (owner_.after_read) std::exchange(owner_.after_read, nullptr)();
      return value;
    }
    platform::SecretResult<void> write(std::string_view secret) override { return inner_->write(secret); }
    platform::SecretResult<void> remove() override { return inner_->remove(); }

   private:
    std::unique_ptr<platform::SecretEntry> inner_;
    ReadHookStore& owner_;
  };
  MemorySecretStore& inner_;
};

// Forget reads kToken, the hook starts a save of kOther, and forget then deletes. If the two
// exclude each other, the save waits and writes kOther after the delete; if not, the delete would
// remove the fresh kOther.
TEST_F(Fixture, SaveDuringForgetIsNotDeleted) {
  store.put(kService, kAccount, kToken);
  ReadHookStore hooked(store);
  hub_session::Location through{&hooked, kAccount};
  std::mutex mutex;
  std::condition_variable changed;
  bool saved = false;
  // Declared outside the hook so that it can be joined after forget returns. Joining inside the
  // hook would block for good when the save waits for the forget.
  std::thread saver;
  hooked.after_read = [&] {
    saver = std::thread([&] {
      EXPECT_TRUE(hub_session::save_hub_session(through, kOther));
      std::lock_guard guard(mutex);
      saved = true;
      changed.notify_all();
    });
    // Without mutual exclusion the save completes here, before the forget's delete.
    std::unique_lock lock(mutex);
    // With exclusion working, the save cannot finish yet, so this wait runs its full 300 ms and
    // then lets the forget go on. Waiting releases the mutex, so the saver can set the flag.
    changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return saved; });
  };
  ASSERT_TRUE(hub_session::forget_hub_session(through, kToken));
  // The save may still be running when forget returns; the stored value is settled only after the
  // join.
  saver.join();
  EXPECT_EQ(stored(), kOther);
}
}  // namespace

namespace {
// The real store must answer the same message as the simulated faults, for reading, writing and
// deleting alike.
TEST(SystemStore, UnreachableSessionBusAnswersUnavailable) {
  // A fresh process: the bus address is read on first use.
  auto bus = test::scoped_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brivel-test-bus");
  hub_session::Location where{&platform::system_secret_store(), kAccount};
  const std::string message = "The system credential store is unavailable.";
  EXPECT_EQ(hub_session::load_hub_session(where).error(), message);
  EXPECT_EQ(hub_session::save_hub_session(where, kToken).error(), message);
  EXPECT_EQ(hub_session::forget_hub_session(where, kToken).error(), message);
}
}  // namespace
