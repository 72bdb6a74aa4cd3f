/*
 * Checks how the installer builds its own API URLs, which download URLs it accepts, how it follows
 * redirects and limits bodies, and how it picks members out of JSON. Pure rules are driven by
 * value tables, one test run per row. Download rules run against a local scripted server: a test
 * first registers replies by host and path, then calls the installer through the shared client,
 * and finally compares the result and the server's request log. The log matters as much as the
 * result, because several rules say that a request must not be sent at all. Error texts are
 * compared literally, so changing a message breaks these tests.
 */
#include "installer/fetch/net.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <cctype>
#include <set>
#include <thread>

#include "world/https_server.hpp"
#include "world/seams.hpp"

namespace {

struct OriginCase {
  const char* origin;
  const char* endpoint;
  const char* expected;  // URL or message
};

// GoogleTest finds this overload by argument type and uses it to show the row in failure output.
// Without it the struct would be printed as raw bytes.
void PrintTo(const OriginCase& c, std::ostream* out) { *out << '"' << c.origin << "\" + \"" << c.endpoint << '"'; }

class CoreUrl : public ::testing::TestWithParam<OriginCase> {};

TEST_P(CoreUrl, FollowsTheOriginRules) {
  const auto& c = GetParam();
  // core_url receives only the endpoint, so the origin has to reach it through this setting. The
  // returned object stays in a local variable so that the setting is still in force during the
  // call below.
  auto origin = test::scoped_core_api_origin(c.origin);
  auto url = installer::core_url(c.endpoint);
  // One comparison serves both outcomes: the URL on success, the message on refusal. A row that is
  // refused by mistake therefore shows its message next to the expected URL.
  EXPECT_EQ(url.has_value() ? *url : url.error(), c.expected) << c.origin << " + " << c.endpoint;
}

constexpr const char* refused_origin = "Core API vyžaduje HTTPS nebo lokální HTTP";
constexpr const char* refused_path = "Neplatná cesta Core API";

INSTANTIATE_TEST_SUITE_P(
    Table, CoreUrl,
    ::testing::Values(
        OriginCase{"https://core.example.net", "/api/v1/game/release", "https://core.example.net/api/v1/game/release"},
        OriginCase{"https://core.example.net/", "/api/v1/game/release", "https://core.example.net/api/v1/game/release"},
        OriginCase{"https://core.example.net:8443", "/api/v1/game/release",
                   "https://core.example.net:8443/api/v1/game/release"},
        OriginCase{"  https://core.example.net\n", "/x", "https://core.example.net/x"},
        OriginCase{"http://localhost:3000", "/api/v1/game/server", "http://localhost:3000/api/v1/game/server"},
        OriginCase{"http://127.0.0.1:47800", "/api/v1/game/modpack", "http://127.0.0.1:47800/api/v1/game/modpack"},
        OriginCase{"http://[::1]:8080", "/api/v1/game/release", "http://[::1]:8080/api/v1/game/release"},
        OriginCase{"http://localhost", "/a", "http://localhost/a"},
        OriginCase{" \t ", "/api/v1/game/release", "http://127.0.0.1:3000/api/v1/game/release"},
        // Unicode white space around the setting is trimmed as well.
        OriginCase{"\u00a0https://core.example.net\u3000", "/x", "https://core.example.net/x"},
        OriginCase{"\u2003", "/x", "http://127.0.0.1:3000/x"},
        OriginCase{"", "/api/v1/game/release", "http://127.0.0.1:3000/api/v1/game/release"},
        OriginCase{"https://core.example.net", "/api/v1/brivel/servers/abc/launch?x=1",
                   "https://core.example.net/api/v1/brivel/servers/abc/launch?x=1"},
        OriginCase{"https://core.example.net", "/a/../../b", "https://core.example.net/b"},
        // refused origins
        OriginCase{"http://192.168.1.5", "/a", refused_origin},
        OriginCase{"http://core.example.net", "/a", refused_origin},
        OriginCase{"http://localhost.example.net", "/a", refused_origin},
        OriginCase{"http://127.0.0.2", "/a", refused_origin},
        OriginCase{"https://core.example.net/api", "/a", refused_origin},
        OriginCase{"https://user@core.example.net", "/a", refused_origin},
        OriginCase{"https://:secret@core.example.net", "/a", refused_origin},
        OriginCase{"http://user@localhost:3000", "/a", refused_origin},
        OriginCase{"https://core.example.net/?q=1", "/a", refused_origin},
        OriginCase{"https://core.example.net/#top", "/a", refused_origin},
        // an empty query or fragment, which the URL parser drops, still counts
        OriginCase{"https://core.example.net#", "/a", refused_origin},
        OriginCase{"https://core.example.net/?", "/a", refused_origin},
        OriginCase{"http://localhost:3000?", "/a", refused_origin},
        OriginCase{"ftp://core.example.net", "/a", refused_origin},
        OriginCase{"core.example.net", "/a", "Neplatná adresa Core API"},
        OriginCase{"https://", "/a", "Neplatná adresa Core API"},
        // endpoints that could leave the origin
        OriginCase{"https://core.example.net", "//evil.example.org/x", refused_path},
        OriginCase{"https://core.example.net", "https://evil.example.org/x", refused_path},
        OriginCase{"https://core.example.net", "api/v1/game/release", refused_path},
        OriginCase{"https://core.example.net", "", refused_path},
        OriginCase{"https://core.example.net", "/\\evil.example.org/x", refused_path},
        OriginCase{"https://core.example.net", "/a\\b", refused_path},
        OriginCase{"https://core.example.net", "/a\nb", refused_path},
        OriginCase{"https://core.example.net", "/a\tb", refused_path},
        OriginCase{"https://core.example.net", "/a\x7f", refused_path},
        OriginCase{"https://core.example.net", "/a b", "https://core.example.net/a%20b"}));

struct AllowCase {
  const char* url;
  bool allowed;
};

void PrintTo(const AllowCase& c, std::ostream* out) { *out << c.url; }

class Allowlist : public ::testing::TestWithParam<AllowCase> {};

TEST_P(Allowlist, AcceptsOnlyExactHostsOverHttpsOn443) {
  auto url = support::http::Url::parse(GetParam().url);
  // Rows expected to be refused must parse too. That way a false result comes from the allowlist
  // decision and not from the URL parser.
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(installer::allowed(*url), GetParam().allowed) << GetParam().url;
}

// Host case and an explicit :443 make no difference, since both name the same place. The other
// rows each change one thing about an accepted URL, such as the scheme, port or user info, or use
// a host that merely resembles a listed one: a subdomain, the parent domain, a longer suffix or a
// longer first label. Matching by prefix or suffix would let some of those through.
INSTANTIATE_TEST_SUITE_P(
    Table, Allowlist,
    ::testing::Values(AllowCase{"https://piston-meta.mojang.com/v1/packages/x.json", true},
                      AllowCase{"https://piston-meta.mojang.com:443/v1/x.json", true},
                      AllowCase{"https://PISTON-META.Mojang.COM/v1/x.json", true},
                      AllowCase{"https://resources.download.minecraft.net/ab/abcdef", true},
                      AllowCase{"https://repo.maven.apache.org/maven2/x.jar", true},
                      AllowCase{"https://objects.githubusercontent.com/x", true},
                      AllowCase{"http://piston-meta.mojang.com/v1/x.json", false},
                      AllowCase{"https://piston-meta.mojang.com:8443/v1/x.json", false},
                      AllowCase{"https://user:pw@piston-meta.mojang.com/v1/x.json", false},
                      AllowCase{"https://user@piston-meta.mojang.com/v1/x.json", false},
                      AllowCase{"https://:pw@piston-meta.mojang.com/v1/x.json", false},
                      AllowCase{"https://sub.piston-meta.mojang.com/x", false},
                      AllowCase{"https://mojang.com/x", false},
                      AllowCase{"https://piston-meta.mojang.com.example.org/x", false},
                      AllowCase{"https://evilpiston-meta.mojang.com/x", false},
                      AllowCase{"https://cdn.modrinth.com/data/x", false},
                      AllowCase{"https://downloads.example.org/x", false},
                      AllowCase{"https://127.0.0.1/x", false},
                      AllowCase{"https://[::1]/x", false},
                      AllowCase{"ftp://piston-meta.mojang.com/x", false}));

TEST(AllowlistTable, HoldsFourteenDistinctLowerCaseHosts) {
  // The set folds duplicates together, so its size counts different hosts and not entries. Adding
  // or removing a host means changing the number below.
  std::set<std::string_view> distinct(installer::allowlisted_hosts.begin(), installer::allowlisted_hosts.end());
  EXPECT_EQ(distinct.size(), 14u);
  for (auto host : installer::allowlisted_hosts) {
    EXPECT_EQ(std::string(host), [&] {
      std::string s(host);
      // std::tolower is undefined for negative values other than EOF, and a plain char may be
      // negative, hence the cast to unsigned char first.
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    }()) << host;
    // Running each entry through the parser and the check shows that it is spelled the way parsed
    // hosts are compared. An entry with a stray capital or a port would sit in the list without
    // matching.
    auto url = support::http::Url::parse("https://" + std::string(host) + "/x");
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(installer::allowed(*url)) << host;
  }
  // The host of mod files is kept apart from this list, so the general download functions refuse
  // it. The redirect and get tests below rely on the same separation when they use
  // cdn.modrinth.com.
  EXPECT_EQ(distinct.count(installer::mod_file_host), 0u);
}

class Fetch : public ::testing::Test {
 protected:
  // Declaration order matters: network is built from server, so server has to exist first.
  // Destruction runs the other way round, so the client and the network go before the server they
  // depend on.
  test::HttpsServer server;
  test::TestNetwork network{server};
  support::http::Client client = installer::client().value();
};

const std::string meta = "piston-meta.mojang.com";

TEST_F(Fetch, SevenRedirectsAreFollowedAcrossAllowlistedHosts) {
  // hop-0 … hop-6 redirect, alternating hosts; hop-7 answers.
  for (int hop = 0; hop < 7; ++hop) {
    // Even hops live on the first host and odd hops on the second, so every redirect changes host.
    // Hop 0 sends the client to piston-data for hop 1 with a 307, and hop 1 sends it back with a
    // 301. Hop 6 is even and points to piston-data, which is why the final page is registered
    // there.
    std::string here = hop % 2 ? "piston-data.mojang.com" : meta;
    std::string next = hop % 2 ? meta : "piston-data.mojang.com";
    server.route(here, "/hop-" + std::to_string(hop),
                 test::Reply::redirect("https://" + next + "/hop-" + std::to_string(hop + 1), hop % 2 ? 301 : 307));
  }
  server.route("piston-data.mojang.com", "/hop-7", test::Reply::ok("arrived"));
  auto body = installer::read_small(client, "https://" + meta + "/hop-0", 100);
  ASSERT_TRUE(body.has_value()) << body.error();
  EXPECT_EQ(*body, "arrived");
  // Eight requests are the first one plus one for each of the seven redirects, which is the
  // largest number that is still followed.
  EXPECT_EQ(server.requests().size(), 8u);
}

TEST_F(Fetch, TheEighthRedirectIsRefusedNamingItsTarget) {
  // Hops 0 to 7 answer with redirects, one more than the limit allows. The final page is
  // registered as well, so a client that went too far would get "never" and not a missing route.
  server.redirect_chain(meta, "/hop-", 0, 8);
  server.route(meta, "/hop-8", test::Reply::ok("never"));
  auto body = installer::read_small(client, "https://" + meta + "/hop-0", 100);
  ASSERT_FALSE(body.has_value());
  // The message names the address that was about to be fetched, not the page that sent the
  // redirect. Hop 7 was still requested, which gives eight requests, and hop 8 was not.
  EXPECT_EQ(body.error(), "error following redirect for url (https://" + meta + "/hop-8)");
  EXPECT_EQ(server.count(meta, "/hop-8"), 0u);
  EXPECT_EQ(server.requests().size(), 8u);
}

TEST_F(Fetch, ARedirectOutsideTheAllowlistIsRefusedBeforeAnyRequestThere) {
  // The first two targets are on hosts outside the list. The last two use a listed host but switch
  // to plain http or to port 8443, so a redirect has to pass the whole URL check and not just a
  // host lookup.
  struct Case {
    std::string target;
    std::string host;
  } cases[] = {
      {"https://" + std::string(test::outside_host) + "/file", std::string(test::outside_host)},
      {"https://cdn.modrinth.com/data/x", "cdn.modrinth.com"},
      {"http://piston-data.mojang.com/file", "piston-data.mojang.com"},
      {"https://piston-data.mojang.com:8443/file", "piston-data.mojang.com"},
  };
  for (const auto& c : cases) {
    // Each pass registers the same path again and depends on the newest reply being served,
    // because the expected message contains the target of that pass.
    server.route(meta, "/start", test::Reply::redirect(c.target));
    auto body = installer::read_small(client, "https://" + meta + "/start", 100);
    ASSERT_FALSE(body.has_value()) << c.target;
    EXPECT_EQ(body.error(), "error following redirect for url (" + c.target + ")");
    // The count covers the whole host, so a request to any path there would fail the test.
    EXPECT_EQ(server.count(c.host), 0u) << c.target;
  }
}

TEST_F(Fetch, ARelativeRedirectIsResolvedAndChecked) {
  // Resolved against /a/start, "../b/end" becomes /b/end on the same host. The allowlist can only
  // judge an absolute URL, so resolving has to come before checking.
  server.route(meta, "/a/start", test::Reply::redirect("../b/end"));
  server.route(meta, "/b/end", test::Reply::ok("resolved"));
  EXPECT_EQ(installer::read_small(client, "https://" + meta + "/a/start", 100).value(), "resolved");
}

TEST_F(Fetch, GetRefusesUrlsOutsideTheAllowlistWithoutARequest) {
  // Each element has to be a std::string, because the type of a braced list in a range-based for
  // is deduced only when all elements agree.
  for (const std::string& target : {"https://" + std::string(test::outside_host) + "/x", std::string("http://" + meta + "/x"),
                                    std::string("https://cdn.modrinth.com/data/x")}) {
    auto head = installer::get(client, target, {});
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error(), "Nepovolený zdroj souboru") << target;
  }
  // This is checked before the malformed URL is tried, so it speaks for the three refused
  // addresses alone.
  EXPECT_TRUE(server.requests().empty());
  auto bad = installer::get(client, "not a url", {});
  ASSERT_FALSE(bad.has_value());
  // Text that is not a URL fails in parsing, before the allowlist is asked, so the user gets a
  // different message that must not be empty.
  EXPECT_NE(bad.error(), "Nepovolený zdroj souboru");
  EXPECT_FALSE(bad.error().empty());
}

