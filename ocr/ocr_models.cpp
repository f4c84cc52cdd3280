/*
 * Copies model files out of a configured folder into a private temporary one, hashing the bytes as
 * they are written, and reports which copies passed. prepare_ocr_models checks the folder, then
 * runs one lambda per record; it opens the source and hands the descriptor to copy_verified for
 * the size, digest and permission steps. One buffer serves all copies in turn, so they must run
 * one after another. Failures travel up as OcrModelError, which pairs the path concerned with a
 * fixed reason or a system error.
 */
#include "ocr/ocr_models.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/hash/sha256.h"

namespace quorvanta::ocr {
namespace {

constexpr std::size_t kCopyChunk = 65536;

// Owns a descriptor until scope end, so early returns need no close; the negative result of a
// failed open is held but not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor number twice, by then perhaps reused for another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

OcrModelError io_failure(const std::filesystem::path& path, int errnum) {
  return OcrModelError{path, core::IoError::from_errno(errnum)};
}

// The error keeps only a view of `text`, so pass text that outlives it, such as the kModel
// constants.
OcrModelError reason(const std::filesystem::path& path, std::string_view text) {
  return OcrModelError{path, text};
}

// Reads at most `size` bytes, retrying interruptions; the count or -1.
ssize_t read_some(int fd, std::uint8_t* into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, into, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::expected<void, OcrModelError> write_whole(int fd, const std::uint8_t* bytes, std::size_t size,
                                               const std::filesystem::path& destination) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, bytes, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_failure(destination, errno));
    }
    // Without this exit a write that accepts nothing would repeat forever.
    if (wrote == 0) {
      return std::unexpected(OcrModelError{
          destination, core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer")});
    }
    // A write may take only part of the bytes: after 1000 of 4464, the next call offers the
    // remaining 3464.
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return {};
}

// Copies one model whose source opened; the copy is left 0400 on success.
std::expected<void, OcrModelError> copy_verified(const OcrModelRecord& record, int source_fd,
                                                 const std::filesystem::path& source,
                                                 const std::filesystem::path& destination,
                                                 std::vector<std::uint8_t>& buffer, const ModelCopyHook& on_chunk) {
  // Asks the open descriptor, not the path, so the size and type belong to the file whose bytes
  // are read below.
  struct stat opened {};
  if (::fstat(source_fd, &opened) != 0) return std::unexpected(io_failure(source, errno));
  if (!S_ISREG(opened.st_mode) || static_cast<std::uint64_t>(opened.st_size) != record.size) {
    return std::unexpected(reason(source, kModelWrongSize));
  }
  // A fresh name in our own folder: never follow or reuse what is there.
  const Fd copy(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (copy.get() < 0) return std::unexpected(io_failure(destination, errno));

  core::Sha256 hash;
  std::uint64_t remaining = record.size;
  while (remaining > 0) {
    // A record of 70000 bytes is asked for as 65536 and then 4464, so the loop cannot read past
    // the recorded size.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kCopyChunk));
    const ssize_t got = read_some(source_fd, buffer.data(), want);
    if (got < 0) return std::unexpected(io_failure(source, errno));
    if (got == 0) return std::unexpected(reason(source, kModelSizeChanged));
    const auto count = static_cast<std::size_t>(got);
    hash.update(std::span(buffer.data(), count));
    if (auto written = write_whole(copy.get(), buffer.data(), count, destination); !written) {
      return std::unexpected(written.error());
    }
    remaining -= count;
    if (on_chunk) on_chunk(source, record.size - remaining);
  }
  // The loop stops at the recorded size, so one more byte is tried to catch a source that grew
  // since fstat.
  const ssize_t extra = read_some(source_fd, buffer.data(), 1);
  if (extra < 0) return std::unexpected(io_failure(source, errno));
  if (extra > 0) return std::unexpected(reason(source, kModelSizeChanged));
  if (core::sha256_hex(hash.finish()) != record.sha256) return std::unexpected(reason(source, kModelDigestMismatch));
  // Write permission goes only after the digest matched; the already open descriptor is unaffected
  // by the mode.
  while (::fchmod(copy.get(), 0400) != 0) {
    if (errno != EINTR) return std::unexpected(io_failure(destination, errno));
  }
  return {};
}

}  // namespace

std::string OcrModelError::text() const {
  if (const auto* fixed = std::get_if<std::string_view>(&cause)) return std::string(*fixed);
  return std::get<core::IoError>(cause).message();
}

std::expected<PreparedOcrModels, OcrModelError> prepare_ocr_models(const std::filesystem::path& model_dir,
                                                                   std::span<const OcrModelRecord> table,
                                                                   const ModelCopyHook& on_chunk,
                                                                   const OcrModelRecord& orientation) {
  struct stat root {};
  if (::stat(model_dir.c_str(), &root) != 0) return std::unexpected(io_failure(model_dir, errno));
  if (!S_ISDIR(root.st_mode)) return std::unexpected(reason(model_dir, kModelRootNotDirectory));

  auto folder = core::create_private_temp_folder(nullptr, "quorvanta-ocr-models-");
  if (!folder) return std::unexpected(OcrModelError{model_dir, folder.error()});
  // From here the folder belongs to `prepared`, so an error return below drops it together with
  // the copies made so far.
  PreparedOcrModels prepared{std::move(*folder), {}};

  std::vector<std::uint8_t> buffer(kCopyChunk);
  // Whether the record's model was there and is now copied.
  const auto copy = [&](const OcrModelRecord& record) -> std::expected<bool, OcrModelError> {
    const std::string name = std::string(record.code) + ".traineddata";
    const std::filesystem::path source = model_dir / name;
    const std::filesystem::path destination = prepared.directory.path() / name;

    struct stat before {};
    // Checked before opening because opening a FIFO for reading can block until a writer appears.
    // A failed stat is passed over here; the open below reports the cause.
    if (::stat(source.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
      return std::unexpected(reason(source, kModelNotRegular));
    }
    const Fd source_fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (source_fd.get() < 0) {
      // Saved at once, since the lstat below may overwrite errno.
      const int open_error = errno;
      if (open_error == ENOENT) {
        struct stat link {};
        // A dangling link also gives ENOENT on open, but lstat finds the link itself, so it is an
        // error and not an absent model.
        if (::lstat(source.c_str(), &link) != 0) return false;  // absent: this model is not offered
      }
      return std::unexpected(io_failure(source, open_error));
    }
    if (auto copied = copy_verified(record, source_fd.get(), source, destination, buffer, on_chunk); !copied) {
      return std::unexpected(copied.error());
    }
    return true;
  };
  for (const OcrModelRecord& record : table) {
    const auto copied = copy(record);
    if (!copied) return std::unexpected(copied.error());
    if (*copied) prepared.languages.emplace(record.code);
  }
  // Pages are read as they lie without it: a model that fails its check
  // leaves recognition as it is and is never read.
  const auto copied = copy(orientation);
  // False for both an absent and a failed model. A failed copy may leave its file in the folder,
  // so go by this flag, not by the file's presence.
  prepared.orientation = copied && *copied;
  return prepared;
}

}  // namespace quorvanta::ocr
