#include "core/subprocess/network_isolation.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvanta::core {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kNativeArch = AUDIT_ARCH_AARCH64;
#else
#error "the system-call filter knows no audit architecture for this target"
#endif

constexpr std::uint32_t errno_answer(int number) {
  return SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(number) & SECCOMP_RET_DATA);
}

std::atomic<std::uint64_t> filtered_children{0};

// Writes all of `text` to the file at `path`; 0 or errno.
int write_file(const char* path, const char* text) noexcept {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const std::size_t length = std::strlen(text);
  const ssize_t wrote = ::write(fd, text, length);
  const int error = wrote < 0 ? errno : (static_cast<std::size_t>(wrote) != length ? EIO : 0);
  ::close(fd);
  return error;
}

// Only the sockets of one machine's processes may be made: socket() with a
// family other than AF_UNIX fails with EACCES, so no connect or sendto can
// reach a network. io_uring, which can make sockets without a system call
// the filter sees, is refused; so are other ABIs' system calls (x32, and a
// foreign architecture's numbering), whose numbers the filter does not know.
int install_socket_filter() noexcept {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, errno_answer(EPERM)),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, errno_answer(ENOSYS)),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, errno_answer(ENOSYS)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
      // The family is an int: the low half of the first argument.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, errno_answer(EACCES)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) return errno;
  return 0;
}

void format_map(char (&out)[48], unsigned id) {
  std::snprintf(out, sizeof out, "%u %u 1\n", id, id);
}

// In a probe child: the first way that works, as an exit status.
[[noreturn]] void probe_child(const IsolationPlan* plans, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (apply_isolation_plan(plans[i]) == 0) ::_exit(static_cast<int>(plans[i].isolation));
  }
  ::_exit(static_cast<int>(NetworkIsolation::None));
}

NetworkIsolation probe() {
  const bool namespaces = std::getenv("QUORVANTA_NO_NETWORK_NAMESPACE") == nullptr;
  IsolationPlan plans[3];
  std::size_t count = 0;
  for (NetworkIsolation way :
       {NetworkIsolation::NetworkNamespace, NetworkIsolation::UserNamespace, NetworkIsolation::SyscallFilter}) {
    if (!namespaces && way != NetworkIsolation::SyscallFilter) continue;
    plans[count].isolation = way;
    format_map(plans[count].uid_map, ::geteuid());
    format_map(plans[count].gid_map, ::getegid());
    ++count;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return NetworkIsolation::None;
  if (pid == 0) probe_child(plans, count);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return NetworkIsolation::None;
  }
  if (!WIFEXITED(status)) return NetworkIsolation::None;
  switch (WEXITSTATUS(status)) {
    case static_cast<int>(NetworkIsolation::NetworkNamespace): return NetworkIsolation::NetworkNamespace;
    case static_cast<int>(NetworkIsolation::UserNamespace): return NetworkIsolation::UserNamespace;
    case static_cast<int>(NetworkIsolation::SyscallFilter): return NetworkIsolation::SyscallFilter;
    default: return NetworkIsolation::None;
  }
}

}  // namespace

std::string_view network_isolation_text(NetworkIsolation isolation) {
  switch (isolation) {
    case NetworkIsolation::Best: return "best";
    case NetworkIsolation::NetworkNamespace: return "network namespace";
    case NetworkIsolation::UserNamespace: return "user and network namespace";
    case NetworkIsolation::SyscallFilter: return "system-call filter";
    case NetworkIsolation::None: return "none";
  }
  return "none";
}

NetworkIsolation system_network_isolation() {
  static const NetworkIsolation found = probe();
  return found;
}

std::uint64_t filtered_child_count() { return filtered_children.load(std::memory_order_relaxed); }

std::string_view filtered_network_note() {
  return "This system does not let outside programs have a network of their own, so they read this file "
         "under a filter that blocks network connections instead.";
}

IsolationPlan make_isolation_plan(NetworkIsolation requested) {
  IsolationPlan plan;
  plan.isolation = requested == NetworkIsolation::Best ? system_network_isolation() : requested;
  // Best on a system that allows nothing still asks for the filter: the
  // child fails to start rather than run with the network.
  if (requested == NetworkIsolation::Best && plan.isolation == NetworkIsolation::None) {
    plan.isolation = NetworkIsolation::SyscallFilter;
  }
  format_map(plan.uid_map, ::geteuid());
  format_map(plan.gid_map, ::getegid());
  if (plan.isolation == NetworkIsolation::SyscallFilter) filtered_children.fetch_add(1, std::memory_order_relaxed);
  return plan;
}

int apply_isolation_plan(const IsolationPlan& plan) noexcept {
  switch (plan.isolation) {
    case NetworkIsolation::None:
    case NetworkIsolation::Best: return 0;
    case NetworkIsolation::NetworkNamespace: return ::unshare(CLONE_NEWNET) == 0 ? 0 : errno;
    case NetworkIsolation::UserNamespace: {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return errno;
      // The ids stay what they were; groups cannot be changed in here.
      if (int failed = write_file("/proc/self/setgroups", "deny"); failed != 0) return failed;
      if (int failed = write_file("/proc/self/uid_map", plan.uid_map); failed != 0) return failed;
      return write_file("/proc/self/gid_map", plan.gid_map);
    }
    case NetworkIsolation::SyscallFilter: return install_socket_filter();
  }
  return EINVAL;
}

}  // namespace quorvanta::core