TEST_F(Fetch, ErrorStatusesEndWithTheUrl) {
  // This reply carries a body on purpose. Without one, a callback that was not called would prove
  // nothing about how error bodies are handled.
  server.route(meta, "/gone", test::Reply{.status = 404, .body = "not here"});
  server.route(meta, "/broken", test::Reply::status_only(502));
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {"/gone", "HTTP status client error (404 Not Found) for url (https://" + meta + "/gone)"},
      {"/broken", "HTTP status server error (502 Bad Gateway) for url (https://" + meta + "/broken)"},
  };
  for (const auto& c : cases) {
    bool body_seen = false;
    // The callback would accept the data and only records that it was called. The status must be
    // judged before any body bytes are handed on, otherwise an error page could end up inside a
    // downloaded file.
    auto head = installer::get(client, "https://" + meta + c.path, [&](std::string_view) -> support::Status {
      body_seen = true;
      return {};
    });
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error(), c.text);
    EXPECT_FALSE(body_seen);
  }
}

TEST_F(Fetch, ReadSmallAcceptsItsLimitAndRefusesOneByteMore) {
  server.route(meta, "/4096", test::Reply::ok(std::string(4096, 'a')));
  server.route(meta, "/4097", test::Reply::ok(std::string(4097, 'a')));
  server.route(meta, "/empty", test::Reply::ok(""));
  // The limit is inclusive: 4096 bytes pass with a limit of 4096 and 4097 fail. An empty body is a
  // success with an empty string, not an error.
  EXPECT_EQ(installer::read_small(client, "https://" + meta + "/4096", 4096).value().size(), 4096u);
  EXPECT_EQ(installer::read_small(client, "https://" + meta + "/empty", 4096).value(), "");
  auto over = installer::read_small(client, "https://" + meta + "/4097", 4096);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "Příliš velká metadata");
}

