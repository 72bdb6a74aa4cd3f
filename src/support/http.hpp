#pragma once
// The one HTTP client of the hub (libcurl with OpenSSL). Every client is built from a named profile by
// make_client; the profiles fix time-outs, proxy use, redirect handling and the user agent. Redirects are never
// followed by libcurl itself: this code follows them, asking the profile's policy about every hop. Bodies stream
// through callbacks in pieces of at most 64 KiB. TLS trusts only the root certificates built into the program.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivel/build_settings.hpp"
#include "support/result.hpp"

struct Curl_URL;  // libcurl's parsed URL (CURLU)

namespace support::http {

inline constexpr std::string_view user_agent = build_settings::user_agent;
// Largest body piece handed to a BodySink.
inline constexpr std::size_t piece_size = 65536;

// An absolute URL as libcurl's URL parser reads it. Host names keep the case they were written in.
class Url {
 public:
  // The error is the URL parser's own text.
  static Result<Url> parse(std::string_view text);
  // Resolves a reference (absolute, or relative such as "/api/x") against this URL.
  Result<Url> resolve(std::string_view reference) const;

  const std::string& str() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }  // IPv6 in brackets, as written in URLs
  // The given port, else the scheme's default.
  unsigned port() const { return port_; }
  bool has_user() const { return has_user_; }
  const std::string& user() const { return user_; }
  bool has_password() const { return has_password_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The parser's own handle, handed to libcurl so that a request does not parse its URL again.
  Curl_URL* parsed() const { return parsed_.get(); }

 private:
  std::shared_ptr<Curl_URL> parsed_;  // never changed after parse
  std::string text_, scheme_, host_, user_, path_;
  unsigned port_ = 0;
  bool has_user_ = false, has_password_ = false;
  std::optional<std::string> query_, fragment_;
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url{};
  std::vector<Header> headers{};      // values holding CR, LF or NUL are refused before anything is sent
  std::optional<std::string> body{};  // sent as it is (set a Content-Type header with it)
};

// Status line and headers of the final response.
struct Head {
  long status = 0;
  std::string url{};  // the URL that answered (after the redirects that were followed)
  std::vector<Header> headers{};
  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response {
  Head head;
  std::string body;
};

// Called with every body piece of the final response; an error ends the transfer and is returned as it is.
using BodySink = std::function<Status(std::string_view piece)>;
// A sink that keeps the body in `body` and ends the transfer with `over_limit` at the first piece that would take
// it past `limit` bytes (that piece is not kept).
BodySink capped_body(std::string& body, std::size_t limit, std::string over_limit);
// Called once with the final head before any body piece; an error ends the transfer and is returned as it is.
using HeadCheck = std::function<Status(const Head& head)>;
// Asked before a redirect is followed: `requested` counts the URLs requested so far in this request (the first
// one included); `target` is the absolute target. False refuses the redirect.
using RedirectPolicy = std::function<bool(std::size_t requested, const Url& target)>;

struct Profile {
  std::string name;
  std::optional<std::chrono::milliseconds> connect_timeout;  // none: no limit of its own
  std::optional<std::chrono::milliseconds> total_timeout;    // whole request: redirects, head and body
  std::optional<std::chrono::milliseconds> stall_timeout;    // ends a transfer that receives no byte for this long
  bool proxy_from_environment = false;  // false: a direct connection whatever the proxy variables say
  std::optional<std::string> user_agent;  // none: no User-Agent header
  RedirectPolicy redirects;  // empty: a redirect answer is handed back to the caller unchanged
};

// The named profiles of the hub's clients.
namespace profiles {
// Downloads from the allowlisted hosts: 15 s connect, 180 s total, proxies from the environment, at most seven
// redirects each passing `hop_allowed`, the hub's user agent.
Profile download(std::function<bool(const Url&)> hop_allowed);
// The Core API release query: direct, no redirects, 8 s total, no user agent.
Profile release();
// The mod pack manifest: direct, no redirects, 3 s connect, 30 s total, no user agent.
Profile manifest();
// Mod pack files: direct, no redirects, 15 s connect, 180 s total, the hub's user agent.
Profile pack();
// One game launch's Core API requests: direct, no redirects, 50 s total, no user agent.
Profile launch();
}  // namespace profiles

// A client built from a profile. Copies share one pool of connections and one TLS session cache; a client may
// be used from several threads at once. Consecutive requests of one thread reuse their connection.
class Client {
 public:
  // Sends the request and streams the final response's body into `body` (may be empty: body discarded).
  Result<Head> send(const Request& request, const BodySink& body, const HeadCheck& check = {}) const;
  // send() of a plain GET of a URL that is already parsed.
  Result<Head> get(const Url& url, const BodySink& body, const HeadCheck& check = {}) const;
  // Sends the request and keeps the whole body; a body longer than `limit` fails with `over_limit`.
  Result<Response> fetch(const Request& request, std::size_t limit = SIZE_MAX,
                         std::string_view over_limit = "Příliš velká odpověď") const;

 private:
  friend Result<Client> make_client(Profile profile);
  struct State;
  explicit Client(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Result<Head> send(const Url& first, const Request& request, const BodySink& body, const HeadCheck& check) const;
  std::shared_ptr<State> state_;
};

// The error is the client build error's display text.
Result<Client> make_client(Profile profile);

// Display texts of HTTP failures; each ends with " for url (URL)" when a URL is given.
std::string builder_error(std::string_view url = {});
std::string send_error(std::string_view url = {});
std::string redirect_error(std::string_view url = {});
std::string body_error(std::string_view url = {});
std::string decode_error(std::string_view url = {});
// "HTTP status client error (404 Not Found) for url (…)"; 400–499 are client errors, other statuses server
// errors; only the code when the status has no standard reason phrase.
std::string status_error(long status, std::string_view url);
// The standard reason phrase of a status, "" when it has none.
std::string_view reason_phrase(long status);
// Fails with status_error for a status from 400 to 599.
Status error_for_status(const Head& head);
// True when a header value holds no CR, LF or NUL.
bool safe_header_value(std::string_view value);
// Every byte but the RFC 3986 unreserved characters percent-encoded, for data placed in one URL path segment.
std::string encode_path_segment(std::string_view segment);

// In-process test seams. Only test code calls these; the shipped program has no environment variable, file or
// flag that reaches them, so nothing outside the program can add a trust root, remap a host or stretch a
// time-out. They apply to every client, also to clients built before the call.
namespace testing {
// Each answers the value it replaced, so that a test can put it back.
// libcurl CONNECT_TO entries such as "piston-meta.mojang.com:443:127.0.0.1:40123"; empty: none.
std::vector<std::string> set_connect_to(std::vector<std::string> entries);
// PEM certificates trusted in addition to the built-in roots; empty: none.
std::string set_extra_roots(std::string pem);
// Multiplies every profile time-out (1.0 restores the real values).
double set_timeout_scale(double factor);
}  // namespace testing

}  // namespace support::http
