/*
 * Drives the launch loader against a local server and pins the selection or exact error text that
 * each reply leads to. The LaunchAnswer fixture fixes the clock and the signing key; a test first
 * routes a reply for a slug, then calls load or error_of, which fetch and judge it. Expected
 * errors follow the order of the checks: slug rule, HTTP status, answer shape, signature, manifest
 * reading, game configuration, and address last. The parameterised suites edit a valid answer or
 * manifest and send it down the same path, while the CatalogKey test calls verify_document
 * directly without a server.
 */
#include "installer/brivel/launch_answer.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "installer/fetch/net.hpp"
#include "support/base64.hpp"
#include "support/clock.hpp"
#include "support/http.hpp"
#include "world/catalog.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"
#include "world/time.hpp"

namespace {
using installer::brivel::Official;
using installer::brivel::Partner;
using installer::brivel::SelectedServer;
using support::OrderedJson;

// Milliseconds since the epoch. The fixture's clock stands still at this value, so expiry bounds
// can be tested to the exact millisecond.
constexpr std::uint64_t kNow = 1'780'000'000'123;
const std::string kToken(64, 'c');
// Carries a SHA-512 only: 128 hex digits stand for 64 bytes, and the empty optional after it is
// the SHA-256 slot.
const installer::ModEntry kMod{"lithium-0.14.jar",
                               "https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/lithium-0.14.jar",
                               std::string(128, 'e'), std::nullopt, 4096};

// Members are constructed top to bottom and destroyed in reverse. Keep core above core_api and key
// above seam, because each seam is built from an object declared before it.
class LaunchAnswer : public ::testing::Test {
 protected:
  // Builds a fresh client from the launch profile on each call, so its redirect and header
  // behaviour is under test too. A client that cannot be built comes back as an ordinary error and
  // shows up in the same text comparisons.
  support::Result<SelectedServer> load(std::string_view slug) {
    auto client = support::http::make_client(support::http::profiles::launch());
    if (!client) return support::fail(client.error());
    return installer::brivel::load(*client, kToken, slug);
  }
  // Only sets up the reply; nothing is requested until load runs. A test may call it again for the
  // same slug, and the next load then sees the newer reply.
  void answer(std::string_view slug, test::Reply reply) { core.route("127.0.0.1", test::launch_path(slug), std::move(reply)); }
  void answer(std::string_view slug, const OrderedJson& body) { answer(slug, test::Reply::ok(support::compact(body))); }
  // Signs the document's compact text and serves it for `slug`.
  void sign_and_answer(std::string_view slug, const OrderedJson& manifest) {
    // Serialised once, then used both for signing and for sending. Serialising separately for each
    // use could let the two texts drift apart and break the signature.
    std::string document = support::compact(manifest);
    answer(slug, test::Reply::ok(test::partner_answer(document, key.sign_base64(document))));
  }
  // An unexpected success becomes the text "(loaded)", so a comparison with an error text fails
  // readably instead of asking a successful result for its error.
  std::string error_of(std::string_view slug) {
    auto loaded = load(slug);
    return loaded ? "(loaded)" : loaded.error();
  }

