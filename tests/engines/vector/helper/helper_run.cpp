#include "tests/engines/vector/helper/helper_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace quorvanta::testing {

SvgHelperRun run_svg_helper(const SvgHelperLaunch& launch) {
  TempDir outputs;
  std::vector<std::string> argv_text = {QV_SVG_HELPER_BINARY};
  argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text(launch.environment);
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, launch.input.c_str(), O_RDONLY, 0);
  if (launch.close_stdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, (outputs / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, (outputs / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv_text.front().c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  SvgHelperRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn failed: " << spawned;
    return run;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!launch.close_stdout) run.out = read_file(outputs / "out");
  run.err = read_file(outputs / "err");
  return run;
}

SvgHelperRun run_svg_helper_with(std::vector<std::string> args, const std::filesystem::path& input) {
  SvgHelperLaunch launch;
  launch.args = std::move(args);
  launch.input = input;
  return run_svg_helper(launch);
}

std::string SvgRequestText::text() const {
  return "{\"version\":" + version + ",\"input_path\":\"" + input_path + "\",\"output_path\":\"" + output_path +
         "\",\"input_bytes\":" + input_bytes + ",\"max_pixels\":" + max_pixels + ",\"max_dimension\":" + max_dimension +
         ",\"max_alloc\":" + max_alloc + ",\"scale\":" + scale + ",\"white\":" + white + extra + "}";
}

}  // namespace quorvanta::testing
