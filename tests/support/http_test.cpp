/*
 * Tests the HTTP client end to end against a local HTTPS server that answers under real host
 * names, plus the pure text and URL helpers. The fixture sets up the server and the network
 * redirection; a test adds routes, makes a client from a profile, sends requests, and then reads
 * the server's log to see what really arrived. One table states what sets the profiles apart, and
 * several tests loop over it. Environment variables, timeout scale and trusted roots are changed
 * through scoped guards, so they return to their former values when the guard ends.
 */
#include "support/http.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "installer/fetch/net.hpp"
#include "world/https_server.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"

namespace {
using support::http::Client;
using support::http::Profile;
using support::http::Request;
namespace profiles = support::http::profiles;

const std::string host = "piston-meta.mojang.com";
const std::string url = "https://piston-meta.mojang.com/v1/doc.json";

Client make(const Profile& profile) {
  auto client = support::http::make_client(profile);
  // EXPECT is used because ASSERT can only stand in a function that returns void.
  EXPECT_TRUE(client.has_value());
  return *client;
}

Request get(std::string target) { return Request{.url = std::move(target)}; }

// `make` is a function pointer, so each use builds a fresh profile. The two flags are the expected
// behaviour that the tests compare with, not settings handed to the client.
struct NamedProfile {
  const char* name;
  Profile (*make)();
  bool proxied;
  bool user_agent;
};

Profile download_profile() {
  // Binds the installer's URL check, so that this profile can be made without arguments like the
  // others in the table.
  return profiles::download([](const support::http::Url& u) { return installer::allowed(u); });
}

// The proxy test counts on exactly one row with `proxied` set: it expects one proxy request and
// four direct ones. A new row changes those numbers.
const NamedProfile all_profiles[] = {
    {"download", download_profile, true, true},  {"release", profiles::release, false, false},
    {"manifest", profiles::manifest, false, false}, {"pack", profiles::pack, false, true},
    {"launch", profiles::launch, false, false},
};

// Sets environment variables to one value for one test and puts back what they held afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<const char*> names, const std::string& value) {
    // Each variable gets its own guard, held by `seams_` until this object is destroyed. The
    // values therefore last as long as the ScopedEnv variable, which must be named and not a
    // temporary.
    for (const char* name : names) seams_.add(test::scoped_env(name, value));
  }

 private:
  test::Seams seams_;
};

class HttpClient : public ::testing::Test {
 protected:
  // The order matters: the network is built from the server, and members are destroyed in reverse,
  // so the server outlives it.
  test::HttpsServer server;
  test::TestNetwork network{server};
};

TEST(HttpTexts, StatusErrorsNameTheirReasonAndUrl) {
  // 499 and 599 have no reason phrase, so the number stands alone in brackets. The hundreds decide
  // between client and server error.
  struct Case {
    long status;
    const char* text;
  } cases[] = {
      {404, "HTTP status client error (404 Not Found) for url (https://h/x)"},
      {400, "HTTP status client error (400 Bad Request) for url (https://h/x)"},
      {429, "HTTP status client error (429 Too Many Requests) for url (https://h/x)"},
      {499, "HTTP status client error (499) for url (https://h/x)"},
      {500, "HTTP status server error (500 Internal Server Error) for url (https://h/x)"},
      {503, "HTTP status server error (503 Service Unavailable) for url (https://h/x)"},
      {599, "HTTP status server error (599) for url (https://h/x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::http::status_error(c.status, "https://h/x"), c.text) << c.status;
}

TEST(HttpTexts, ErrorForStatusRefusesOnly400To599) {
  struct Case {
    // Both ends of the range count as errors: 399 passes, 400 and 599 are refused, 600 passes
    // again. A redirect such as 302 is no error here.
    long status;
    bool refused;
  } cases[] = {{200, false}, {204, false}, {302, false}, {399, false}, {400, true}, {404, true}, {599, true}, {600, false}};
  for (const auto& c : cases) {
    support::http::Head head{.status = c.status, .url = "https://h/"};
    EXPECT_EQ(!support::http::error_for_status(head).has_value(), c.refused) << c.status;
  }
}

TEST_F(HttpClient, AnswersUnderTheRealHostNameOnPort443) {
  server.route(host, "/v1/doc.json", test::Reply::ok("{\"a\":1}"));
  auto response = make(profiles::release()).fetch(get(url));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->head.url, url);
  EXPECT_EQ(response->body, "{\"a\":1}");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].host, host);
}

