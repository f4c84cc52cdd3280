/*
 * Starts child programs and gathers what a test checks about them. Two of the functions spawn
 * directly, wire the child's descriptors through file actions and reap it themselves; the third
 * hands the work to the core command runner and folds its success or failure into the same result
 * type. A failed direct spawn is recorded as a test failure and yields a default result, so
 * callers need no check of their own.
 */
#include "tests/support/helper_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/job/cancel_flag.h"
#include "core/subprocess/capture_runner.h"
#include "core/subprocess/command_spec.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace quorvanta::testing {

namespace {

// The result points into the strings of `texts`, which must stay alive and unchanged until the
// spawn returns. The null at the end is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ProgramRun run_program(const ProgramLaunch& launch) {
  TempDir outputs;
  std::vector<std::string> argv_text = launch.argv;
  std::vector<std::string> env_text = launch.environment;
  // Our own variables come after the launch's, so a lookup that takes the first match, as glibc's
  // getenv does, finds the launch's value when a name is in both.
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> env = pointers(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, launch.input.c_str(), O_RDONLY, 0);
  if (launch.close_stdout) {
    // The child starts without descriptor 1, so its writes there fail unless it opens something in
    // that place.
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, (outputs / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // Output goes to files, not pipes: the parent reads only after waitpid, and a child blocked on a
  // full pipe would never get that far.
  posix_spawn_file_actions_addopen(&actions, 2, (outputs / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv_text.front().c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn failed: " << spawned;
    return run;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // exit(3) gives 3; a child killed by a signal gives -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!launch.close_stdout) run.out = read_file(outputs / "out");
  run.err = read_file(outputs / "err");
  return run;
}

std::pair<std::string, std::string> address_space_while_waiting(std::vector<std::string> argv_text,
                                                                 const std::string& wanted) {
  int input[2];
  EXPECT_EQ(::pipe(input), 0);
  std::vector<char*> argv = pointers(argv_text);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  // The child must not keep the write end, or it would hold its own input open and never see end
  // of file.
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv_text.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  if (spawned != 0) {
    ::close(input[1]);
    ADD_FAILURE() << "posix_spawnp failed: " << spawned;
    return {};
  }
  // The soft and hard values of the "Max address space" line.
  const auto read_limits = [pid] {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string soft, hard;
    for (std::string line; std::getline(limits, line);) {
      if (!line.starts_with("Max address space")) continue;
      std::istringstream fields(line.substr(std::string("Max address space").size()));
      fields >> soft >> hard;
    }
    return std::pair{soft, hard};
  };
  auto [soft, hard] = read_limits();
  // The program may set its limit some time after it starts, so the first looks can still show
  // inherited values. Both strings are empty when the line could not be read.
  for (int attempt = 0; attempt < 300 && (soft != wanted || hard != wanted); ++attempt) {
    ::usleep(10000);
    std::tie(soft, hard) = read_limits();
  }
  ::close(input[1]);
  // With the write end closed the child reads end of file and is expected to finish; this wait has
  // no time limit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {soft, hard};
}

ProgramRun run_capped_helper(const std::string& program, const std::vector<std::string>& args, std::uint64_t cap) {
  core::CommandLimits limits;
  limits.capture_limit = 1U << 20U;
  limits.line_limit = 1U << 16U;
  limits.timeout = std::chrono::seconds(120);
  auto spec = core::validate_command(program, std::move(limits));
  // A program that fails validation gives exit_code -1 and empty texts.
  if (!spec) return {};
  spec->memory_limit = cap;
  std::vector<core::CommandArg> arguments;
  for (const std::string& arg : args) arguments.push_back(core::text_arg(arg));
  const auto ran = core::run_captured(*spec, arguments, core::new_cancel_flag(), std::nullopt, core::ignore_lines);
  if (ran) return {0, ran->stdout, ran->stderr};
  const core::ProcessFailure& failure = ran.error();
  // A failure that carries an exit status keeps it, so a helper that exits with 2 gives 2; one
  // without a status, or ended by a signal, gives -1. The output captured so far is returned
  // either way.
  const int code = failure.status && WIFEXITED(*failure.status) ? WEXITSTATUS(*failure.status) : -1;
  return {code, failure.stdout, failure.stderr};
}

}  // namespace quorvanta::testing
