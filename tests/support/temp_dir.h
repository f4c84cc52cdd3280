// A private temporary folder for one test, removed with everything in it when
// the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes `contents` to `name` (relative to the folder) and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view contents) const;

  // Names in the folder, sorted; hidden names included.
  std::vector<std::string> listing() const;

 private:
  std::filesystem::path path_;
};

// The whole contents of a file, or an empty string when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Waits for a file to appear and hold still: true once it has content and
// its size is the same at two looks 100 ms apart (the writer's last bytes
// landed), false when none came within `seconds` stretched by the machine's
// load (see wait_limit.h).
bool wait_for_file(const std::filesystem::path& path, int seconds = 30);

}  // namespace quorvanta::testing
