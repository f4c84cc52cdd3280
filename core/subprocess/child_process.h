// Starting one child process and owning it until it is reaped.
//
// spawn_child forks and executes the program with a cleared environment
// (exactly the command's variables), the given standard input (or the null
// device), both outputs on new pipes and only those three descriptors open.
// The child leads a process group of its own, so that killing the run kills
// whatever the child started too, and it carries a parent-death guard: it is
// killed when the thread that spawned it ends. It starts without network
// access unless its spec opts out (network_isolation.h).
//
// ChildProcess is not thread-safe: one thread at a time may use it. Reaping
// is left to the thread that spawned the child (reap(), or the destructor);
// another thread may watch it meanwhile with poll_exit()/wait_exit(), which
// never reap.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>

#include "core/error/io_error.h"
#include "core/job/cancel_flag.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/process_failure.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {

class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Asks without blocking whether the child has exited, without reaping it.
  // When it has, its raw wait status is recorded and what is left of its
  // process group is killed (a background grandchild must not outlive it).
  std::expected<bool, IoError> poll_exit();

  // Waits, blocking, until the child has exited (without reaping it) and
  // returns its raw wait status.
  std::expected<int, IoError> wait_exit();

  // SIGKILL to the child's process group and to the child itself. Failures
  // are ignored; a reaped child is never signalled.
  void kill_tree();

  // Reaps the child, blocking, and returns its raw wait status.
  std::expected<int, IoError> reap();

  bool exit_known() const { return status_.has_value(); }
  std::optional<int> status() const { return status_; }

 private:
  void record_exit(int raw_status);
  void finish();  // kill when still running, then reap; errors ignored

  pid_t pid_ = -1;
  std::optional<int> status_;
  bool reaped_ = false;
};

struct SpawnedChild {
  ChildProcess process;
  platform::UniqueFd stdout_read;
  platform::UniqueFd stderr_read;
};

// Starts the child. `input` becomes its standard input (and is closed here);
// without one the child reads the null device. A failure to start (program not
// executable, a failed change of directory, a missing interpreter, ...) is the
// system's error.
std::expected<SpawnedChild, IoError> spawn_child(const CommandSpec& spec,
                                                 std::span<const CommandArg> args,
                                                 const std::optional<std::filesystem::path>& cwd,
                                                 platform::UniqueFd input);

// The checks both runners make before anything is spawned: an absolute
// working directory, absolute Path arguments, no cancellation yet. The
// failure carries the command's program, empty tails and no status.
std::optional<ProcessFailure> check_before_spawn(const CommandSpec& spec,
                                                 std::span<const CommandArg> args,
                                                 const CancelFlag& cancel,
                                                 const std::optional<std::filesystem::path>& cwd);

// True once cancellation was requested on the flag (a null flag never is).
// The runners only read the flag: before spawning and once per polling pass.
bool cancel_requested(const CancelFlag& flag);

// A failure of a run with the given kind and detail and the command's program.
ProcessFailure run_failure(const CommandSpec& spec, ProcessFailureKind kind, std::string detail);

}  // namespace quorvanta::core