TEST_F(HttpClient, HeaderValuesWithLineBreaksOrNulAreRefusedBeforeSending) {
  // The value with a NUL needs its length given, or the string would end at "a" and be a valid
  // header. In the last value the line break would start a second header line.
  const std::string values[] = {"a\rb", "a\nb", std::string("a\0b", 3), "x\r\nInjected: yes"};
  Client client = make(profiles::launch());
  for (const auto& value : values) {
    Request request = get(url);
    request.headers.push_back({"Authorization", value});
    auto response = client.fetch(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error(), "builder error for url (" + url + ")");
  }
  // An empty log proves that the refusal came before sending and not from the server's answer.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, SendsMethodHeadersAndBody) {
  server.route(host, "/v1/doc.json", test::Reply::ok("done"));
  Request request{.method = "POST",
                  .url = url,
                  .headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}},
                  .body = "{\"action\":\"launch\"}"};
  auto response = make(profiles::launch()).fetch(request);
  ASSERT_TRUE(response.has_value()) << response.error();
  // at() throws when nothing was logged, so a lost request fails the test in place of reading past
  // the end.
  auto logged = server.requests().at(0);
  EXPECT_EQ(logged.method, "POST");
  EXPECT_EQ(logged.header("Authorization"), "Bearer abc");
  EXPECT_EQ(logged.header("Content-Type"), "application/json");
  EXPECT_EQ(logged.body, "{\"action\":\"launch\"}");
}

TEST_F(HttpClient, UserAgentOnlyWhereTheProfileSetsIt) {
  server.route(host, "/v1/doc.json", test::Reply::ok("x"));
  for (const auto& p : all_profiles) {
    // The server is shared by the whole loop, so the log is emptied to make entry 0 belong to this
    // profile.
    server.clear_log();
    ASSERT_TRUE(make(p.make()).fetch(get(url)).has_value()) << p.name;
    auto agent = server.requests().at(0).header("User-Agent");
    if (p.user_agent) {
      EXPECT_EQ(agent, "KORMEDA-Hub/0.1.60") << p.name;
    } else {
      EXPECT_FALSE(agent.has_value()) << p.name;
    }
  }
}

TEST_F(HttpClient, OnlyTheDownloadClientTakesTheProxyVariables) {
  test::RecordingProxy proxy;
  // Both spellings of the variables are set, so a client that honours any of these names would
  // show up at the proxy. The guard covers the whole loop.
  ScopedEnv proxies({"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}, proxy.url());
  server.route(host, "/v1/doc.json", test::Reply::ok("direct"));
  for (const auto& p : all_profiles) {
    auto response = make(p.make()).fetch(get(url));
    if (p.proxied) {
      EXPECT_FALSE(response.has_value()) << p.name;  // the stand-in proxy refuses the tunnel
    } else {
      ASSERT_TRUE(response.has_value()) << p.name << ": " << response.error();
      EXPECT_EQ(response->body, "direct");
    }
  }
  auto lines = proxy.request_lines();
  // An https URL goes through a proxy as a CONNECT tunnel. The download client makes that one
  // attempt, and the other four profiles reach the server directly.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("CONNECT ")) << lines[0];
  EXPECT_EQ(server.count(host), 4u);
}

TEST_F(HttpClient, ConsecutiveRequestsReuseTheConnection) {
  server.route(host, "/v1/doc.json", test::Reply::ok("one"));
  server.route("libraries.minecraft.net", "/lib.jar", test::Reply::ok("two"));
  for (const auto& p : all_profiles) {
    server.clear_log();
    // One client serves all six requests, because the open connections belong to it; a new client
    // for each request could not reuse them.
    Client client = make(p.make());
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(client.fetch(get(url)).has_value());
      ASSERT_TRUE(client.fetch(get("https://libraries.minecraft.net/lib.jar")).has_value());
    }
    auto log = server.requests();
    ASSERT_EQ(log.size(), 6u);
    // The log alternates between the two hosts, so i % 2 finds the first request to the same host:
    // entries 2 and 4 are compared with 0, entries 3 and 5 with 1. The client's port identifies
    // the connection.
    for (std::size_t i = 2; i < log.size(); ++i) EXPECT_EQ(log[i].remote_port, log[i % 2].remote_port) << p.name << i;
    EXPECT_NE(log[0].remote_port, log[1].remote_port);  // two hosts, two connections
  }
}

TEST_F(HttpClient, ANewConnectionResumesTheTlsSession) {
  // Closing after each reply forces a new connection, so a resumed session cannot be confused with
  // a reused connection. The first handshake has nothing to resume; the next two do.
  server.route(host, "/v1/doc.json", test::Reply{.body = "x", .close = true});
  Client client = make(profiles::pack());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.fetch(get(url)).has_value());
  auto log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_FALSE(log[0].tls_resumed);
  EXPECT_NE(log[1].remote_port, log[0].remote_port);
  EXPECT_TRUE(log[1].tls_resumed);
  EXPECT_TRUE(log[2].tls_resumed);
}

