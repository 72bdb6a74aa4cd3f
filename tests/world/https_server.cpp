/*
 * Runs scripted HTTP or HTTPS servers on loopback, with certificates generated once per process,
 * and a recording proxy. A request goes from its connection thread into Impl::handle, which logs
 * it, picks a route or the fallback under the mutex, runs the handler outside it, applies a hold
 * and a delay, then sends the body whole, repeated, held midway or cut short. Tests change routes
 * and hold state while connections run, hence the shared mutex. The order for a hold is hold, the
 * request, wait_for_hold, release_hold. reach_server and TestNetwork point the hub's clients at a
 * server's port.
 */
#include "world/https_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "installer/fetch/net.hpp"
#include "support/http.hpp"

namespace test {
namespace {

// ---- test PKI ---------------------------------------------------------------------------------------------

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Turns an OpenSSL failure into an exception naming the step, so setup stops there rather than at
// a later handshake.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so this extension is still ours to free; -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuer`/`issuer_key` (itself when both are null).
Cert make_certificate(EVP_PKEY* key, const std::string& common_name, long serial, X509* issuer, EVP_PKEY* issuer_key,
                      const std::vector<std::pair<int, std::string>>& extensions) {
  Cert cert(X509_new());
  check(cert != nullptr, "new");
  // X.509 versions count from zero, so 2 means v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, so a slightly slow clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // Without an issuer the subject name doubles as the issuer name, as a self-signed root needs.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Gives the extensions their issuer and subject: "hash" is computed from the subject's public
  // key and "keyid" is copied from the issuer, so the key must already be set.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) add_extension(cert.get(), &ctx, nid, value);
  // Signing comes last because the signature covers every field and extension set above.
  check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // The BIO owns the bytes behind data, so they are copied before it is freed.
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

Cert make_ca(EVP_PKEY* key, const std::string& name) {
  return make_certificate(key, name, 1, nullptr, nullptr,
                          {{NID_basic_constraints, "critical,CA:TRUE"},
                           {NID_key_usage, "critical,keyCertSign,cRLSign"},
                           {NID_subject_key_identifier, "hash"}});
}

// Members initialise in declaration order, so each key stands before the certificate that uses it.
// The leaf is made in the constructor body because its list of names has to be built first.
struct Pki {
  Key ca_key = new_key();
  Cert ca = make_ca(ca_key.get(), "Brivel Test CA");
  Key leaf_key = new_key();
  Cert leaf;
  std::string ca_pem;
  Key stranger_key = new_key();
  // This CA signs only itself, so a client trusting it alone rejects the server's leaf.
  std::string stranger_pem = pem_of(make_ca(stranger_key.get(), "Brivel Stranger CA").get());

  Pki() {
    std::string names;
    // Joins the names with commas, none before the first. The IP entry added afterwards covers
    // clients that connect by address instead of by name.
    for (const auto& host : certificate_hosts()) names += (names.empty() ? "DNS:" : ",DNS:") + host;
    names += ",IP:127.0.0.1";
    leaf = make_certificate(leaf_key.get(), "Brivel test server", 2, ca.get(), ca_key.get(),
                            {{NID_basic_constraints, "critical,CA:FALSE"},
                             {NID_key_usage, "critical,digitalSignature"},
                             {NID_ext_key_usage, "serverAuth"},
                             {NID_authority_key_identifier, "keyid:always"},
                             {NID_subject_alt_name, names}});
    ca_pem = pem_of(ca.get());
  }
};

// The local static is built on first use, and once even with concurrent callers, so all servers of
// the process share one CA.
Pki& pki() {
  static Pki instance;
  return instance;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Localhost:8443 gives localhost. The bracketed IPv6 form is handled first because it contains
// colons itself; it keeps its brackets and loses the port.
std::string host_without_port(std::string host) {
  if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
  if (auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  return lower(host);
}

// Every accepted connection gets a thread of its own, as a real server answers: an idle keep-alive connection
// that a client keeps in its connection cache never holds a new connection back (a fixed pool would let a
// client's idle connections fill it, and the next handshake would wait out the keep-alive time).
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> connection) override {
    // Shared with the thread because Running entries move when the vector grows or is erased from,
    // so a reference into one could dangle.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    join_finished();
    threads_.push_back({std::thread([connection = std::move(connection), done] {
                          // An exception leaving a thread function would terminate the whole
                          // process.
                          try {
                            connection();
                          } catch (...) {
                          }
                          done->store(true);
                        }),
                        done});
  }

  // Takes the list out under the lock and joins without it, since a join lasts until that
  // connection ends. A second call finds an empty list.
  void shutdown() override {
    std::vector<Running> running;
    {
      std::lock_guard lock(mutex_);
      running.swap(threads_);
    }
    for (Running& entry : running) entry.thread.join();
  }

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // The caller holds mutex_. The flag is set as the thread's last step, so these joins are brief
  // and a busy connection is not waited for.
  void join_finished() {
    std::erase_if(threads_, [](Running& entry) {
      if (!entry.done->load()) return false;
      entry.thread.join();
      return true;
    });
  }

  std::mutex mutex_;
  std::vector<Running> threads_;
};

}  // namespace

// Feeds both the certificate's names and the connect entries, so a host added here is redirected
// and covered by the certificate together.
std::vector<std::string> certificate_hosts() {
  std::vector<std::string> hosts(installer::allowlisted_hosts.begin(), installer::allowlisted_hosts.end());
  hosts.emplace_back(installer::mod_file_host);
  hosts.emplace_back(outside_host);
  hosts.emplace_back("localhost");
  return hosts;
}

const std::string& test_ca_pem() { return pki().ca_pem; }
const std::string& stranger_ca_pem() { return pki().stranger_pem; }

// Needs a scheme and a slash after the host. A URL with host:8443/x?y=1 after its scheme gives
// host:8443 and /x; without a query the path runs to the end.
std::pair<std::string, std::string> host_and_path(const std::string& url) {
  const auto host_start = url.find("://") + 3;
  const auto path_start = url.find('/', host_start);
  const auto query = url.find('?', path_start);
  return {url.substr(host_start, path_start - host_start), url.substr(path_start, query - path_start)};
}

// Header names compare without regard to case, and the first match wins.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(std::string(name))) return value;
  return std::nullopt;
}

// ---- server -----------------------------------------------------------------------------------------------

struct HttpsServer::Impl {
  Mode mode;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  Handler fallback = [](const LoggedRequest&) { return Reply::status_only(404); };
  std::vector<LoggedRequest> log;