TEST_F(Fetch, JsonParsesTheDocumentStrictly) {
  server.route(meta, "/doc.json", test::Reply::ok(R"({"id": "1.21.1", "libraries": []})"));
  server.route(meta, "/bad.json", test::Reply::ok(R"({"id": )"));
  server.route(meta, "/twice.json", test::Reply::ok(R"({"id": 1} {})"));
  // The length is given explicitly because the text contains a NUL: 2 bytes for the braces, 1 for
  // the NUL and 9 for the second object make 12. Built from the pointer alone, the string would
  // end at "{}", which is valid JSON, and the case would test nothing.
  server.route(meta, "/nul.json", test::Reply::ok(std::string("{}\0{\"id\": 1}", 12)));
  // A vendor document is one JSON document like a local file: a repeated member keeps its last value.
  server.route(meta, "/repeated.json", test::Reply::ok(R"({"id": "1.20.4", "id": "1.21.1"})"));
  for (const char* path : {"/doc.json", "/repeated.json"}) {
    auto doc = installer::json(client, "https://" + meta + path);
    ASSERT_TRUE(doc.has_value()) << path << ": " << doc.error();
    EXPECT_EQ((*doc)["id"], "1.21.1") << path;
  }
  for (const char* path : {"/bad.json", "/twice.json", "/nul.json"}) {
    auto bad = installer::json(client, "https://" + meta + path);
    ASSERT_FALSE(bad.has_value()) << path;
    // Only the part that gives the position is compared, since the rest of the message differs
    // between the three kinds of broken input.
    EXPECT_NE(bad.error().find(" at line "), std::string::npos) << bad.error();
  }
}

