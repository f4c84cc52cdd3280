// The state of one checksums window: the files it computes, or the checksum
// file it verifies, and its rows. Plain values; interface thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace quorvanta::desktop::checksums {

struct ChecksumRow {
  std::optional<std::chrono::steady_clock::time_point> copied_at;
};

struct ChecksumWindow {
  std::vector<std::filesystem::path> files;           // computing
  std::optional<std::filesystem::path> checksum_file;  // verifying, when set
  std::vector<ChecksumRow> rows;
};

}  // namespace quorvanta::desktop::checksums
