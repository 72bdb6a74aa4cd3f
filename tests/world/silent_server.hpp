#pragma once
#include <string>

namespace test {
// A loopback address where nothing listens: a port that was free a moment ago.
std::string dead_url();

// A loopback server that never answers: it listens but accepts nothing, so a connection would wait forever
// (and stay in its queue, where the test can see that one was made).
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/never"; }
  bool was_connected() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};
}  // namespace test
