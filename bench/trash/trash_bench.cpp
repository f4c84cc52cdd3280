// Moving small files to a home Trash and putting them back.
// Usage:
//   trash_bench move FILE...
//     Moves the files to the Trash of XDG_DATA_HOME in one call, as a user's
//     selection goes (the identity of each is read first, as a scan would);
//     compare_trash.sh times this process beside `trash-put FILE...`.
//   trash_bench move-each FILE...
//     The same, one move_to_trash call per file (each chooses its Trash and
//     flushes its .trashinfo on its own).
//   trash_bench roundtrip <folder> [count] [taken]
//     Makes `count` small files under <folder> (XDG_DATA_HOME is set below
//     it), moves them and puts them back, timing each half. With `taken`,
//     that many items of the same name already sit in the Trash, so each move
//     searches past taken name candidates.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/trash/trash.h"

namespace fs = std::filesystem;
using quorvanta::platform::identity_from_stat;
using quorvanta::platform::move_to_trash_all;
using quorvanta::platform::trash_error_text;
using quorvanta::platform::TrashReceipt;
using quorvanta::platform::TrashRequest;

namespace {

// Reads each file's identity and moves them all; the receipts on success.
std::optional<std::vector<TrashReceipt>> move_all(const std::vector<fs::path>& paths) {
  std::vector<TrashRequest> requests;
  requests.reserve(paths.size());
  for (const fs::path& path : paths) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      std::perror(path.c_str());
      return std::nullopt;
    }
    requests.push_back({path, identity_from_stat(status)});
  }
  std::vector<TrashReceipt> receipts;
  for (auto& answer : move_to_trash_all(requests)) {
    if (!answer) {
      std::fprintf(stderr, "%s\n", trash_error_text(answer.error()).c_str());
      return std::nullopt;
    }
    receipts.push_back(std::move(*answer));
  }
  return receipts;
}

int move_each(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    const auto answer = quorvanta::platform::move_to_trash(path, identity_from_stat(status));
    if (!answer) {
      std::fprintf(stderr, "%s\n", trash_error_text(answer.error()).c_str());
      return 1;
    }
  }
  return 0;
}

int roundtrip(const fs::path& base, int count, int taken) {
  fs::create_directories(base / "files");
  ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  if (taken > 0) {
    for (const char* folder : {"data", "data/Trash", "data/Trash/files", "data/Trash/info"}) {
      fs::create_directories(base / folder);
      fs::permissions(base / folder, fs::perms::owner_all);
    }
    for (int i = 1; i <= taken; ++i) {
      const std::string name = i == 1 ? "item.txt" : "item " + std::to_string(i) + ".txt";
      std::ofstream(base / "data/Trash/files" / name) << "taken";
    }
  }
  std::vector<fs::path> paths;
  for (int i = 0; i < count; ++i) {
    const fs::path path = taken > 0 ? base / "files" / ("dir" + std::to_string(i)) / "item.txt"
                                    : base / "files" / ("file-" + std::to_string(i) + ".txt");
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "small file " << i << '\n';
    paths.push_back(path);
  }

  const auto start = std::chrono::steady_clock::now();
  const auto receipts = move_all(paths);
  if (!receipts) return 1;
  const auto moved = std::chrono::steady_clock::now();
  for (const TrashReceipt& receipt : *receipts) {
    if (!quorvanta::platform::trash_put_back(receipt)) return 1;
  }
  const auto back = std::chrono::steady_clock::now();
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("move %.1f ms  put back %.1f ms  (%d files, %d taken names)\n", ms(moved - start),
              ms(back - moved), count, taken);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "move") == 0) {
    return move_all(std::vector<fs::path>(argv + 2, argv + argc)) ? 0 : 1;
  }
  if (argc >= 2 && std::strcmp(argv[1], "move-each") == 0) {
    return move_each(std::vector<fs::path>(argv + 2, argv + argc));
  }
  if (argc >= 3 && std::strcmp(argv[1], "roundtrip") == 0) {
    return roundtrip(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000,
                     argc > 4 ? std::atoi(argv[4]) : 0);
  }
  std::fprintf(stderr,
               "usage: trash_bench move|move-each FILE... | trash_bench roundtrip <folder> [count] "
               "[taken]\n");
  return 2;
}
