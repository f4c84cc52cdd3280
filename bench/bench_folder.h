// The folders and settings of a benchmark program: a scratch folder under
// QV_BENCH_DIR or the system's temporary folder, named with the program's
// name and process id and removed with everything in it when the program
// ends; a folder that keeps the inputs a program made from one run to the
// next; the sizes its environment sets. Header-only.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvanta::bench {

class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view name) {
    const char* dir = std::getenv("QV_BENCH_DIR");
    const std::filesystem::path base = dir != nullptr ? dir : std::filesystem::temp_directory_path();
    path_ = base / (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The peer program `name` from the usual system folders; empty when missing.
inline std::string find_peer_program(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// The folder `name` under the system's temporary folder, made when missing;
// what a program writes there stays for its next run.
inline std::filesystem::path kept_input_folder(std::string_view name) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(path);
  return path;
}

// The positive whole number in the environment variable `name`, or
// `fallback` when it is unset or not positive.
inline std::uint64_t bench_setting(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  const long long value = text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<std::uint64_t>(value) : fallback;
}

}  // namespace quorvanta::bench