  std::condition_variable held_cv;
  std::optional<std::pair<std::string, std::string>> hold;  // guarded by mutex, like the flags below
  std::size_t hold_after = 0;
  bool hold_arrived = false;
  bool hold_released = false;

  // Where this request is held: the number of body bytes sent before it waits; empty when it is not held.
  std::optional<std::size_t> take_hold(const LoggedRequest& request) {
    std::lock_guard lock(mutex);
    if (!hold || hold->first != request.host || hold->second != request.path) return std::nullopt;
    // Cleared on the match, so one hold() stops a single request and a client's retry passes.
    hold.reset();
    return hold_after;
  }

  // Reports the arrival, then waits on the same condition variable that wait_for_hold uses, hence
  // notify_all. A release that came before the arrival is kept in the flag, so the thread then
  // doesn't block.
  void wait_at_hold() {
    std::unique_lock lock(mutex);
    hold_arrived = true;
    held_cv.notify_all();
    held_cv.wait(lock, [this] { return hold_released; });
  }

  void release_hold() {
    std::lock_guard lock(mutex);
    hold_released = true;
    held_cv.notify_all();
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    LoggedRequest logged;
    logged.method = req.method;
    logged.host = host_without_port(req.get_header_value("Host"));
    logged.path = req.path;
    logged.target = req.target;
    // httplib adds these address entries to the headers itself; the client never sent them.
    for (const auto& [key, value] : req.headers)
      if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" && key != "LOCAL_PORT")
        logged.headers.emplace_back(key, value);
    logged.body = req.body;
    logged.remote_port = req.remote_port;
    // Plain connections have no SSL object and keep the default of false.
    if (req.ssl) logged.tls_resumed = SSL_session_reused(const_cast<SSL*>(req.ssl)) == 1;

    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Logged before the handler runs, so the handler itself already finds this request in the
      // log.
      log.push_back(logged);
      auto it = routes.find({logged.host, logged.path});
      // Copied so that it runs without the lock: a handler may call requests(), count() or route()
      // on this server without deadlock.
      handler = it != routes.end() ? it->second : fallback;
    }
    Reply reply = handler(logged);
    const std::optional<std::size_t> held_at = take_hold(logged);
    // Zero waits before the status and headers go out; a larger offset waits inside the content
    // provider further down.
    if (held_at == 0u) wait_at_hold();
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    for (const auto& [key, value] : reply.headers) res.set_header(key, value);
    if (reply.close) res.set_header("Connection", "close");
    if (reply.repeat_to) {
      // httplib calls the provider after handle has returned, so the body moves to shared storage
      // that outlives reply.
      auto block = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(*reply.repeat_to, "application/octet-stream",
                               [block](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Continues inside the block where the last write ended: with a
                                 // 1000-byte body, offset 2500 starts at byte 500 and sends at
                                 // most 500. The body must not be empty.
                                 std::size_t at = offset % block->size();
                                 sink.write(block->data() + at, std::min(length, block->size() - at));
                                 return true;
                               });
      return;
    }
    if (!reply.send_only && !reply.announce && held_at) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      // An offset beyond the end is cut to the body's size, so a non-empty body then waits after
      // its last byte.
      const std::size_t at = std::min(*held_at, body->size());
      res.set_content_provider(body->size(), "application/octet-stream",
                               [this, body, at](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // One write never crosses the hold point. With 10 bytes and at =
                                 // 4, the first call sends 4 and waits; the next sends the other 6
                                 // and, as 10 is not 4, goes on without waiting.
                                 const std::size_t n = std::min(length, (offset < at ? at : body->size()) - offset);
                                 sink.write(body->data() + offset, n);
                                 if (offset + n == at) wait_at_hold();
                                 return true;
                               });
      return;
    }
    if (!reply.send_only && !reply.announce) {
      res.set_content(reply.body, "application/octet-stream");
      return;
    }
    auto body = std::make_shared<std::string>(std::move(reply.body));
    // For a 10-byte body, send_only 4 announces 10 and sends 4; announce 20 alone sends 10. Both
    // then drop the connection, leaving the client short. announce 6 ends normally after 6 bytes,
    // as httplib asks for no more than was announced.
    std::size_t announced = reply.announce.value_or(body->size());
    std::size_t sent = std::min(reply.send_only.value_or(body->size()), body->size());
    res.set_content_provider(announced, "application/octet-stream",
                             [body, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset >= sent) return false;  // drops the connection
                               std::size_t n = std::min(length, sent - offset);
                               sink.write(body->data() + offset, n);
                               return true;
                             });
  }
};

