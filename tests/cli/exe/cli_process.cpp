/*
 * Runs the built program as a child whose standard output and error go to files, so a child with
 * much to say never blocks on a pipe nobody reads. The constructor spawns it, the waiting methods
 * share pid_, status_ and reaped_, and the child is reaped once, with its status kept for wait().
 * A pid_ of -1 means the spawn failed, and the methods then treat the process as ended.
 */
#include "tests/cli/exe/cli_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quorvanta_test_paths.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace quorvanta::testing {

namespace {

std::filesystem::path make_output_dir() {
  // mkdtemp replaces the six X in place, so `pattern` ends up as the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-cli-out-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       const std::filesystem::path& out, const std::vector<std::string>& env)
    : output_dir_(make_output_dir()) {
  std::vector<std::string> argv_text = {QV_CLI_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // Pointers into argv_text, taken once it is complete: growing it later could move the strings.
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The child's own leak report must not count the libraries' leaks.
  auto changed = [&env](const std::string& entry) {
    // Entries compare by name up to '=', so both "HOME" and "HOME=/x" drop the inherited HOME;
    // only the second is added again below.
    const std::string name = entry.substr(0, entry.find('='));
    return std::any_of(env.begin(), env.end(),
                       [&name](const std::string& change) { return change.substr(0, change.find('=')) == name; });
  };
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("LSAN_OPTIONS=") || changed(entry)) continue;
    env_text.push_back(entry);
  }
  for (const std::string& change : env) {
    if (change.find('=') != std::string::npos) env_text.push_back(change);
  }
  env_text.push_back(std::string("LSAN_OPTIONS=suppressions=") + QV_LSAN_SUPPRESSIONS + ":print_suppressions=0");
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::filesystem::path out_path = out.empty() ? output_dir_ / "out" : out;
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (output_dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added: with the folder change last, a relative `out` is resolved
  // from the tests' own folder, not from `cwd`.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const int spawned = ::posix_spawn(&pid_, argv_text.front().c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn failed: " << spawned;
    pid_ = -1;
  }
}

CliProcess::~CliProcess() {
  // A reaped pid may already belong to another process, and kill with -1 would signal every
  // process it may reach, so both are ruled out first.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(output_dir_, ignored);
}

bool CliProcess::finished() {
  if (reaped_ || pid_ <= 0) return true;
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

bool CliProcess::wait_until_catching(int signal) {
  const std::string status = "/proc/" + std::to_string(pid_) + "/status";
  while (!finished()) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("SigCgt:")) continue;
      // SigCgt is a hexadecimal mask with signal n at bit n-1: SIGTERM, 15, is bit 14, 0x4000.
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      if ((caught >> (signal - 1) & 1U) != 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

CliRun CliProcess::wait() {
  CliRun run;
  if (pid_ <= 0) return run;
  // After finished() has reaped the child a second waitpid would fail, so the stored status_ is
  // used.
  if (!reaped_) {
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  if (WIFEXITED(status_)) run.exit_code = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) run.signal = WTERMSIG(status_);
  run.out = read_file(output_dir_ / "out");
  run.err = read_file(output_dir_ / "err");
  return run;
}

CliRun run_cli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
               const std::vector<std::string>& env) {
  CliProcess process(args, cwd, {}, env);
  return process.wait();
}

}  // namespace quorvanta::testing
