// quorvanta: the command-line tool.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command/startup.h"

int main(int argc, char** argv) {
  // A closed pipe is an ordinary write failure, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  const int status = quorvanta::cli::cli_from_matches(args);
  std::fflush(stdout);
  return status;
}
