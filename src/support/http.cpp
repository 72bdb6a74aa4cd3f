/*
 * Sends HTTP requests through libcurl, following redirects itself so that a profile can judge
 * every target. A client holds pooled easy handles and a share for DNS and TLS sessions; send()
 * borrows a handle, brings it up to date with the test seams and runs one transfer per hop. During
 * a transfer the C callbacks collect the head and pass body pieces to the caller's sink through a
 * per-hop record, which also carries the caller's own errors back past libcurl. Failures end as
 * fixed display texts, with the URL when there is one.
 */
#include "support/http.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>

#include "support/result.hpp"
#include "support/text.hpp"

namespace support::http {
namespace detail {
extern const std::string_view builtin_roots;  // generated at build time from the CA bundle
}

namespace {

// ---- test seams -------------------------------------------------------------------------------------------

struct Seams {
  // Guards the host map and both root strings. The time-out scale and the generation are atomics,
  // read without it.
  std::mutex mutex;
  std::vector<std::string> connect_to;
  // The PEM bundle handed to libcurl: the built-in roots, plus the extra test roots when set.
  std::shared_ptr<const std::string> roots = std::make_shared<const std::string>(detail::builtin_roots);
  std::string extra_roots;  // what the roots add to the built-in ones
  std::atomic<double> timeout_scale{1.0};
  // Bumped by every change of the seams, so that pooled handles take the change before their next use.
  std::atomic<std::uint64_t> generation{0};
};

Seams& seams() {
  static Seams instance;
  return instance;
}

// ---- small helpers ----------------------------------------------------------------------------------------

std::string with_url(std::string_view text, std::string_view url) {
  // An empty URL adds nothing, so the same texts serve failures that happen before any URL is
  // known.
  std::string out(text);
  if (!url.empty()) {
    out += " for url (";
    out += url;
    out += ')';
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Line ends are trimmed at the back because libcurl hands over header lines with their CRLF;
  // this is also how on_header() recognises the blank line that closes a block.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool safe_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    // Leaves visible ASCII, 0x21 to 0x7e, without the colon that would end the name early.
    return u > 0x20 && u < 0x7f && c != ':';
  });
}

void global_init() {
  // Clients may be made on several threads at once; call_once lets one of them initialise libcurl
  // while the others wait.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurluHandle {
  CURLU* h = curl_url();
  ~CurluHandle() { curl_url_cleanup(h); }
  CurluHandle() = default;
  CurluHandle(const CurluHandle&) = delete;
  CurluHandle& operator=(const CurluHandle&) = delete;
};

std::optional<std::string> url_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  // A part that the URL lacks makes libcurl return an error code, which becomes nullopt here;
  // callers choose their own default.
  if (curl_url_get(h, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  // The text was allocated by libcurl and has to go back through its own free function, after the
  // copy.
  curl_free(value);
  return out;
}

// Every socket libcurl opens is close-on-exec, like every other descriptor of the hub.
curl_socket_t open_socket(void*, curlsocktype, struct curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// libcurl 7.88 gives each easy handle, on its first transfer, an internal socket pair that is not close-on-exec
// (so does its threaded resolver, for the moment of a lookup). Marks every such pair that exists now; every
// descriptor of the hub is close-on-exec anyway, so none is marked against its owner's intent.
void mark_socket_pairs_close_on_exec() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    int fd = -1;
    try {
      fd = std::stoi(it->path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    struct stat info {};
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Standard input, output and error are skipped, as is anything that is not a socket; the next
    // test narrows the rest to Unix-domain sockets, the family of a socket pair.
    if (fd < 3 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_UNIX)
      continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

long milliseconds(std::chrono::milliseconds value) {
  double scaled = static_cast<double>(value.count()) * seams().timeout_scale.load();
  // Never below 1, because libcurl reads 0 as "no limit" or "use the default". With a scale of
  // 0.01, 15 s becomes 150 ms; with 0.00001 the 0.15 ms would be cut to 0 and is raised to 1.
  return std::max<long>(1, static_cast<long>(scaled));
}

bool is_redirect(long status) {
  // Other 3xx answers, such as 304, are final and go to the caller like any other status.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Slist {
  curl_slist* list = nullptr;
  ~Slist() { curl_slist_free_all(list); }
  Slist() = default;
  Slist(const Slist&) = delete;
  Slist& operator=(const Slist&) = delete;
  // libcurl copies the string into the list, so a temporary may be passed. The list itself is not
  // copied by curl_easy_setopt and must outlive its use by the handle.
  void add(const std::string& entry) { list = curl_slist_append(list, entry.c_str()); }
};

// State of one request on the wire (one hop of a redirect chain).
struct Hop {
  CURL* easy = nullptr;
  bool follows_redirects = false;
  // Both pointers refer to the arguments of send(), which outlive the hop. An empty function is
  // allowed and means no sink or no check.
  const BodySink* sink = nullptr;
  const HeadCheck* check = nullptr;
  std::string url;

  Head head;
  bool head_seen = false;      // a final (non-1xx) header block ended
  bool head_settled = false;   // redirect decided and the check run
  bool redirect = false;
  std::optional<std::string> failure;  // our own error, returned unchanged

  // Decides once per hop, when the head is complete, whether this is a redirect, and otherwise
  // lets the caller's check judge the head. on_body() calls it before the first piece, and send()
  // again after the transfer for answers without a body; later calls only repeat the verdict.
  bool settle() {
    if (head_settled) return !failure;
    head_settled = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
    redirect = follows_redirects && is_redirect(head.status) && head.header("Location").has_value();
    // The head of a redirect that will be followed is not shown to the check, which sees just the
    // final answer.
    if (redirect || check == nullptr || !*check) return true;
    try {
      if (auto ok = (*check)(head); !ok) failure = ok.error();
    } catch (...) {
      failure = body_error(url);
    }
    return !failure;
  }
};

// libcurl calls back from C: nothing may be thrown through it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::string_view line(data, size * count);
  try {
    if (line.starts_with("HTTP/")) {
      // One transfer can bring several header blocks, for example 100 Continue before 200. Each
      // status line drops what the earlier block left, so the last block remains.
      hop->head.headers.clear();
      hop->head_seen = false;
    } else if (trim(line).empty()) {
      long status = 0;
      curl_easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status);
      // An interim 1xx block does not count as the head; transport_error() relies on this to tell
      // a failure before the answer from one inside the body.
      if (status >= 200) hop->head_seen = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      hop->head.headers.push_back(
          {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
  } catch (...) {
    hop->failure = send_error(hop->url);
    // Any count other than the line's length makes libcurl abort the transfer.
    return 0;
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t length = size * count;
  try {
    if (!hop->settle()) return 0;
    // The body of a redirect is read and dropped, not refused: claiming the full length lets the
    // transfer end normally and the connection be used for the next hop.
    if (hop->redirect || hop->sink == nullptr || !*hop->sink) return length;
    if (auto ok = (*hop->sink)(std::string_view(data, length)); !ok) {
      hop->failure = ok.error();
      return 0;
    }
  } catch (...) {
    hop->failure = body_error(hop->url);
    return 0;
  }
  return length;
}

// Maps libcurl's code to one of the display texts. send() comes here only when the hop holds no
// error of its own, so a sink's or check's message is never replaced by these.
std::string transport_error(CURLcode code, const Hop& hop) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return builder_error(hop.url);
    case CURLE_BAD_CONTENT_ENCODING:
      return decode_error(hop.url);
    case CURLE_WRITE_ERROR:
      return body_error(hop.url);
    default:
      // The same broken connection is a sending error before the final head has arrived and a body
      // error after it.
      return hop.head_seen ? body_error(hop.url) : send_error(hop.url);
  }
}

// The URL parser reads C strings: a NUL would hide what follows it, so every control byte is refused first.
bool has_control_byte(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

// ---- Url --------------------------------------------------------------------------------------------------

Result<Url> Url::parse(std::string_view text) {
  if (has_control_byte(text)) return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  // The deleter releases the handle on every early return; on success the handle moves into the
  // Url.
  std::shared_ptr<CURLU> handle(curl_url(), curl_url_cleanup);
  if (handle == nullptr) return fail("out of memory");
  std::string owned(text);
  // Schemes that libcurl cannot transfer are still parsed, so callers can inspect them; the
  // protocol list in configure() stops them when they are sent.
  if (auto rc = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  CURLU* h = handle.get();
  Url url;
  // Takes the URL as libcurl writes it out again, which may differ from the input, and falls back
  // to the input if that fails.
  url.text_ = url_part(h, CURLUPART_URL).value_or(owned);
  url.scheme_ = url_part(h, CURLUPART_SCHEME).value_or("");
  url.host_ = url_part(h, CURLUPART_HOST).value_or("");
  // The flag fills in the scheme's default port, so an https URL without a port gives 443. A
  // scheme without a known default leaves port_ as it was.
  if (auto port = url_part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT)) url.port_ = std::stoul(*port);
  if (auto user = url_part(h, CURLUPART_USER)) {
    url.has_user_ = !user->empty();
    url.user_ = *user;
  }
  url.has_password_ = url_part(h, CURLUPART_PASSWORD).has_value();
  url.path_ = url_part(h, CURLUPART_PATH).value_or("/");
  url.query_ = url_part(h, CURLUPART_QUERY);
  url.fragment_ = url_part(h, CURLUPART_FRAGMENT);
  url.parsed_ = std::move(handle);
  return url;
}

Result<Url> Url::resolve(std::string_view reference) const {
  // Works on a fresh handle, so this Url stays unchanged.
  CurluHandle handle;
  if (handle.h == nullptr) return fail("out of memory");
  if (auto rc = curl_url_set(handle.h, CURLUPART_URL, text_.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  if (has_control_byte(reference)) return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  std::string owned(reference);
  // Setting a URL on a handle that already holds one resolves it against the first: "c" on a base
  // with path /a/b gives /a/c, while an absolute reference replaces the base.
  if (auto rc = curl_url_set(handle.h, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  auto joined = url_part(handle.h, CURLUPART_URL);
  if (!joined) return fail("URL could not be resolved");
  return parse(*joined);
}

std::optional<std::string> Head::header(std::string_view name) const {
  // The first match wins when a header is repeated, and case is ignored.
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

// ---- profiles ---------------------------------------------------------------------------------------------

namespace profiles {
using namespace std::chrono_literals;

Profile download(std::function<bool(const Url&)> hop_allowed) {
  Profile p;
  p.name = "download";
  p.connect_timeout = 15s;
  p.total_timeout = 180s;
  p.proxy_from_environment = true;
  p.user_agent = std::string(user_agent);
  p.redirects = [hop_allowed = std::move(hop_allowed)](std::size_t requested, const Url& target) {
    // `requested` counts the requests already sent, the first included. The first redirect is
    // asked about with 1 and the seventh with 7, so at most eight requests go out. Without a
    // `hop_allowed` function every redirect is refused.
    return requested <= 7 && hop_allowed && hop_allowed(target);
  };
  return p;
}

Profile release() {
  Profile p;
  p.name = "release";
  p.total_timeout = 8s;
  return p;
}

Profile manifest() {
  Profile p;
  p.name = "manifest";
  p.connect_timeout = 3s;
  p.total_timeout = 30s;
  return p;
}

Profile pack() {
  Profile p;
  p.name = "pack";
  p.connect_timeout = 15s;
  p.total_timeout = 180s;
  p.user_agent = std::string(user_agent);
  return p;
}

Profile launch() {
  Profile p;
  p.name = "launch";
  p.total_timeout = 50s;
  return p;
}
}  // namespace profiles

// ---- Client -----------------------------------------------------------------------------------------------

struct Client::State {
  // One pooled easy handle with the settings it was given: the profile's once, the seams' until they change.
  struct Handle {
    CURL* easy = nullptr;
    bool fresh = true;  // has never run a transfer
    // No real generation has this value, so a new handle takes the seams on its first use.
    std::uint64_t generation = UINT64_MAX;
    std::shared_ptr<const std::string> roots;  // libcurl reads the blob in place while the handle lives
    curl_blob blob{};
    // libcurl keeps only the pointer to this list, so it lives as long as the handle.
    Slist connect_to;
    ~Handle() {
      // Runs before the members are destroyed, so the roots and the host list still exist while
      // libcurl closes the handle.
      if (easy) curl_easy_cleanup(easy);
    }
  };

  Profile profile;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl_lock_data, so that a DNS lookup does
  // not wait for a TLS session.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex pool_mutex;
  std::vector<std::unique_ptr<Handle>> idle;  // LIFO: a thread's next request gets the handle (and connection) it just used

  static constexpr std::size_t max_idle = 16;

  ~State() {
    // The handles go first: libcurl refuses to clean up a share that an easy handle still uses.
    idle.clear();
    if (share) curl_share_cleanup(share);
  }

  std::unique_ptr<Handle> acquire() {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle.empty()) {
        auto handle = std::move(idle.back());
        idle.pop_back();
        return handle;
      }
    }
    // Made outside the lock, so that other threads can use the pool meanwhile. The pool does not
    // limit the number of handles in use, only those kept idle.
    auto handle = std::make_unique<Handle>();
    handle->easy = curl_easy_init();
    if (handle->easy == nullptr) return nullptr;
    configure(handle->easy);
    return handle;
  }

  void release(std::unique_ptr<Handle> handle) {
    std::lock_guard lock(pool_mutex);
    // When 16 are already idle the handle is destroyed instead, and its open connections with it.
    if (idle.size() < max_idle) idle.push_back(std::move(handle));
  }

  // The settings every request of this client shares.
  void configure(CURL* easy) const {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which is not workable with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // send() follows redirects itself; if libcurl did, the profile's rule would not see the
    // targets.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(piece_size));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    // Clears the certificate locations built into libcurl, leaving the bundle set in apply_seams()
    // as the source of roots.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty string switches proxies off, including those named in environment variables;
    // leaving the option unset lets libcurl read the variables.
    if (!profile.proxy_from_environment) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    if (profile.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, profile.user_agent->c_str());
  }

  // The trust roots, host map and time-outs of the seams, when they changed since the handle last took them.
  void apply_seams(Handle& handle) const {
    auto& s = seams();
    // Read before the values: if a change slips in between, the handle records the older number
    // and takes the seams once more on its next use, instead of missing the change.
    const std::uint64_t generation = s.generation.load();
    if (handle.generation == generation) return;
    Slist connect_to;
    {
      std::lock_guard lock(s.mutex);
      handle.roots = s.roots;
      for (const auto& entry : s.connect_to) connect_to.add(entry);
    }
    // The old list moves into the local and is freed on return, after libcurl has been given the
    // new one.
    std::swap(handle.connect_to.list, connect_to.list);
    // NOCOPY makes libcurl read the bundle where it lies; handle.roots keeps that string alive
    // even after the seams have moved on to another.
    handle.blob = curl_blob{const_cast<char*>(handle.roots->data()), handle.roots->size(), CURL_BLOB_NOCOPY};
    CURL* easy = handle.easy;
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &handle.blob);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, handle.connect_to.list);
    if (profile.connect_timeout)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(*profile.connect_timeout));
    if (profile.stall_timeout) {
      // Whole seconds: libcurl's unit for the low-speed window.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      // Gives up when less than 1 byte per second arrives during this window. 2500 ms becomes 2 s;
      // 300 ms would become 0, which turns the check off, so it is raised to 1.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, milliseconds(*profile.stall_timeout) / 1000));
    }
    handle.generation = generation;
  }
};

namespace {
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // `user` is the share_locks array registered in make_client(); share_unlock() must pick the same
  // element.
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).unlock();
}

// The method and body of one hop; everything a previous request on the handle set is replaced.
void set_method(CURL* easy, const std::string& method, const std::optional<std::string>& payload) {
  // Going back to GET also undoes the NOBODY or POST state of an earlier request on this pooled
  // handle.
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  if (method == "HEAD") {
    // HEAD needs this option and not just the method word, or libcurl would wait for a body that
    // never comes.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (payload) {
    // The size is given explicitly because the body may hold NUL bytes. libcurl does not copy the
    // data, so `payload` has to stay unchanged until the transfer is over.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload->data());
  }
}
}  // namespace

Result<Client> make_client(Profile profile) {
  global_init();
  auto state = std::make_shared<Client::State>();
  state->profile = std::move(profile);
  state->share = curl_share_init();
  if (state->share == nullptr) return fail(builder_error());
  // The lock functions are set before anything is shared, since handles on different threads use
  // the share at once. Connections are not shared; each stays with its easy handle.
  bool ok = curl_share_setopt(state->share, CURLSHOPT_LOCKFUNC, share_lock) == CURLSHE_OK &&
            curl_share_setopt(state->share, CURLSHOPT_UNLOCKFUNC, share_unlock) == CURLSHE_OK &&
            curl_share_setopt(state->share, CURLSHOPT_USERDATA, &state->share_locks) == CURLSHE_OK &&
            curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
            curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
  if (!ok) return fail(builder_error());
  return Client(std::move(state));
}


Result<Head> Client::send(const Request& request, const BodySink& body, const HeadCheck& check) const {
  auto first = Url::parse(request.url);
  if (!first) return fail(builder_error(request.url));
  return send(*first, request, body, check);
}

Result<Head> Client::get(const Url& url, const BodySink& body, const HeadCheck& check) const {
  // The request's URL is filled in for completeness; the overload called here takes its address
  // from the first argument.
  return send(url, Request{.url = url.str()}, body, check);
}

Result<Head> Client::send(const Url& first, const Request& request, const BodySink& body,
                          const HeadCheck& check) const {
  const Profile& profile = state_->profile;
  // Checked before anything is sent: a line break in a value would end the header and begin
  // another one.
  for (const auto& h : request.headers)
    if (!safe_header_name(h.name) || !safe_header_value(h.value)) return fail(builder_error(first.str()));

  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (profile.total_timeout)
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds(*profile.total_timeout));

  std::string method = request.method;
  std::optional<std::string> payload = request.body;
  Url current = first;
  std::size_t requested = 0;

  auto handle = state_->acquire();
  if (handle == nullptr) return fail(builder_error(current.str()));
  // Returns the handle to the pool on every way out of the function, errors included.
  struct Giveback {
    Client::State& state;
    std::unique_ptr<Client::State::Handle>& handle;
    ~Giveback() { state.release(std::move(handle)); }
  } giveback{*state_, handle};
  CURL* easy = handle->easy;
  state_->apply_seams(*handle);

  while (true) {
    ++requested;
    // Built anew for each hop, because which headers may go along depends on the current host.
    Slist headers;
    for (const auto& h : request.headers) {
      // Credentials stay with the host they were meant for.
      if (requested > 1 && iequals(h.name, "Authorization") && !iequals(current.host(), first.host())) continue;
      headers.add(h.name + ": " + h.value);
    }
    // Setting POSTFIELDS would turn the request into a POST, so a body given with GET is dropped.
    if (payload && method == "GET") payload.reset();

    Hop hop;
    hop.easy = easy;
    hop.follows_redirects = static_cast<bool>(profile.redirects);
    hop.sink = &body;
    hop.check = &check;
    hop.url = current.str();
    hop.head.url = hop.url;

    curl_easy_setopt(easy, CURLOPT_CURLU, current.parsed());
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    long timeout_ms = 0;  // none
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      // Fails here because a remainder of 0 would tell libcurl to wait without limit.
      if (left.count() <= 0) return fail(send_error(hop.url));
      timeout_ms = static_cast<long>(left.count());
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
    set_method(easy, method, payload);

    CURLcode rc = curl_easy_perform(easy);
    // Nothing of this hop may be reached through the handle once the hop is gone.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_CURLU, nullptr);
    // The internal socket pair appears with a handle's first transfer, so later requests skip the
    // walk through /proc.
    if (handle->fresh) {
      mark_socket_pairs_close_on_exec();
      handle->fresh = false;
    }
    // Comes before the return code: a callback that refuses data makes libcurl report a write
    // error, which would hide the real reason.
    if (hop.failure) return fail(*hop.failure);
    if (rc != CURLE_OK) return fail(transport_error(rc, hop));
    // An answer without a body, such as 204, never reached on_body(), so its redirect decision and
    // check happen here.
    if (!hop.settle()) return fail(*hop.failure);
    if (!hop.redirect) return hop.head;

    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    // The location text belongs to the easy handle and is parsed before the handle is used again.
    // When libcurl offers no target, the Location header is resolved against the current URL;
    // settle() has made sure that it exists.
    auto target = location ? Url::parse(location) : current.resolve(*hop.head.header("Location"));
    if (!target) return fail(redirect_error(hop.url));
    if (!profile.redirects(requested, *target)) return fail(redirect_error(target->str()));
    // A 303 turns any method into GET, and 301 or 302 do so for POST only. A PUT answered with
    // 302, and any request answered with 307 or 308, is repeated with its method and body.
    if (hop.head.status == 303 || ((hop.head.status == 301 || hop.head.status == 302) && method == "POST")) {
      method = "GET";
      payload.reset();
    }
    current = *target;
  }
}

BodySink capped_body(std::string& body, std::size_t limit, std::string over_limit) {
  return [&body, limit, over_limit = std::move(over_limit)](std::string_view piece) -> Status {
    // With a limit of 10 and 8 bytes collected, a piece of 3 exceeds the remaining 2 and is
    // refused whole. The subtraction needs a body no longer than the limit at the start; the sink
    // refers to `body`, which must outlive it.
    if (piece.size() > limit - body.size()) return fail(over_limit);
    body.append(piece);
    return {};
  };
}

Result<Response> Client::fetch(const Request& request, std::size_t limit, std::string_view over_limit) const {
  std::string collected;
  // On failure TRY returns the error, and the part of the body collected so far is discarded.
  auto head = TRY(send(request, capped_body(collected, limit, std::string(over_limit))));
  return Response{std::move(head), std::move(collected)};
}

// ---- display texts ----------------------------------------------------------------------------------------

std::string builder_error(std::string_view url) { return with_url("builder error", url); }
std::string send_error(std::string_view url) { return with_url("error sending request", url); }
std::string redirect_error(std::string_view url) { return with_url("error following redirect", url); }
std::string body_error(std::string_view url) { return with_url("request or response body error", url); }
std::string decode_error(std::string_view url) { return with_url("error decoding response body", url); }

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // Empty for a code without a phrase; status_error() then shows the number alone, as in
    // "(599)".
    default: return "";
  }
}

std::string status_error(long status, std::string_view url) {
  // 404 gives "HTTP status client error (404 Not Found)". Everything outside 400 to 499 gets the
  // server text, and error_for_status() passes only 400 to 599.
  std::string text = status >= 400 && status <= 499 ? "HTTP status client error (" : "HTTP status server error (";
  text += std::to_string(status);
  if (auto reason = reason_phrase(status); !reason.empty()) {
    text += ' ';
    text += reason;
  }
  text += ')';
  return with_url(text, url);
}

Status error_for_status(const Head& head) {
  if (head.status >= 400 && head.status <= 599) return fail(status_error(head.status, head.url));
  return {};
}

bool safe_header_value(std::string_view value) {
  // The length 3 includes the NUL, which would cut the value short when it is handed to libcurl as
  // a C string.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string encode_path_segment(std::string_view segment) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : segment) {
    // Without the unsigned value, bytes from 0x80 up could be negative and index outside the digit
    // table.
    auto u = static_cast<unsigned char>(c);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      // A slash is escaped too, so the segment cannot split the path: "a b/č" becomes
      // "a%20b%2F%C4%8D", one escape for each UTF-8 byte.
      out.push_back('%');
      out.push_back(digits[u >> 4]);
      out.push_back(digits[u & 15]);
    }
  }
  return out;
}

// ---- seams ------------------------------------------------------------------------------------------------

namespace testing {
std::vector<std::string> set_connect_to(std::vector<std::string> entries) {
  std::lock_guard lock(seams().mutex);
  auto previous = std::exchange(seams().connect_to, std::move(entries));
  // Raised after the new entries are in place, so a handle that sees the new number also finds the
  // new values.
  ++seams().generation;
  return previous;
}
std::string set_extra_roots(std::string pem) {
  std::string roots(detail::builtin_roots);
  if (!pem.empty()) roots += "\n" + pem;
  std::lock_guard lock(seams().mutex);
  // A new string replaces the old one instead of changing it, because handles in use still read
  // the old one in place.
  seams().roots = std::make_shared<const std::string>(std::move(roots));
  ++seams().generation;
  return std::exchange(seams().extra_roots, std::move(pem));
}
double set_timeout_scale(double factor) {
  // Zero or a negative factor resets the scale to 1. send() reads the scale afresh for the total
  // time-out; connect and stall limits follow through the generation.
  const double previous = seams().timeout_scale.exchange(factor > 0 ? factor : 1.0);
  ++seams().generation;
  return previous;
}
}  // namespace testing

}  // namespace support::http
