/*
 * Runs script children under different network isolation settings and checks what they can still
 * reach. In the first test the child prints which connections worked, while a TCP server in this
 * process records the requests that arrived; a Unix socket must stay reachable throughout. The
 * second test compares the namespaces, seccomp mode and user id seen by the child with those of
 * this process, which tells the settings apart even where their effect is the same. The children
 * need bash and python3 for the first test, and the machine must permit the namespaces being made.
 */
#include "core/subprocess/network_isolation.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/subprocess/capture_runner.h"
#include "tests/core/subprocess/child_fixture.h"
#include "tests/support/request_recorder.h"

namespace quorvanta::core {
namespace {

using quorvanta::testing::ChildFixture;

// A Unix socket that accepts one connection and keeps what it was sent.
class UnixListener {
 public:
  // The socket is listening before the thread starts, so a child may connect as soon as the
  // constructor returns; a connection made before accept4 runs waits in the backlog.
  explicit UnixListener(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the field and the address starts zeroed, so the path ends
    // in a NUL. The socket path therefore has to fit in sun_path less one byte.
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    thread_ = std::thread([this] {
      // A negative result is also the normal way out when nobody connected: the destructor's
      // shutdown wakes the waiting call.
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      char buffer[64];
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got > 0) received_.assign(buffer, static_cast<std::size_t>(got));
      ::close(connection);
    });
  }
  // The order matters. Shutdown wakes a thread still blocked in accept4, without which the join
  // could wait forever, and the descriptor is closed only after the join so that its number cannot
  // be reused while the thread still needs it.
  ~UnixListener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  // Valid once the listener is gone or its one connection has ended.
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
  std::thread thread_;
};

// The flag speaks of TCP only; the Unix socket has to be reachable in every row.
struct IsolationCase {
  const char* name;
  NetworkIsolation isolation;
  bool reaches_network;
};

class NetworkIsolationTest : public ChildFixture, public ::testing::WithParamInterface<IsolationCase> {};

TEST_P(NetworkIsolationTest, ChildReachesTheNetworkOnlyWhenItOptsOut) {
  const IsolationCase& c = GetParam();
  const testing::RequestRecorder server;
  const auto socket_path = dir() / "local.sock";
  std::string unix_received;
  {
    const UnixListener local(socket_path);
    // A TCP connection to the test's server, then a Unix socket connection.
    CommandSpec s = spec(script("child",
                                "if bash -c 'exec 3<>/dev/tcp/127.0.0.1/$0 && "
                                "printf \"GET /probe HTTP/1.0\\r\\n\\r\\n\" >&3 && cat <&3 >/dev/null' \"$1\"; "
                                "then echo tcp-reached; fi\n"
                                "if python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); "
                                "s.connect(sys.argv[1]); s.sendall(b\"local\")' \"$2\"; then echo unix-reached; fi\n"
                                "exit 0"));
    s.network = c.isolation;
    // The script sees the port as $1 and the socket path as $2; the inner bash -c receives the
    // port as its own $0.
    const CommandArg args[] = {text_arg(std::to_string(server.port())), path_arg(socket_path)};
    auto ran = run_captured(s, args, new_cancel_flag(), std::nullopt, ignore_lines);
    // The script ends with exit 0, so a blocked connection does not fail the run but only leaves
    // its line out of stdout.
    ASSERT_TRUE(ran.has_value()) << ran.error().detail;
    EXPECT_EQ(ran->stdout.find("tcp-reached") != std::string::npos, c.reaches_network) << ran->stdout << ran->stderr;
    // A Unix socket bound to a path is found through the file system, so a new network namespace
    // does not hide it. A syscall filter has to let it through as well.
    EXPECT_NE(ran->stdout.find("unix-reached"), std::string::npos) << ran->stderr;
  }
  // Counting at the server also catches a request that went out without the child reporting it.
  EXPECT_EQ(server.requests().size(), c.reaches_network ? 1U : 0U);
}

// The None row is the control: if the script could not connect at all, for example for want of
// bash, the other rows would still see the missing TCP line they expect.
INSTANTIATE_TEST_SUITE_P(
    Ways, NetworkIsolationTest,
    ::testing::Values(IsolationCase{"Best", NetworkIsolation::Best, false},
                      IsolationCase{"NetworkNamespace", NetworkIsolation::NetworkNamespace, false},
                      IsolationCase{"UserNamespace", NetworkIsolation::UserNamespace, false},
                      IsolationCase{"SyscallFilter", NetworkIsolation::SyscallFilter, false},
                      IsolationCase{"None", NetworkIsolation::None, true}),
    [](const ::testing::TestParamInfo<IsolationCase>& info) { return std::string(info.param.name); });

class NetworkIsolationFacts : public ChildFixture {};

TEST_F(NetworkIsolationFacts, EachWayIsWhatItSays) {
  // This machine allows a bare network namespace to its root user.
  EXPECT_EQ(system_network_isolation(), ::geteuid() == 0 ? NetworkIsolation::NetworkNamespace
                                                          : NetworkIsolation::UserNamespace);
  // These links read like net:[number], and two processes share a namespace exactly when the texts
  // are equal.
  const std::string own_net = std::filesystem::read_symlink("/proc/self/ns/net");
  const std::string own_user = std::filesystem::read_symlink("/proc/self/ns/user");
  // The two own_ flags mean that the child's namespace differs from the one this process is in.
  struct Expect {
    NetworkIsolation isolation;
    bool own_network;
    bool own_users;
    bool filtered;
  };
  for (const Expect& e : {Expect{NetworkIsolation::NetworkNamespace, true, false, false},
                          Expect{NetworkIsolation::UserNamespace, true, true, false},
                          Expect{NetworkIsolation::SyscallFilter, false, false, true},
                          Expect{NetworkIsolation::None, false, false, false}}) {
    SCOPED_TRACE(std::string(network_isolation_text(e.isolation)));
    CommandSpec s = spec(script("facts",
                                "readlink /proc/self/ns/net; readlink /proc/self/ns/user; "
                                "grep '^Seccomp:' /proc/self/status; id -u"));
    s.network = e.isolation;
    // The counter is read afresh before each run, so only the change made by this one child is
    // compared.
    const std::uint64_t filtered_before = filtered_child_count();
    auto ran = run_captured(s, {}, new_cancel_flag(), std::nullopt, ignore_lines);
    ASSERT_TRUE(ran.has_value()) << ran.error().detail;
    EXPECT_EQ(filtered_child_count() - filtered_before, e.filtered ? 1U : 0U);
    EXPECT_EQ(ran->stdout.find(own_net) == std::string::npos, e.own_network) << ran->stdout;
    EXPECT_EQ(ran->stdout.find(own_user) == std::string::npos, e.own_users) << ran->stdout;
    // Mode 2 means a seccomp filter is active. Filters are inherited, so the unfiltered rows need
    // a test process that runs without one.
    EXPECT_EQ(ran->stdout.find("Seccomp:\t2") != std::string::npos, e.filtered) << ran->stdout;
    // The user id is the caller's in every way.
    EXPECT_NE(ran->stdout.find("\n" + std::to_string(::geteuid()) + "\n"), std::string::npos) << ran->stdout;
  }
}

}  // namespace
}  // namespace quorvanta::core
