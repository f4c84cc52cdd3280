/*
 * Stages bytes in a randomly named temporary in the target folder, syncs them, reads them back,
 * and then gives them a final name that nothing else holds. write_staged_file drives the steps and
 * publish tries the candidate names, first by a no-replace rename and, when that fails for a
 * reason other than a taken name, by publish_by_copy. Both the temporary and a copied candidate
 * are held in OwnedFile, so an early return through QV_TRY cleans up after itself.
 */
#include "duplicates/staged_output.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <string>

#include "core/error/utf8.h"
#include "core/output/output_naming.h"
#include "platform/files/syscalls.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::duplicates {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxTempAttempts = 4096;

core::Error io_failure(std::string_view operation, const fs::path& path, int errnum, bool writing) {
  return core::error_from_io(operation, path, core::IoError::from_errno(errnum), writing);
}

// A file this code created, removed on destruction unless kept.
struct OwnedFile {
  fs::path path;
  // The destructor body runs before this member closes, so the inode stays in use, and its number
  // cannot pass to another file, while the two stats are compared.
  platform::UniqueFd fd;
  bool keep = false;
  OwnedFile() = default;
  OwnedFile(OwnedFile&&) = default;
  OwnedFile& operator=(OwnedFile&&) = delete;
  ~OwnedFile() {
    // Without a descriptor nothing was created, so a name that open refused as taken is left to
    // whoever holds it.
    if (keep || !fd.valid()) return;
    // Removed only while the name still leads to the file we created.
    struct stat by_fd {};
    struct stat by_name {};
    if (::fstat(fd.get(), &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
        by_fd.st_ino == by_name.st_ino) {
      (void)::unlink(path.c_str());
    }
  }
};

// Six picks from 62 characters give about 57 billion names, so a clash is rare. O_EXCL turns one
// into EEXIST and another name is drawn; other errors end the loop at once.
core::Result<OwnedFile> create_temporary(const fs::path& folder) {
  std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += kNameChars[pick(generator)];
    OwnedFile temp;
    temp.path = folder / name;
    const int fd = ::open(temp.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      temp.fd = platform::UniqueFd(fd);
      return temp;
    }
    if (errno != EEXIST) return std::unexpected(io_failure("stage bytes", folder, errno, true));
  }
  return std::unexpected(io_failure("stage bytes", folder, EEXIST, true));
}

// A write may take only part of the bytes: if 100 are asked for and 60 accepted, the next call
// starts at offset 60 with 40 left. Empty input returns without a call.
core::Result<void> write_all(int fd, std::string_view bytes, std::string_view operation, const fs::path& path) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = platform::syscalls().write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_failure(operation, path, errno, true));
    }
    // Counted as an I/O error because looping on zero progress might never end.
    if (n == 0) return std::unexpected(io_failure(operation, path, EIO, true));
    written += static_cast<std::size_t>(n);
  }
  return {};
}

core::Result<void> sync(int fd, std::string_view operation, const fs::path& path) {
  while (platform::syscalls().fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(io_failure(operation, path, errno, true));
  }
  return {};
}

core::Result<void> rewind(int fd, std::string_view operation, const fs::path& path) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(io_failure(operation, path, errno, false));
  return {};
}

// Keeps folder / name directly in the folder: "a/b.csv" would land in a subfolder and "/b.csv"
// would replace the folder altogether. Backslashes are refused as well.
bool single_component(const fs::path& name) {
  const std::string& bytes = name.native();
  if (bytes.empty() || bytes == "." || bytes == ".." || bytes.find('\0') != std::string::npos) return false;
  const std::string text = core::utf8_lossy(bytes);
  return text.find('/') == std::string::npos && text.find('\\') == std::string::npos;
}

