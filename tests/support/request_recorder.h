// A web server on 127.0.0.1 that answers every request with a small PNG and
// records the first line of each, for tests that a conversion reaches no
// network: a fetch the server sees is a fetch that could have reached any
// address. It listens from construction to destruction on a port the
// system picks; one thread serves at most a few hundred connections and
// waits at most 2 s on each.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::testing {

class RequestRecorder {
 public:
  RequestRecorder();
  ~RequestRecorder();
  RequestRecorder(const RequestRecorder&) = delete;
  RequestRecorder& operator=(const RequestRecorder&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  // The first lines of the requests seen so far ("GET /x.png HTTP/1.1"; an
  // empty line for a connection that sent nothing).
  std::vector<std::string> requests() const;

 private:
  void serve();

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace quorvanta::testing
