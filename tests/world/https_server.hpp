#pragma once
// The network half of the test world: a loopback HTTPS (or plain HTTP) server whose certificate, signed by a test
// CA made at test time, names every allowlisted host, the mod file host and one host outside the allowlist. With
// TestNetwork in scope the hub's clients reach it under the real host names on port 443.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "world/seams.hpp"

namespace test {

// A host with a certificate from the test CA that no allowlist contains.
inline constexpr std::string_view outside_host = "downloads.example.org";

// Every host name the test certificate holds (the allowlist, the mod file host, outside_host, "localhost").
std::vector<std::string> certificate_hosts();
// PEM of the test CA (generated once per process).
const std::string& test_ca_pem();
// PEM of a second CA that signed nothing the server presents.
const std::string& stranger_ca_pem();

// Host and path (without the query) of an absolute URL, as routes and the request log name them.
std::pair<std::string, std::string> host_and_path(const std::string& url);

struct LoggedRequest {
  std::string method;
  std::string host;  // Host header without a port
  std::string path;  // without the query
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remote_port = -1;       // the client side of the connection
  bool tls_resumed = false;   // the TLS session was resumed
  std::optional<std::string> header(std::string_view name) const;
};

// A scripted answer.
struct Reply {
  int status = 200;
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  std::chrono::milliseconds delay{0};      // wait before answering
  std::optional<std::size_t> send_only{};  // announce body.size(), send only this many bytes, drop the connection
  std::optional<std::size_t> announce{};   // announce this length instead (with send_only unset: sends body whole)
  std::optional<std::uint64_t> repeat_to{};  // send `body` over and over up to this many bytes (large bodies)
  bool close = false;                      // "Connection: close"

  static Reply ok(std::string body) { return Reply{.body = std::move(body)}; }
  static Reply status_only(int status) { return Reply{.status = status}; }
  static Reply redirect(std::string location, int status = 302) {
    return Reply{.status = status, .headers = {{"Location", std::move(location)}}};
  }
};

using Handler = std::function<Reply(const LoggedRequest& request)>;

class HttpsServer {
 public:
  enum class Mode { tls, plain };
  explicit HttpsServer(Mode mode = Mode::tls);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT" (plain) or "https://localhost:PORT" (tls): for servers reached without the seam.
  std::string origin() const;

  // Answers requests for exactly this host and path (query ignored); later routes replace earlier ones.
  void route(std::string host, std::string path, Handler handler);
  void route(std::string host, std::string path, Reply reply);
  // Answers requests for the host and path of an absolute URL.
  void route_url(const std::string& url, Reply reply);
  // An answer for any host and path without a route of their own (default: 404).
  void fallback(Handler handler);
  // Routes "https://host/path-N" for N in [from, to) as a chain of redirects, hop N pointing at hop N+1.
  void redirect_chain(const std::string& host, const std::string& stem, int from, int to, int status = 302);

  // The next request for host+path waits, once its handler has run, until release_hold() (or the server's end);
  // wait_for_hold returns once it has arrived. A test interrupts a download there. With `after_bytes`, a whole
  // body's answer waits only after its headers and that many bytes of the body were sent.
  void hold(std::string host, std::string path, std::size_t after_bytes = 0);
  bool wait_for_hold(std::chrono::milliseconds limit);
  void release_hold();

  std::vector<LoggedRequest> requests() const;
  std::size_t count(std::string_view host, std::string_view path = {}) const;
  void clear_log();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// From now on every certificate host on port 443 leads to 127.0.0.1:`port`, and `ca_pem` is trusted besides the
// built-in roots (a child process reaches its parent's server so).
void reach_server(int port, const std::string& ca_pem);

// For its lifetime: every certificate host on port 443 leads to `server`, and the test CA is trusted besides the
// built-in roots. Restores both seams at the end.
class TestNetwork {
 public:
  explicit TestNetwork(const HttpsServer& server);

 private:
  Seams seams_;
};

// For its lifetime the hub's Core API origin is `core`'s (a loopback server); restores the built-in origin at the end.
class CoreApiSeam {
 public:
  explicit CoreApiSeam(const HttpsServer& core);

 private:
  Restore origin_;
};

// A plain TCP listener standing in for a proxy: records the first request line of each connection and answers 403.
class RecordingProxy {
 public:
  RecordingProxy();
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;
  int port() const;
  std::string url() const;  // "http://127.0.0.1:PORT"
  std::vector<std::string> request_lines() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace test