TEST_F(HttpClient, ClientSocketsAreCloseOnExec) {
  server.route(host, "/v1/doc.json", test::Reply::ok("x"));
  Client client = make(profiles::pack());
  ASSERT_TRUE(client.fetch(get(url)).has_value());
  // The port the server sees as remote is the client's local port, which picks the client's socket
  // out of the descriptors below. `client` stays alive through the scan, so its connection is
  // still open.
  int client_port = server.requests().at(0).remote_port;
  int found = 0;
  // Server and client share this process, so the listing holds sockets of both.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // getsockname fails on files, pipes and the directory being listed, which leaves sockets.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    bool client_side = address.ss_family == AF_INET &&
                       ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) == client_port;
    if (!client_side && address.ss_family != AF_UNIX) continue;  // the server's sockets are not the hub's
    found += client_side;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "fd " << fd;
  }
  // Without this count the test would pass even if the scan had missed the client's socket.
  EXPECT_EQ(found, 1);
}

TEST_F(HttpClient, BodyArrivesInPiecesOfAtMost64KiB) {
  std::string body(1 << 20, 'b');
  // Changing every seventh byte makes pieces that arrive twice or out of order show up in the
  // comparison.
  for (std::size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  server.route(host, "/big", test::Reply::ok(body));
  std::string received;
  std::size_t largest = 0;
  auto head = make(profiles::pack()).send(get("https://" + host + "/big"), [&](std::string_view piece) -> support::Status {
    largest = std::max(largest, piece.size());
    received.append(piece);
    return {};
  });
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(received, body);
  // The bound concerns single pieces. At 64 KiB each, this body of 1 MiB takes at least 16 calls
  // of the sink.
  EXPECT_LE(largest, support::http::piece_size);
}

TEST_F(HttpClient, SinkAndCheckErrorsEndTheRequestUnchanged) {
  // Too long for one piece of 64 KiB, so a count of one below shows that the sink is not called
  // again after it fails.
  server.route(host, "/v1/doc.json", test::Reply::ok(std::string(300000, 'x')));
  Client client = make(profiles::pack());
  std::size_t pieces = 0;
  auto by_sink = client.send(get(url), [&](std::string_view) -> support::Status {
    ++pieces;
    return support::fail("stop here");
  });
  ASSERT_FALSE(by_sink.has_value());
  EXPECT_EQ(by_sink.error(), "stop here");
  EXPECT_EQ(pieces, 1u);

  bool body_seen = false;
  // The third argument sees the status and headers before any of the body. When it fails, its own
  // text comes back and the sink is not called.
  auto by_check = client.send(
      get(url), [&](std::string_view) -> support::Status { body_seen = true; return {}; },
      [](const support::http::Head& head) -> support::Status { return support::fail("refused " + std::to_string(head.status)); });
  ASSERT_FALSE(by_check.has_value());
  EXPECT_EQ(by_check.error(), "refused 200");
  EXPECT_FALSE(body_seen);
}

TEST_F(HttpClient, FetchRefusesABodyPastItsLimit) {
  server.route(host, "/v1/doc.json", test::Reply::ok(std::string(101, 'x')));
  Client client = make(profiles::release());
  // The limit is inclusive: 101 bytes pass a limit of 101, while a limit of 100 fails with the
  // text the caller gave.
  EXPECT_EQ(client.fetch(get(url), 101).value().body.size(), 101u);
  auto over = client.fetch(get(url), 100, "too big");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "too big");
}

TEST_F(HttpClient, ClientsWithoutRedirectsHandTheAnswerBack) {
  server.route(host, "/v1/doc.json", test::Reply::redirect("https://piston-data.mojang.com/next"));
  for (auto make_profile : {profiles::release, profiles::manifest, profiles::pack, profiles::launch}) {
    auto response = make(make_profile()).fetch(get(url));
    ASSERT_TRUE(response.has_value()) << response.error();
    // The redirect is a successful response for these four profiles. The caller gets the 302 and
    // its location, and the zero count below shows that the target was not contacted.
    EXPECT_EQ(response->head.status, 302);
    EXPECT_EQ(response->head.header("location"), "https://piston-data.mojang.com/next");
  }
  EXPECT_EQ(server.count("piston-data.mojang.com"), 0u);
}