TEST_F(Fetch, OneClientServesManyThreads) {
  // All routes are registered before the first thread starts, so the threads only read from the
  // server's table of replies.
  for (int i = 0; i < 12; ++i)
    server.route(meta, "/doc-" + std::to_string(i), test::Reply::ok("document " + std::to_string(i)));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 12; ++t) {
    // The thread number is captured by value because the loop changes t while earlier threads
    // still run. The client is shared by reference, which is the point of the test.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        auto body = installer::read_small(client, "https://" + meta + "/doc-" + std::to_string(t), 100);
        // Each thread asks for its own document, so an answer delivered to the wrong thread is not
        // counted. Twelve threads with ten rounds each must give exactly 120.
        if (body && *body == "document " + std::to_string(t)) ++good;
      }
    });
  }
  // Joining comes before the count is read and also keeps the captured locals alive for as long as
  // a thread uses them.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 120);
}

struct MemberCase {
  const char* document;
  const char* name;
  // Chooses the function under test: list for an array member, text for a string member.
  bool is_list;
  const char* error;  // nullptr: found
};

void PrintTo(const MemberCase& c, std::ostream* out) { *out << c.document << " ." << c.name; }

class Members : public ::testing::TestWithParam<MemberCase> {};

TEST_P(Members, PickArraysAndStrings) {
  const auto& c = GetParam();
  auto value = support::Json::parse(c.document);
  if (c.is_list) {
    auto found = installer::list(value, c.name);
    if (c.error) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error(), c.error);
    } else {
      ASSERT_TRUE(found.has_value()) << found.error();
      // The expected size is read from the same document, so a row needs no separate expected
      // value.
      EXPECT_EQ(found->size(), value[c.name].size());
    }
  } else {
    auto found = installer::text(value, c.name);
    if (c.error) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error(), c.error);
    } else {
      ASSERT_TRUE(found.has_value()) << found.error();
      EXPECT_EQ(*found, value[c.name].get<std::string>());
    }
  }
}

