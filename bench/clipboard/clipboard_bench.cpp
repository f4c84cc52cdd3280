// Places every file of a folder on the clipboard through the clipboard
// service (set, then read back and checked) and prints the time it took.
// Usage: clipboard_bench <folder> [rounds]   (DISPLAY names the X server)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/clipboard/clipboard_service.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: clipboard_bench <folder> [rounds]\n");
    return 2;
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) paths.push_back(entry.path());
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  auto service = quorvanta::platform::start_clipboard_service();
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().c_str());
    return 1;
  }
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = quorvanta::platform::clipboard_service_copy_paths(*service, paths);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!outcome || outcome->placed.size() != paths.size()) {
      std::fprintf(stderr, "copy failed: %s\n", outcome ? "paths missing" : outcome.error().c_str());
      return 1;
    }
    best = std::min(best, ms);
  }
  std::printf("%.2f\n", best);
  return 0;
}
