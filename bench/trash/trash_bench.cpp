// Moves N small files to a home Trash and puts them back, timing each half.
// Usage: trash_bench <folder> [count] [taken]
//   <folder> is made to hold the files and the Trash (XDG_DATA_HOME is set
//   below it). With `taken`, that many items named like the files already
//   sit in the Trash, so each move searches past taken name candidates.
// compare_trash.sh runs it beside trash-put on copies of the same files.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/trash/trash.h"

namespace fs = std::filesystem;
using quorvanta::platform::move_to_trash;
using quorvanta::platform::TrashReceipt;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: trash_bench <folder> [count] [taken]\n");
    return 2;
  }
  const fs::path base = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int taken = argc > 3 ? std::atoi(argv[3]) : 0;
  fs::create_directories(base / "files");
  ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  if (taken > 0) {
    fs::create_directories(base / "data/Trash/files");
    fs::create_directories(base / "data/Trash/info");
    fs::permissions(base / "data", fs::perms::owner_all);
    fs::permissions(base / "data/Trash", fs::perms::owner_all);
    fs::permissions(base / "data/Trash/files", fs::perms::owner_all);
    fs::permissions(base / "data/Trash/info", fs::perms::owner_all);
    for (int i = 1; i <= taken; ++i) {
      const std::string name = i == 1 ? "item.txt" : "item " + std::to_string(i) + ".txt";
      std::ofstream(base / "data/Trash/files" / name) << "taken";
    }
  }
  std::vector<fs::path> paths;
  for (int i = 0; i < count; ++i) {
    const fs::path path = base / "files" / (taken > 0 ? "dir" + std::to_string(i) : "") / (taken > 0 ? "item.txt" : "file-" + std::to_string(i) + ".txt");
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "small file " << i << '\n';
    paths.push_back(path);
  }

  std::vector<TrashReceipt> receipts;
  const auto start = std::chrono::steady_clock::now();
  for (const fs::path& path : paths) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    auto receipt = move_to_trash(path, quorvanta::platform::identity_from_stat(status));
    if (!receipt) {
      std::fprintf(stderr, "%s\n", quorvanta::platform::trash_error_text(receipt.error()).c_str());
      return 1;
    }
    receipts.push_back(std::move(*receipt));
  }
  const auto moved = std::chrono::steady_clock::now();
  for (const TrashReceipt& receipt : receipts) {
    if (!quorvanta::platform::trash_put_back(receipt)) return 1;
  }
  const auto back = std::chrono::steady_clock::now();
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("move %.1f ms  put back %.1f ms  (%d files, %d taken names)\n", ms(moved - start), ms(back - moved), count,
              taken);
  return 0;
}
