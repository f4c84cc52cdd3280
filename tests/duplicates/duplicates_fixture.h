// Shared pieces of the duplicate-scan tests: a fixture folder outside the
// temporary places (whose paths would all count as transient, wherever the
// clone lives), photo makers
// over ImageMagick and exiftool, and candidates built the way the scan
// enumerates them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/shell.h"
#include "duplicates/duplicate_types.h"

namespace quorvanta::testing {

class PhotoDir {
 public:
  PhotoDir();
  ~PhotoDir();
  PhotoDir(const PhotoDir&) = delete;
  PhotoDir& operator=(const PhotoDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Writes bytes to `name`, making its folders.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// Runs a shell command; true when it exited with 0.
bool run_ok(const std::string& command);
// Its standard output, or nothing when it failed.
std::optional<std::string> run_output(const std::string& command);

// A photo-like picture (seeded plasma noise) of the given size.
void make_photo(const std::filesystem::path& path, int width, int height, int seed, const std::string& extra = "");

// The candidate of one file as the enumeration records it; with
// `held_folder`, below its folder held open by a descriptor, as the scan
// records the files of the first folders it lists.
duplicates::DuplicateCandidate candidate_for(const std::filesystem::path& path, const std::string& format = "jpg",
                                             bool held_folder = false);

}  // namespace quorvanta::testing
