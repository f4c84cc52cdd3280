/*
 * Supplies the duplicate tests with a scratch folder, shell helpers, generated pictures and scan
 * candidates. PhotoDir makes a unique folder below the first usable base and removes it when
 * destroyed, so it must outlive the files a test works on. Pictures go through run_ok to
 * ImageMagick, while candidates are built from a file's route and its metadata at that moment.
 * Set-up failures throw, whereas the two command helpers report failure in their result.
 */
#include "tests/duplicates/duplicates_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/files/route_metadata.h"
#include "quorvanta_test_paths.h"

namespace quorvanta::testing {

namespace {

// The first writable folder whose own path is not transient: the build tree,
// unless the clone lives under /tmp, Downloads or Desktop, then the user's
// cache folder, then shared memory.
std::filesystem::path fixture_base() {
  std::vector<std::filesystem::path> candidates{std::filesystem::path(QV_TEST_BINARY_DIR) / "duplicates-fixtures"};
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    candidates.push_back(std::filesystem::path(cache) / "quorvanta-test-fixtures");
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    candidates.push_back(std::filesystem::path(home) / ".cache" / "quorvanta-test-fixtures");
  }
  candidates.push_back("/dev/shm/quorvanta-test-fixtures-" + std::to_string(::getuid()));
  for (const std::filesystem::path& base : candidates) {
    if (duplicates::duplicates_is_transient_location(base)) continue;
    std::error_code error;
    std::filesystem::create_directories(base, error);
    // Creating a folder that already exists is no error, so write access has to be tested
    // separately.
    if (!error && ::access(base.c_str(), W_OK) == 0) return base;
  }
  throw std::runtime_error("no writable fixture folder outside the temporary places");
}

}  // namespace

PhotoDir::PhotoDir() {
  const std::filesystem::path base = fixture_base();
  std::string pattern = (base / "photos-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and `pattern`
  // then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

PhotoDir::~PhotoDir() {
  // The error-code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path PhotoDir::write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  // Truncating an existing file keeps its identity, so a second write counts as a rewrite in place
  // and not as a replacement. The stream closes on return, before the caller looks at the file.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

bool run_ok(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::optional<std::string> run_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // A nonzero exit status discards output that was already read.
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

void make_photo(const std::filesystem::path& path, int width, int height, int seed, const std::string& extra) {
  std::filesystem::create_directories(path.parent_path());
  // `extra` goes in unquoted between the blur and the output path, so it can hold several
  // ImageMagick options; the path itself is quoted.
  const std::string command = "convert -seed " + std::to_string(seed) + " -size " + std::to_string(width) + "x" +
                              std::to_string(height) + " plasma:fractal -blur 0x2 " + extra + " " + quoted(path);
  if (!run_ok(command)) throw std::runtime_error("convert failed: " + command);
}

duplicates::DuplicateCandidate candidate_for(const std::filesystem::path& path, const std::string& format,
                                             bool held_folder) {
  auto route = platform::route_from_path(path);
  if (!route) throw std::runtime_error("route failed");
  int folder_fd = -1;
  if (held_folder) {
    auto held = platform::route_reopen_directory(route->directory());
    if (!held) throw std::runtime_error("reopen failed");
    // The descriptor number is read before ownership moves into the folder route; afterwards
    // `held` no longer has it.
    folder_fd = held->get();
    const auto folder = platform::DirectoryRoute::root(std::move(*held), route->directory().display_path());
    auto child = platform::route_child_entry(folder, *route->name());
    if (!child) throw std::runtime_error("child route failed");
    // The old route supplies both the folder and the name above, so it can be replaced only now.
    route = std::move(*child);
  }
  // This snapshot is what later checks compare the file with, so a test must build the candidate
  // before it changes the file.
  auto metadata = platform::route_entry_metadata(*route);
  if (!metadata) throw std::runtime_error("metadata failed");
  duplicates::DuplicateCandidate c{*route, *metadata, {}, true, false, folder_fd,
                                   std::nullopt, std::nullopt, std::nullopt};
  c.photo.path = path;
  c.photo.size = metadata->size;
  c.photo.format = format;
  c.photo.identity = metadata->identity;
  c.photo.modified = metadata->modified;
  return c;
}

}  // namespace quorvanta::testing
