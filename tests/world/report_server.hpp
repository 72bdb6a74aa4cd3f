#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/json.hpp"

namespace test {
// The loopback server the fixture page reports to; it also serves a foreign page, and counts who asked for it.
class ReportServer {
 public:
  ReportServer();
  ~ReportServer();
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::optional<support::Json> wait_report(std::vector<std::string> ReportServer::*which, std::size_t index,
                                           std::chrono::seconds limit);
  std::vector<std::string> reports_;
  std::atomic<int> frame_requests_ = 0;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
};
}  // namespace test