  test::HttpsServer core{test::HttpsServer::Mode::plain};
  test::CoreApiSeam core_api{core};
  test::FixedClock clock{kNow};
  test::Ed25519Key key;
  test::CatalogKeySeam seam{key};
};

TEST_F(LaunchAnswer, SendsTheHubTokenAsBearerToTheServersLaunchPath) {
  answer("kormeda", test::community_answer());
  ASSERT_TRUE(load("kormeda"));
  auto requests = core.requests();
  // ASSERT rather than EXPECT, because the checks below index the first request and must not run
  // on an empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/v1/brivel/servers/kormeda/launch");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + kToken);
  // Comparing with nullopt demands that the header is absent; an empty User-Agent would not pass.
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
}

TEST_F(LaunchAnswer, SlugRuleRefusesBeforeAnyRequest) {
  // Covers one character too few, one too many, a capital, a leading hyphen, and characters that
  // would change the meaning of the URL path the slug is put into.
  for (std::string slug : {std::string("a"), std::string(64, 'a'), std::string("Alpha"), std::string("-alpha"),
                           std::string("al/../x"), std::string("al%2F")}) {
    EXPECT_EQ(error_of(slug), "Invalid server selection") << slug;
  }
  // The error text alone would not show when the refusal happened; the empty request list proves
  // that no token or slug left the process.
  EXPECT_TRUE(core.requests().empty());

  // The shortest and longest accepted lengths, 2 and 63, and a leading digit. These slugs get
  // signed partner manifests because the community shape is accepted for one slug only.
  for (std::string slug : {std::string("ab"), std::string(63, 'a'), std::string("9-lives")}) {
    sign_and_answer(slug, test::vanilla_manifest(slug, kNow));
    EXPECT_TRUE(load(slug)) << slug;
  }
}

TEST_F(LaunchAnswer, CommunityServerAnswersItsAddress) {
  answer("kormeda", test::community_answer("Play.Kormeda.test", 25565));
  auto loaded = load("kormeda");
  ASSERT_TRUE(loaded) << loaded.error();
  // The host keeps its capitals; it is joined to the port with a colon and not normalised.
  EXPECT_EQ(*loaded, SelectedServer(Official{"Play.Kormeda.test:25565"}));
}

TEST_F(LaunchAnswer, BodyOfExactlyTheLimitIsRead) {
  std::string body = support::compact(test::community_answer());
  // JSON permits trailing white space, so padding with spaces changes the size without changing
  // the value. The limit is inclusive: a body of answer_limit bytes loads and one byte more is
  // refused.
  answer("kormeda", test::Reply::ok(body + std::string(installer::brivel::answer_limit - body.size(), ' ')));
  EXPECT_TRUE(load("kormeda"));
  answer("kormeda", test::Reply::ok(body + std::string(installer::brivel::answer_limit + 1 - body.size(), ' ')));
  EXPECT_EQ(error_of("kormeda"), "Launch manifest exceeds size limit");
}

TEST_F(LaunchAnswer, ErrorStatusesAndRedirects) {
  const std::string url = core.origin() + "/api/v1/brivel/servers/alpha/launch";
  // The body is ten bytes over the size limit, yet the expected error is the 404. The status must
  // therefore be judged before the body's size.
  auto not_found = test::Reply::ok(std::string(installer::brivel::answer_limit + 10, 'x'));
  not_found.status = 404;
  answer("alpha", not_found);
  EXPECT_EQ(error_of("alpha"), "HTTP status client error (404 Not Found) for url (" + url + ")");
  answer("alpha", test::Reply::status_only(503));
  EXPECT_EQ(error_of("alpha"), "HTTP status server error (503 Service Unavailable) for url (" + url + ")");

  // The launch client follows no redirect: the empty redirect answer fails as JSON.
  core.route("127.0.0.1", "/elsewhere", test::Reply::ok(support::compact(test::community_answer())));
  answer("alpha", test::Reply::redirect(core.origin() + "/elsewhere"));
  EXPECT_EQ(error_of("alpha"), "EOF while parsing a value at line 1 column 0");
  // The target holds a readable answer, so the zero count is direct proof that it was never
  // fetched, whatever error the load gave.
  EXPECT_EQ(core.count("127.0.0.1", "/elsewhere"), 0u);
}

// One edit to an otherwise valid community answer and the exact error it must cause. The name also
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct CommunityCase {
  const char* name;
  std::function<void(OrderedJson&)> change;
  const char* error;
};

// GoogleTest finds this overload through the parameter's namespace and prints the row's name in
// failures. Without it the struct would be shown as raw bytes.
void PrintTo(const CommunityCase& c, std::ostream* os) { *os << c.name; }

// LaunchAnswer already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CommunityAnswer : public LaunchAnswer, public ::testing::WithParamInterface<CommunityCase> {};

TEST_P(CommunityAnswer, Refused) {
  auto body = test::community_answer();
  GetParam().change(body);
  answer("kormeda", body);
  EXPECT_EQ(error_of("kormeda"), GetParam().error);
}

// The port must be a JSON integer that fits 16 bits: 25565.0 is refused although it is a whole
// number, and 65536 is one above the largest value, 65535. Port 0 fits, so it passes that check
// and is refused later by the address rule, which is why its error text differs. The official
// member must be the boolean true; the string "true" does not count.
INSTANTIATE_TEST_SUITE_P(
    Table, CommunityAnswer,
    ::testing::Values(
        // Without `official` true, or for another slug, the answer is read as a partner's.
        CommunityCase{"OfficialMissing", [](OrderedJson& a) { a.erase("official"); }, "Chybí metadata: document"},
        CommunityCase{"OfficialFalse", [](OrderedJson& a) { a["official"] = false; }, "Chybí metadata: document"},
        CommunityCase{"OfficialTruthyString", [](OrderedJson& a) { a["official"] = "true"; }, "Chybí metadata: document"},
        CommunityCase{"OtherSlug", [](OrderedJson& a) { a["slug"] = "kormeda-2"; }, "Chybí metadata: document"},
        CommunityCase{"OtherVersion", [](OrderedJson& a) { a["minecraftVersion"] = "26.2"; }, "Unsupported Kormeda version"},
        CommunityCase{"VersionMissing", [](OrderedJson& a) { a.erase("minecraftVersion"); }, "Unsupported Kormeda version"},
        CommunityCase{"FractionalPort", [](OrderedJson& a) { a["port"] = 25565.0; }, "Invalid server port"},
        CommunityCase{"NegativePort", [](OrderedJson& a) { a["port"] = -25565; }, "Invalid server port"},
        CommunityCase{"PortAbove16Bits", [](OrderedJson& a) { a["port"] = 65536; }, "Invalid server port"},
        CommunityCase{"PortMissing", [](OrderedJson& a) { a.erase("port"); }, "Invalid server port"},
        CommunityCase{"PortZero", [](OrderedJson& a) { a["port"] = 0; }, "Invalid server address"},
        CommunityCase{"HostMissing", [](OrderedJson& a) { a.erase("host"); }, "Chybí metadata: host"},
        CommunityCase{"HostNumber", [](OrderedJson& a) { a["host"] = 7; }, "Chybí metadata: host"},
        CommunityCase{"HostWithoutDot", [](OrderedJson& a) { a["host"] = "kormeda"; }, "Invalid server address"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchAnswer, PartnerAnswerNeedsDocumentThenSignature) {
  // With the document absent the signature's content does not matter, since the missing document
  // is reported first.
  answer("alpha", OrderedJson{{"signature", "AAAA"}});
  EXPECT_EQ(error_of("alpha"), "Chybí metadata: document");
  answer("alpha", OrderedJson{{"document", "{}"}});
  EXPECT_EQ(error_of("alpha"), "Chybí metadata: signature");
  // Only the community slug has the community shape.
  auto official = test::community_answer();
  official["slug"] = "alpha";
  answer("alpha", official);
  EXPECT_EQ(error_of("alpha"), "Chybí metadata: document");
  // The array contains the right words as elements, but it has no members, so it fails like an
  // object without a document.
  answer("alpha", OrderedJson::array({"document", "signature"}));
  EXPECT_EQ(error_of("alpha"), "Chybí metadata: document");
  answer("alpha", test::Reply::ok("{\"document\":"));
  EXPECT_EQ(error_of("alpha"), "EOF while parsing a value at line 1 column 12");
  // The answer is one JSON value like any other: a repeated member keeps its last value, which is what the
  // signature is checked over.
  answer("alpha", test::Reply::ok("{\"document\":\"{}\",\"document\":\"{}\"}"));
  EXPECT_EQ(error_of("alpha"), "Chybí metadata: signature");
}

TEST_F(LaunchAnswer, VerifiedPartnersAnswerTheirManifest) {
  // Expires one second after the fixed clock, well inside the accepted window. The expected
  // manifest below must repeat the same expiry and file, as the whole structure is compared.
  sign_and_answer("alpha", test::modded_manifest("alpha", kNow + 1000, {kMod}));
  auto modded = load("alpha");
  ASSERT_TRUE(modded) << modded.error();
  installer::brivel::ServerManifest expected{"alpha", "alpha.partners.test", 25565, "modded", "26.3", "fabric",
                                             "0.20.1", "2.1.0", {kMod}, kNow + 1000};
  EXPECT_EQ(*modded, SelectedServer(Partner{expected}));

  // The community slug with a signed partner answer is a partner too.
  sign_and_answer("kormeda", test::vanilla_manifest("kormeda", kNow));
  auto vanilla = load("kormeda");
  ASSERT_TRUE(vanilla) << vanilla.error();
  // Stops the test if the other alternative came back, because std::get on the wrong one throws.
  ASSERT_TRUE(std::holds_alternative<Partner>(*vanilla));
  EXPECT_EQ(std::get<Partner>(*vanilla).manifest.kind, "vanilla");
}

// Each case alters either the document or the signature of one good pair. The first three keep
// readable JSON, so only a check over the received bytes can refuse them; a check over
// re-serialised values would let the changed layout through.
TEST_F(LaunchAnswer, SignatureCoversTheDocumentsExactBytes) {
  const std::string document = support::compact(test::vanilla_manifest("alpha", kNow));
  const std::string signature = key.sign_base64(document);
  struct Case {
    const char* name;
    std::string document;
    std::string signature;
    std::string error;
  };
  std::string flipped = document;
  // Turns port 25565 into 35565, which is still a valid port in valid JSON. Nothing but the
  // signature can catch it.
  flipped[flipped.find("25565")] = '3';
  // A 64-byte signature encodes to 88 base64 characters ending in two padding signs. Cutting off
  // the last two gives the padding error, and an added line feed is byte 10 at offset 88. The
  // 63-byte case is proper base64, so it gets past decoding and fails as a signature.
  const Case cases[] = {
      {"ReSerialised", support::pretty(*support::parse_ordered_json(document)), signature,
       "Invalid Brivel manifest signature"},
      {"MembersReordered", support::compact(support::Json::parse(document)), signature,
       "Invalid Brivel manifest signature"},
      {"FlippedByte", flipped, signature, "Invalid Brivel manifest signature"},
      {"WithoutPadding", document, signature.substr(0, signature.size() - 2), "Invalid padding"},
      {"LineBreakAfter", document, signature + "\n", "Invalid symbol 10, offset 88."},
      {"SixtyThreeBytes", document, support::base64_encode(key.sign(document).substr(0, 63)),
       "Invalid Brivel manifest signature"},
      {"OtherKey", document, test::Ed25519Key().sign_base64(document), "Invalid Brivel manifest signature"},
  };
  for (const auto& c : cases) {
    answer("alpha", test::Reply::ok(test::partner_answer(c.document, c.signature)));
    EXPECT_EQ(error_of("alpha"), c.error) << c.name;
  }
  // The untouched pair loads, which shows that the refusals above came from the alterations and
  // not from a mismatched key.
  answer("alpha", test::Reply::ok(test::partner_answer(document, signature)));
  EXPECT_TRUE(load("alpha"));
}

TEST(CatalogKey, KeyOfAnotherLengthOrFormVerifiesNothing) {
  test::Ed25519Key key;
  const std::string document = "{}";
  const std::string signature = key.sign_base64(document);
  struct Case {
    std::string key;
    std::string error;
  };
  // A 32-byte key encodes to 44 characters with one padding sign. Keys of 31 and 33 bytes decode
  // but have the wrong length, so they count as a bad signature. Dropping the 44th character is a
  // padding error, and a hyphen in its place is byte 45 at offset 43, outside the standard
  // alphabet.
  const Case cases[] = {
      {support::base64_encode(key.raw_public_key().substr(0, 31)), "Invalid Brivel manifest signature"},
      {support::base64_encode(key.raw_public_key() + "x"), "Invalid Brivel manifest signature"},
      {key.public_key_base64().substr(0, 43), "Invalid padding"},
      {"A" + key.public_key_base64().substr(1, 42) + "-", "Invalid symbol 45, offset 43."},
  };
  for (const auto& c : cases) {
    // The returned object must be kept in a variable: it lives until the end of this pass, so the
    // key is in force during the call below.
    auto seam = test::scoped_catalog_key(c.key);
    auto verified = installer::brivel::verify_document(document, signature);
    ASSERT_FALSE(verified) << c.key;
    EXPECT_EQ(verified.error(), c.error) << c.key;
  }
  {
    // Control case with the true key. The braces end this seam's life before the next one is
    // created.
    auto seam = test::scoped_catalog_key(key.public_key_base64());
    EXPECT_TRUE(installer::brivel::verify_document(document, signature));
  }
  // Having no key at all gives the same refusal as a wrong one; it must not count as permission to
  // skip the check.
  auto seam = test::scoped_catalog_key(std::nullopt);
  EXPECT_EQ(installer::brivel::verify_document(document, signature).error(), "Invalid Brivel manifest signature");
}

TEST_F(LaunchAnswer, SignatureIsCheckedBeforeTheDocumentIsRead) {
  // Both the signature and the JSON are bad here. Getting the signature error proves that
  // unverified text is not parsed.
  answer("alpha", test::Reply::ok(test::partner_answer("not json", key.sign_base64("something else"))));
  EXPECT_EQ(error_of("alpha"), "Invalid Brivel manifest signature");
  // Correctly signed this time, so the reader's own error appears. Column 9 is the closing bracket
  // of the nine-character text ["alpha"].
  sign_and_answer("alpha", OrderedJson::array({"alpha"}));
  EXPECT_EQ(error_of("alpha"), "invalid length 1, expected struct ServerManifest with 10 elements at line 1 column 9");
}

// The manifest function builds its document when the test body calls it; the result is then
// signed, so each edit reaches the checks behind the signature.
struct ManifestCase {
  const char* name;
  std::function<OrderedJson()> manifest;
  const char* error;  // null: loaded
};

void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

// Works on its own copy and returns it. The change must hold a callable, since an empty
// std::function throws when called; the helpers below default to one that does nothing.
OrderedJson changed(OrderedJson manifest, std::function<void(OrderedJson&)> change) {
  change(manifest);
  return manifest;
}

// Expires 60 seconds after the fixed clock, inside the ten-minute window, so an edit to another
// member is not masked by the expiry check.
OrderedJson vanilla(std::function<void(OrderedJson&)> change = [](OrderedJson&) {}) {
  return changed(test::vanilla_manifest("alpha", kNow + 60'000), std::move(change));
}

OrderedJson modded(std::function<void(OrderedJson&)> change = [](OrderedJson&) {}) {
  return changed(test::modded_manifest("alpha", kNow + 60'000, {kMod}), std::move(change));
}

class PartnerManifest : public LaunchAnswer, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(PartnerManifest, ChecksInOrder) {
  sign_and_answer("alpha", GetParam().manifest());
  auto loaded = load("alpha");
  if (!GetParam().error) {
    EXPECT_TRUE(loaded) << loaded.error();
  } else {
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), GetParam().error);
  }
}

// Expiry, slug, game version, kind, loader and file checks share this text, so it cannot tell
// which of them refused. A row pins one rule by leaving the rest of the manifest valid.
const char* kUnsupported = "Invalid or unsupported Brivel game configuration";

// The expiry window includes both ends: kNow and kNow + 600'000 load, while kNow - 1 and kNow +
// 600'001 do not. UINT64_MAX is refused too, so the arithmetic must not wrap round. Vanilla allows
// no loader, loader version or files; modded needs the expected loader and version and at least
// one file. In the last row, {"slug":"alpha", takes 16 characters, the host member with its comma
// 29 and "port": 7, so 70000 ends at column 57.
INSTANTIATE_TEST_SUITE_P(
    Table, PartnerManifest,
    ::testing::Values(
        ManifestCase{"ExpiresNow", [] { return vanilla([](auto& m) { m["expiresAt"] = kNow; }); }, nullptr},
        ManifestCase{"ExpiredOneMillisecondAgo", [] { return vanilla([](auto& m) { m["expiresAt"] = kNow - 1; }); },
                     kUnsupported},
        ManifestCase{"ExpiresInTenMinutes", [] { return vanilla([](auto& m) { m["expiresAt"] = kNow + 600'000; }); },
                     nullptr},
        ManifestCase{"ExpiresOneMillisecondLater",
                     [] { return vanilla([](auto& m) { m["expiresAt"] = kNow + 600'001; }); }, kUnsupported},
        ManifestCase{"ExpiresAtTheEndOfTime",
                     [] { return vanilla([](auto& m) { m["expiresAt"] = UINT64_MAX; }); }, kUnsupported},
        ManifestCase{"OtherSlug", [] { return vanilla([](auto& m) { m["slug"] = "alpha-2"; }); }, kUnsupported},
        ManifestCase{"OtherGameVersion", [] { return vanilla([](auto& m) { m["minecraftVersion"] = "26.2"; }); },
                     kUnsupported},
        ManifestCase{"VanillaWithoutLoaderMembers",
                     [] { return vanilla([](auto& m) {
                       m.erase("loader");
                       m.erase("loaderVersion");
                     }); }, nullptr},
        ManifestCase{"VanillaWithOneFile", [] { return vanilla([](auto& m) { m["files"] = modded()["files"]; }); },
                     kUnsupported},
        ManifestCase{"VanillaWithLoader", [] { return vanilla([](auto& m) { m["loader"] = "fabric"; }); },
                     kUnsupported},
        ManifestCase{"VanillaWithLoaderVersion", [] { return vanilla([](auto& m) { m["loaderVersion"] = "0.20.1"; }); },
                     kUnsupported},
        ManifestCase{"Modded", [] { return modded(); }, nullptr},
        ManifestCase{"ModdedOtherLoaderVersion", [] { return modded([](auto& m) { m["loaderVersion"] = "0.20.0"; }); },
                     kUnsupported},
        ManifestCase{"ModdedOtherLoader", [] { return modded([](auto& m) { m["loader"] = "quilt"; }); }, kUnsupported},
        ManifestCase{"ModdedWithoutLoader", [] { return modded([](auto& m) { m.erase("loader"); }); }, kUnsupported},
        ManifestCase{"ModdedWithoutFiles", [] { return modded([](auto& m) { m["files"] = OrderedJson::array(); }); },
                     kUnsupported},
        ManifestCase{"OtherKind", [] { return vanilla([](auto& m) { m["kind"] = "Vanilla"; }); }, kUnsupported},
        ManifestCase{"PortZero", [] { return vanilla([](auto& m) { m["port"] = 0; }); }, "Invalid server address"},
        ManifestCase{"HostWithoutDot", [] { return vanilla([](auto& m) { m["host"] = "partner"; }); },
                     "Invalid server address"},
        ManifestCase{"HostWithUnderscore", [] { return vanilla([](auto& m) { m["host"] = "mc_1.partner.net"; }); },
                     "Invalid server address"},
        ManifestCase{"HostWithCapitals", [] { return vanilla([](auto& m) { m["host"] = "MC.Partner.NET"; }); },
                     nullptr},
        // The configuration checks come before the address rule.
        ManifestCase{"BadHostAndExpired",
                     [] { return vanilla([](auto& m) {
                       // Either edit alone is refused, but with different texts, so the result
                       // shows which check runs first.
                       m["host"] = "partner";
                       m["expiresAt"] = kNow - 1;
                     }); },
                     kUnsupported},
        ManifestCase{"PortOutOfRange", [] { return vanilla([](auto& m) { m["port"] = 70000; }); },
                     "invalid value: integer `70000`, expected u16 at line 1 column 57"}),
    [](const auto& info) { return std::string(info.param.name); });

// The table only shows that such a host loads; this checks that the capitals survive into the
// manifest.
TEST_F(LaunchAnswer, HostWithCapitalsIsKeptUnchanged) {
  sign_and_answer("alpha", vanilla([](auto& m) { m["host"] = "MC.Partner.NET"; }));
  auto loaded = load("alpha");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(std::get<Partner>(*loaded).manifest.host, "MC.Partner.NET");
}

TEST_F(LaunchAnswer, ClockBeforeTheEpochIsTheClockError) {
  // Replaces the fixture's fixed time for this test, one second before the epoch. The manifest
  // served is otherwise valid, so the failed conversion to an unsigned time is the sole reason for
  // refusal.
  auto clock = test::scoped_clock(std::chrono::system_clock::time_point(-std::chrono::seconds(1)));
  sign_and_answer("alpha", vanilla());
  EXPECT_EQ(error_of("alpha"), "second time provided was later than self");
}

TEST_F(LaunchAnswer, ChangesNothingOnDiskWhateverTheAnswer) {
  // The working directory, HOME and XDG_DATA_HOME all point into this empty directory, so a file
  // written relative to one of them would be found by the check at the end.
  test::TempDir place;
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(place.path());
  ::setenv("HOME", place.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (place.path() / "data").c_str(), 1);
  // Two kinds of success for the community slug, a modded success, an expired manifest, a bad
  // signature and a server error. The lambdas capture by reference and must run inside this test.
  std::vector<std::function<void()>> answers = {
      [&] { answer("kormeda", test::community_answer()); },
      [&] { sign_and_answer("kormeda", test::vanilla_manifest("kormeda", kNow)); },
      [&] { sign_and_answer("kormeda", test::modded_manifest("kormeda", kNow, {kMod})); },
      [&] { sign_and_answer("kormeda", test::modded_manifest("kormeda", kNow - 1, {kMod})); },
      [&] { answer("kormeda", test::Reply::ok(test::partner_answer("{}", "AAAA"))); },
      [&] { answer("kormeda", test::Reply::status_only(500)); },
  };
  for (const auto& serve : answers) {
    serve();
    (void)load("kormeda");
  }
  // The working directory belongs to the whole process, so it is put back for tests that run later
  // and before the temporary directory goes out of scope.
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::is_empty(place.path()));
  // One request for each answer, six in all. Without this, loads that gave up early would also
  // leave the directory empty and pass.
  EXPECT_EQ(core.count("127.0.0.1", test::launch_path("kormeda")), answers.size());
}
}  // namespace
