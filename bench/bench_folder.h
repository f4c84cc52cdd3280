// A scratch folder for one benchmark program: under QV_BENCH_DIR or the
// system's temporary folder, named with the program's name and process id,
// and removed with everything in it when the program ends. Header-only.
#pragma once

#include <unistd.h>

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

}  // namespace quorvanta::bench
