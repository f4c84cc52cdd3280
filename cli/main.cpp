// quorvanta: the command-line tool.
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    fmt::print("quorvanta {}\n", QV_VERSION);
    return 0;
  }
  fmt::print(stderr, "usage: quorvanta --version\n");
  return 2;
}