// A missing member, a member of the wrong type and a document that is not an object at all give
// the same message, which ends with the member name. An empty array is a valid list, while null is
// not a valid string.
INSTANTIATE_TEST_SUITE_P(Table, Members,
                         ::testing::Values(MemberCase{R"({"libraries": [1, 2]})", "libraries", true, nullptr},
                                           MemberCase{R"({"libraries": []})", "libraries", true, nullptr},
                                           MemberCase{R"({"libraries": {}})", "libraries", true, "Chybí seznam: libraries"},
                                           MemberCase{R"({"other": []})", "libraries", true, "Chybí seznam: libraries"},
                                           MemberCase{R"([[]])", "libraries", true, "Chybí seznam: libraries"},
                                           MemberCase{R"({"url": "https://x"})", "url", false, nullptr},
                                           MemberCase{R"({"url": 5})", "url", false, "Chybí metadata: url"},
                                           MemberCase{R"({"url": null})", "url", false, "Chybí metadata: url"},
                                           MemberCase{R"({})", "url", false, "Chybí metadata: url"},
                                           MemberCase{R"("url")", "url", false, "Chybí metadata: url"}));

}  // namespace

namespace {

TEST(CoreApiSeam, RequestsReachALoopbackCoreApi) {
  // Plain mode is needed because this origin is reached over http on the loopback address, which
  // core_url accepts without TLS.
  test::HttpsServer core(test::HttpsServer::Mode::plain);
  core.route("127.0.0.1", "/api/v1/game/release", test::Reply::ok(R"({"version":"1"})"));
  auto origin = test::scoped_core_api_origin(core.origin());
  auto url = installer::core_url("/api/v1/game/release");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(*url, core.origin() + "/api/v1/game/release");
  // This client is made directly from the release profile and not by installer::client, as the
  // request goes to the Core API and not to an allowlisted download host.
  auto client = support::http::make_client(support::http::profiles::release()).value();
  auto response = client.fetch(support::http::Request{.url = *url});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->body, R"({"version":"1"})");
}

}  // namespace