HttpsServer::HttpsServer(Mode mode) : impl_(std::make_unique<Impl>()) {
  impl_->mode = mode;
  if (mode == Mode::tls) {
    impl_->server = std::make_unique<httplib::SSLServer>(pki().leaf.get(), pki().leaf_key.get());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& server = *impl_->server;
  if (!server.is_valid()) throw std::runtime_error("test server: invalid setup");
  // httplib takes ownership of the queue and deletes it after shutdown().
  server.new_task_queue = [] { return new ConnectionThreads(); };
  // A count this high keeps httplib from closing a connection after a few requests, so it stays
  // open until the client or a reply closes it or it idles for 30 seconds.
  server.set_keep_alive_max_count(100000);
  server.set_keep_alive_timeout(30);
  // Small writes leave at once, so the bytes before a hold reach the client promptly.
  server.set_tcp_nodelay(true);
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  // The pattern matches any path, and httplib also hands HEAD requests to Get handlers.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  // Bound on this thread, so the port is known before the constructor returns and a failure throws
  // here.
  impl_->port = server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("test server: cannot bind");
  // The loop below waits for the running state, because httplib's stop() has no effect on a server
  // that isn't running yet.
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
}

HttpsServer::~HttpsServer() {
  // Must come before stop(): httplib then shuts down the queue, which joins the connection
  // threads, and a thread still held would block that join forever.
  impl_->release_hold();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int HttpsServer::port() const { return impl_->port; }

std::string HttpsServer::origin() const {
  return (impl_->mode == Mode::tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}

void HttpsServer::route(std::string host, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // The host is lower-cased to match what handle logs; the path stays case-sensitive.
  impl_->routes[{lower(std::move(host)), std::move(path)}] = std::move(handler);
}

void HttpsServer::route(std::string host, std::string path, Reply reply) {
  // Returns a fresh copy for each request, since handle moves the body out of the reply it
  // receives.
  route(std::move(host), std::move(path), [reply = std::move(reply)](const LoggedRequest&) { return reply; });
}

// Give a URL without a port: host_and_path would keep it, while handle looks hosts up without one.
void HttpsServer::route_url(const std::string& url, Reply reply) {
  auto [host, path] = host_and_path(url);
  route(std::move(host), std::move(path), std::move(reply));
}

void HttpsServer::fallback(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

// With from 0 and to 3, hops 0, 1 and 2 are routed and hop 2 points at hop 3, which the caller
// routes or leaves to the fallback. The stem must start with a slash, as it directly follows the
// host.
void HttpsServer::redirect_chain(const std::string& host, const std::string& stem, int from, int to, int status) {
  for (int hop = from; hop < to; ++hop)
    route(host, stem + std::to_string(hop),
          Reply::redirect("https://" + host + stem + std::to_string(hop + 1), status));
}

// One hold is pending at a time; a second call replaces the first.
void HttpsServer::hold(std::string host, std::string path, std::size_t after_bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->hold = {lower(std::move(host)), std::move(path)};
  impl_->hold_after = after_bytes;
  // Flags left from an earlier hold would make wait_for_hold return early and let the request run
  // through.
  impl_->hold_arrived = false;
  impl_->hold_released = false;
}

// Returns false when the limit passes first. An arrival stays recorded until the next hold(), so a
// late call still succeeds.
bool HttpsServer::wait_for_hold(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  return impl_->held_cv.wait_for(lock, limit, [this] { return impl_->hold_arrived; });
}

void HttpsServer::release_hold() { impl_->release_hold(); }

std::vector<LoggedRequest> HttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy, so the caller can read it while further requests are logged.
  return impl_->log;
}

std::size_t HttpsServer::count(std::string_view host, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(), [&](const LoggedRequest& r) {
    // An empty path counts all requests for the host, which must be given in lower case, as
    // logged.
    return r.host == host && (path.empty() || r.path == path);
  }));
}

void HttpsServer::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

// ---- seams ------------------------------------------------------------------------------------------------

namespace {
std::vector<std::string> connect_entries(int port) {
  std::vector<std::string> entries;
  // Only the connection's target changes; the URL keeps the real host name, which the certificate
  // must then cover.
  for (const auto& host : certificate_hosts()) entries.push_back(host + ":443:127.0.0.1:" + std::to_string(port));
  return entries;
}
}  // namespace

void reach_server(int port, const std::string& ca_pem) {
  support::http::testing::set_connect_to(connect_entries(port));
  support::http::testing::set_extra_roots(ca_pem);
}

// Reads the port once; the server's constructor has already bound it.
TestNetwork::TestNetwork(const HttpsServer& server) {
  seams_.add(scoped_connect_to(connect_entries(server.port())));
  seams_.add(scoped_extra_roots(test_ca_pem()));
}

CoreApiSeam::CoreApiSeam(const HttpsServer& core) : origin_(scoped_core_api_origin(core.origin())) {}

// ---- proxy stand-in ---------------------------------------------------------------------------------------

struct RecordingProxy::Impl {
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<std::string> lines;

  // Serves one connection at a time, so lines keep the order of acceptance and a client that
  // stalls before its blank line holds up the next.
  void serve() {
    while (!stopping.load()) {
      int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string received;
      char buffer[4096];
      // One read may bring only part of the head, so bytes gather until the blank line. End of
      // stream or an error stops early, and what arrived is still recorded.
      while (received.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
      }
      if (!received.empty() && !stopping.load()) {
        std::lock_guard lock(mutex);
        // For an HTTPS request through a proxy this is the CONNECT line, which names the target
        // host and port.
        lines.push_back(received.substr(0, received.find("\r\n")));
      }
      static constexpr std::string_view answer = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      [[maybe_unused]] auto written = ::write(connection, answer.data(), answer.size());
      ::close(connection);
    }
  }
};

RecordingProxy::RecordingProxy() : impl_(std::make_unique<Impl>()) {
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel pick a free port; getsockname writes the choice back into address, so
  // it has to follow bind.
  if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 16) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("recording proxy: cannot listen");
  impl_->port = ntohs(address.sin_port);
  // Started last, because a throw with the thread already running would destroy a joinable
  // std::thread and terminate the process.
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

RecordingProxy::~RecordingProxy() {
  // Set before the shutdown, so the woken accept finds it true and the loop ends instead of
  // accepting again.
  impl_->stopping.store(true);
  ::shutdown(impl_->listener, SHUT_RDWR);  // wakes the blocked accept
  // Joined before the close, so the thread can't call accept on a descriptor number that was
  // already reused.
  impl_->thread.join();
  ::close(impl_->listener);
}

int RecordingProxy::port() const { return impl_->port; }
std::string RecordingProxy::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<std::string> RecordingProxy::request_lines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lines;
}

}  // namespace test
