/*
 * Serves one fixed picture over loopback and keeps the first line of each request. The constructor
 * binds the listener and starts a single thread, which takes connections one after another; the
 * destructor raises the stop flag, joins that thread and only then closes the listener. The mutex
 * guards the recorded lines, so a test may copy them while the thread is still serving.
 */
#include "tests/support/request_recorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quorvanta::testing {
namespace {

// Once this many are accepted the thread ends, and later connections get no answer.
constexpr std::size_t kMaxConnections = 500;

// A 1x1 PNG, the answer to every request.
constexpr unsigned char kPixel[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
    0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
    0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// False on a timeout and on an error alike. A peer that hung up counts as readable, and recv then
// returns 0.
bool wait_readable(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0;
}

}  // namespace

RequestRecorder::RequestRecorder() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0 for the system to choose, so getsockname has to read back the one it
  // picked.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("bind");
  }
  port_ = ntohs(address.sin_port);
  // Started last, since serve() uses the listener set up above.
  thread_ = std::thread([this] { serve(); });
}

RequestRecorder::~RequestRecorder() {
  // An idle thread notices the flag within about 50 ms, the length of one poll.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::string RequestRecorder::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> RequestRecorder::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void RequestRecorder::serve() {
  std::size_t served = 0;
  while (!stop_ && served < kMaxConnections) {
    if (!wait_readable(listener_, 50)) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++served;
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head. The size is tested before each read, so a
    // head can reach 65535 + 4096 = 69631 bytes at most.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && wait_readable(connection, 2000)) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    {
      const std::lock_guard lock(mutex_);
      // Recorded before the answer goes out, so a client that has its picture will find its
      // request listed. Without a line end, substr keeps everything received.
      requests_.push_back(head.substr(0, head.find("\r\n")));
    }
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                               std::to_string(sizeof kPixel) + "\r\nConnection: close\r\n\r\n";
    (void)!::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    (void)!::send(connection, kPixel, sizeof kPixel, MSG_NOSIGNAL);
    ::close(connection);
  }
}

}  // namespace quorvanta::testing
