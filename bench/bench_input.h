// A benchmark program that writes its own input and times one pass over it:
//
//   PROGRAM WRITE|RUN KIND MIB FILE
//
// WRITE stores `make(kind, bytes)` (about MIB MiB of KIND) in FILE; RUN reads
// FILE whole and returns what `run(kind, text, file)` returns (it times its
// pass and prints the seconds). Header-only.
#pragma once

#include <cstddef>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace quorvanta::bench {

template <class Make, class Run>
int write_or_run(int argc, char** argv, const char* usage, Make make, Run run) {
  if (argc != 5) {
    std::cerr << "usage: " << usage << "\n";
    return 2;
  }
  const std::string action = argv[1];
  const std::string kind = argv[2];
  const std::size_t bytes = std::stoull(argv[3]) << 20;
  const std::string file = argv[4];
  if (action == "WRITE") {
    std::ofstream(file, std::ios::binary) << make(kind, bytes);
    return 0;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return run(kind, buffer.str(), file);
}

}  // namespace quorvanta::bench