TEST_F(HttpClient, TransportFailuresNameTheUrl) {
  // The first 20000 of 50000 bytes arrive, so the failure falls in the body. The overstated route
  // fails in the same phase, with 5 bytes sent of 10 announced. The slow route fails before any
  // answer and so has the other text.
  server.route(host, "/cut", test::Reply{.body = std::string(50000, 'c'), .send_only = 20000});
  // Far past the scaled limit, so that even a starved client gives up before the answer starts.
  server.route(host, "/slow", test::Reply{.body = "late", .delay = std::chrono::milliseconds(4000)});
  server.route(host, "/overstated", test::Reply{.body = "five!", .announce = 10});
  Client client = make(profiles::release());
  struct Case {
    std::string target;
    double timeout_scale;  // 0.02: the 8 s limit of the release query becomes 160 ms
    std::string text;
  } cases[] = {
      {"https://" + host + "/cut", 1.0, "request or response body error for url (https://" + host + "/cut)"},
      {"https://" + host + "/overstated", 1.0, "request or response body error for url (https://" + host + "/overstated)"},
      {"https://" + host + "/slow", 0.02, "error sending request for url (https://" + host + "/slow)"},
  };
  for (const auto& c : cases) {
    // The guard lasts for one round. The client was made before it, so the scale has to be read
    // when a request is sent: with the unscaled 8 s the slow answer would arrive after 4 s and the
    // case would not fail.
    auto scale = test::scoped_timeout_scale(c.timeout_scale);
    auto response = client.fetch(get(c.target));
    ASSERT_FALSE(response.has_value()) << c.target;
    EXPECT_EQ(response.error(), c.text);
  }
}

TEST_F(HttpClient, OnlyTheBuiltInRootsAndTheSeamAreTrusted) {
  server.route(host, "/v1/doc.json", test::Reply::ok("x"));
  test::TempDir dir;
  auto ca_file = test::write_file(dir / "ca.pem", test::test_ca_pem());
  // The system store must not be consulted, whatever OpenSSL's variables say.
  ScopedEnv files({"SSL_CERT_FILE", "CURL_CA_BUNDLE"}, ca_file.string());
  ScopedEnv folders({"SSL_CERT_DIR"}, dir.path().string());
  Client client = make(profiles::pack());
  // Neither value verifies this server. The environment variables name a file that would, so a
  // success here would mean that they had been read.
  for (const std::string& roots : {std::string(), test::stranger_ca_pem()}) {
    auto trusted = test::scoped_extra_roots(roots);
    auto response = client.fetch(get(url));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error(), "error sending request for url (" + url + ")");
  }
  // The handshake fails before a request can be sent, so nothing is logged. After the loop the
  // fixture's roots are back, and the same client succeeds, which shows that the failures came
  // from trust and not from the route.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(client.fetch(get(url)).has_value());
}

TEST(HttpUrl, PartsAsParsed) {
  // Gives every part a value that differs from its default. The user name keeps its capital
  // letter.
  auto url = support::http::Url::parse("https://User:pw@Piston-Meta.mojang.com:8443/a/b?c=d#e");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->port(), 8443u);
  EXPECT_TRUE(url->has_user());
  EXPECT_EQ(url->user(), "User");
  EXPECT_TRUE(url->has_password());
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), "c=d");
  EXPECT_EQ(url->fragment(), "e");
  auto plain = support::http::Url::parse("https://example.net");
  ASSERT_TRUE(plain.has_value());
  // The port comes from the scheme when the URL names none, and an absent path reads as "/". An
  // absent query has no value, which differs from an empty one.
  EXPECT_EQ(plain->port(), 443u);
  EXPECT_EQ(plain->path(), "/");
  EXPECT_FALSE(plain->has_user());
  EXPECT_FALSE(plain->query().has_value());
  EXPECT_FALSE(support::http::Url::parse("no scheme here").has_value());
}

TEST(HttpUrl, PathSegmentEncodingLeavesOnlyUnreservedBytes) {
  // Letters, digits and - . _ ~ stay as they are. A slash becomes %2F, so a segment cannot split
  // into two, and a percent sign becomes %25, so text that looks encoded is not decoded by
  // mistake.
  EXPECT_EQ(support::http::encode_path_segment("az-09._~AZ"), "az-09._~AZ");
  EXPECT_EQ(support::http::encode_path_segment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
  // Encoding works on bytes: one two-byte letter becomes two escapes. The explicit length keeps
  // the NUL in the input.
  EXPECT_EQ(support::http::encode_path_segment(std::string("\xC3\xA9\0", 3)), "%C3%A9%00");
}

}  // namespace
