/*
 * Collects the bodies posted to /report on a server thread and lets a test thread wait for the one
 * at a given index. The mutex guards the stored reports, and the condition variable wakes the
 * waiter after each new one.
 */
#include "world/report_server.hpp"

namespace test {
ReportServer::ReportServer() {
  auto store = [this](std::vector<std::string>& into) {
    return [this, &into](const httplib::Request& request, httplib::Response& response) {
      response.set_header("Access-Control-Allow-Origin", "*");
      response.set_content("ok", "text/plain");
      std::lock_guard lock(mutex_);
      into.push_back(request.body);
      changed_.notify_all();
    };
  };
  server_.Post("/report", store(reports_));
  server_.Get("/frame", [this](const httplib::Request&, httplib::Response& response) {
    ++frame_requests_;
    response.set_content("<!doctype html><p>foreign page</p>", "text/html");
  });
  // Binding before the thread starts means url() has the real port once the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

ReportServer::~ReportServer() {
  // Ends listen_after_bind, without which the join would not return.
  server_.stop();
  thread_.join();
}

std::optional<support::Json> ReportServer::wait_report(std::vector<std::string> ReportServer::*which,
                                                       std::size_t index, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  // Index 0 needs one stored report; one that arrived earlier satisfies the wait at once. A
  // timeout and unparsable JSON both give nullopt.
  if (!changed_.wait_for(lock, limit, [&] { return (this->*which).size() > index; })) return std::nullopt;
  auto parsed = support::parse_json((this->*which)[index]);
  if (!parsed) return std::nullopt;
  return *parsed;
}
}  // namespace test