// Copies the staged bytes into `candidate`, created here; nothing when the
// name is taken (the caller tries the next one).
core::Result<std::optional<fs::path>> publish_by_copy(const OwnedFile& temp, const fs::path& candidate,
                                                      std::string_view expected) {
  struct stat status {};
  if (::fstat(temp.fd.get(), &status) != 0) {
    return std::unexpected(io_failure("inspect temporary output", temp.path, errno, false));
  }
  const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, status.st_mode & 07777);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<fs::path>{};
    return std::unexpected(io_failure("reserve output", candidate, errno, true));
  }
  OwnedFile output;
  output.path = candidate;
  output.fd = platform::UniqueFd(fd);
  QV_TRY(rewind(temp.fd.get(), "rewind temporary output", temp.path));
  QV_TRY(write_all(output.fd.get(), expected, "copy output", candidate));
  QV_TRY(sync(output.fd.get(), "sync output", candidate));
  QV_TRY(rewind(output.fd.get(), "rewind output", candidate));
  QV_TRY(check_saved_list(expected, output.fd.get(), candidate));
  // Set last, so that a failed write, sync or read-back above leaves through the destructor, which
  // removes the half-made candidate.
  output.keep = true;
  return std::optional<fs::path>{candidate};
}

core::Result<fs::path> publish(OwnedFile& temp, const fs::path& folder, const fs::path& source_name,
                               std::string_view expected, StagedNaming naming) {
  // RefuseTaken gets one try, at candidate 1; FreeVariant walks the numbers up to the limit.
  const std::uint32_t last = naming == StagedNaming::FreeVariant ? core::kMaxOutputCandidates : 1;
  for (std::uint32_t i = 1; i <= last; ++i) {
    const std::string name = QV_TRY(core::output_name_from_source(source_name, core::CollisionStyle::SpaceNumber, i));
    const fs::path candidate = folder / name;
    // The rename itself fails on a taken name, so no separate existence check, with a gap after
    // it, is needed.
    if (platform::syscalls().renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, candidate.c_str(),
                                       RENAME_NOREPLACE) == 0) {
      temp.keep = true;
      return candidate;
    }
    const int err = errno;
    if (err == EEXIST) {
      if (naming == StagedNaming::RefuseTaken) return std::unexpected(io_failure("publish output", candidate, err, true));
      continue;
    }
    // The rename failed for another reason, such as a file system without RENAME_NOREPLACE. After
    // a copy temp.keep stays false, so the destructor removes the temporary; an empty result means
    // the name is taken, and FreeVariant goes on to the next number.
    if (auto copied = QV_TRY(publish_by_copy(temp, candidate, expected))) return *copied;
    if (naming == StagedNaming::RefuseTaken) return std::unexpected(io_failure("publish output", candidate, EEXIST, true));
  }
  return std::unexpected(core::error_new(core::ErrorKind::OutputNameExhausted, "publish output", folder,
                                         "all output candidates are occupied"));
}

}  // namespace

core::Result<void> check_saved_list(std::string_view expected, int fd, const fs::path& path) {
  std::string back;
  std::array<char, 65536> chunk{};
  // One byte beyond the expected size is enough to notice a longer file: for 10 expected bytes at
  // most 11 are read, however large the file is.
  const std::size_t limit = expected.size() + 1;
  while (back.size() < limit) {
    const std::size_t want = std::min(chunk.size(), limit - back.size());
    const ssize_t n = platform::syscalls().read(fd, chunk.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_failure("read saved list", path, errno, false));
    }
    if (n == 0) break;
    back.append(chunk.data(), static_cast<std::size_t>(n));
  }
  if (back != expected) {
    return std::unexpected(core::error_new(core::ErrorKind::ValidationFailed, "check saved list", path, "contents differ"));
  }
  return {};
}

core::Result<fs::path> write_staged_file(const fs::path& folder, const fs::path& file_name, std::string_view bytes,
                                         StagedNaming naming) {
  if (!single_component(file_name)) {
    return std::unexpected(core::error_new(core::ErrorKind::InvalidOptions, "publish bytes", folder / file_name,
                                           "expected a single filename component"));
  }
  OwnedFile temp = QV_TRY(create_temporary(folder));
  QV_TRY(write_all(temp.fd.get(), bytes, "write staged bytes", temp.path));
  QV_TRY(sync(temp.fd.get(), "sync staged bytes", temp.path));
  // Writing left the offset at the end, and check_saved_list reads from wherever the descriptor
  // stands.
  QV_TRY(rewind(temp.fd.get(), "rewind staged bytes", temp.path));
  QV_TRY(check_saved_list(bytes, temp.fd.get(), temp.path));
  fs::path source_name = file_name;
  source_name += ".stream";
  return publish(temp, folder, source_name, bytes, naming);
}

}  // namespace quorvanta::duplicates
