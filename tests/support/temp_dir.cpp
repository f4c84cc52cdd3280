/*
 * Creates, fills and removes a test's folder, and reads or awaits files that programs write. The
 * folder exists from construction to destruction, so paths taken from it must not be used after
 * the object is gone.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/wait_limit.h"

namespace quorvanta::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvanta-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view contents) const {
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // The stream is closed on return, so the contents are flushed before the caller uses the path.
  return file;
}

std::vector<std::string> TempDir::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool wait_for_file(const std::filesystem::path& path, int seconds) {
  std::uintmax_t last = 0;
  WaitLimit limit{std::chrono::seconds(seconds)};
  for (;;) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // Looks that find 0, 4096 and 4096 bytes succeed at the third; an empty file never does.
    if (!ec && size > 0 && size == last) return true;
    if (limit.reached()) return false;
    last = ec ? 0 : size;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace quorvanta::testing
