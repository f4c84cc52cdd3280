/*
 * Reads a written image back: its signature must match the expected format, its pixels must
 * decode, and the decoded size must be the expected one. This can run on a finished file, or on a
 * second thread while the writer is still at work. In that case the writer reports its end through
 * writer_done, and the validator later asks outcome() for the result. If the file or the limits
 * differ from what that thread worked with, the validator reads the file again from the start.
 */
#include "core/imaging/output_validation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/imaging/bounded_source.h"
#include "core/format/image_sniffer.h"
#include "core/imaging/jpeg_segments.h"
#include "core/imaging/output_decoders.h"

namespace quorvanta::core {

namespace {

Result<void> rewind_file(int fd, const std::filesystem::path& path) {
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(error_from_io("rewind for validation", path, IoError::from_errno(errno), true));
  }
  return {};
}

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

Result<void> check_dimensions(const DecodedDimensions& decoded, std::uint32_t width, std::uint32_t height,
                              const std::filesystem::path& path) {
  if (decoded.width != width || decoded.height != height) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate output dimensions", path,
                                     "unexpected dimensions"));
  }
  return {};
}

// The sniffer's read: the reader starts once this much is written.
constexpr std::uint64_t kSignatureBytes = 12;

}  // namespace

std::shared_ptr<FollowingReadBack> FollowingReadBack::start(const std::filesystem::path& path, int fd,
                                                            std::string format, std::uint32_t width,
                                                            std::uint32_t height, const ValidationLimits& limits) {
  // Opening the path again gives the reader a file offset of its own; a duplicate of the writer's
  // descriptor would share the offset, and each side's seeks would disturb the other. The path may
  // by now name another file, so device and inode are compared below.
  const int own = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (own < 0) return nullptr;
  struct stat theirs {};
  struct stat ours {};
  if (::fstat(fd, &theirs) != 0 || ::fstat(own, &ours) != 0 || theirs.st_dev != ours.st_dev ||
      theirs.st_ino != ours.st_ino) {
    ::close(own);
    return nullptr;
  }
  // The constructor is private, so std::make_shared cannot be used here.
  return std::shared_ptr<FollowingReadBack>(
      new FollowingReadBack(path, own, std::move(format), width, height, limits));
}

FollowingReadBack::FollowingReadBack(std::filesystem::path path, int own_fd, std::string format,
                                     std::uint32_t width, std::uint32_t height, const ValidationLimits& limits)
    : path_(std::move(path)), own_fd_(own_fd), format_(std::move(format)), width_(width), height_(height),
      limits_(limits) {
  // The thread starts in the body, once the members it uses through this are initialised.
  reader_ = std::thread([this] {
    growth_.wait_past(kSignatureBytes - 1);
    // The decode runs without the lock, so writer_done can store its file state meanwhile; only
    // handing over the result takes it.
    Result<void> read = validate_output_image(own_fd_, path_, format_, width_, height_, limits_, &growth_);
    std::lock_guard lock(mutex_);
    result_ = std::move(read);
  });
}

// The order matters: the growth is closed first because the reader may still be waiting for bytes,
// and the descriptor last because the reader uses it until it is joined.
FollowingReadBack::~FollowingReadBack() {
  growth_.close(false);  // a writer that never said it was done writes no more
  join();
  ::close(own_fd_);
}

// Testing and joining happen under one lock, so that two callers cannot both join the thread. This
// lock is not mutex_, which the reader needs to store its result: holding that one here would
// deadlock.
void FollowingReadBack::join() {
  std::lock_guard lock(join_mutex_);
  if (reader_.joinable()) reader_.join();
}

// The file state is stored before the growth is closed, because closing lets the reader finish and
// outcome() then looks for that state. If fstat fails, the file counts as incomplete and will be
// read again.
void FollowingReadBack::writer_done(int fd, bool complete) {
  struct stat now {};
  const bool known = complete && ::fstat(fd, &now) == 0;
  {
    std::lock_guard lock(mutex_);
    if (known) written_ = now;
  }
  growth_.close(known);
}

// Call this after writer_done, or the join may wait for bytes still to be written. The stored
// result is returned whether it is a success or an error, and it is copied, so a later call can
// get it again.
std::optional<Result<void>> FollowingReadBack::outcome(int fd, const ValidationLimits& limits) {
  join();
  std::lock_guard lock(mutex_);
  struct stat now {};
  // The reported extent must also match the size on disk: 4096 bytes reported for a file of 5000
  // means a new read.
  if (!written_ || !growth_.whole() || ::fstat(fd, &now) != 0 || !same_file_state(*written_, now) ||
      growth_.extent() != static_cast<std::uint64_t>(now.st_size) || limits.max_alloc != limits_.max_alloc ||
      limits.max_image_side != limits_.max_image_side) {
    return std::nullopt;
  }
  return result_;
}

Result<void> ImageOutputValidator::validate(int fd, const std::filesystem::path& path,
                                            const ValidationLimits& limits) const {
  if (followed_) {
    if (auto followed = followed_->outcome(fd, limits)) return std::move(*followed);
  }
  // AVIF has to pass the container check first and then goes through the same full decode as the
  // other formats.
  if (format_ == "avif") QV_TRY(validate_avif_container(fd, path, width_, height_, limits));
  return validate_output_image(fd, path, format_, width_, height_, limits);
}

Result<void> ImageOutputValidator::validate(int fd, const std::filesystem::path& path,
                                            const IntakeLimits& limits,
                                            const ValidationProgress& /*progress*/) const {
  return validate(fd, path, validation_limits(limits));
}

Result<void> validate_output_image(int fd, const std::filesystem::path& path,
                                   std::string_view format, std::uint32_t width,
                                   std::uint32_t height, const ValidationLimits& limits,
                                   const FileGrowth* growth) {
  QV_TRY(rewind_file(fd, path));
  auto sniffed = sniff_image_file(fd, path);
  if (!sniffed) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate output signature", path,
                                     error_text(sniffed.error())));
  }
  if (sniffed->as_str() != format) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate output format", path,
                                     "unexpected signature"));
  }
  QV_TRY(rewind_file(fd, path));
  // A JPEG that restarts at whole rows of blocks is decoded in groups side by
  // side; any other, or one that fails so, from top to bottom.
  std::optional<DecodedDimensions> grouped;
  // An empty result only means that this way did not work out; the decode from top to bottom then
  // decides and supplies the error. A result with the wrong dimensions is final.
  if (format == "jpg") grouped = decode_jpeg_segments(fd, growth, limits);
  if (grouped) return check_dimensions(*grouped, width, height, path);
  // The source gets a duplicate to own, so the caller keeps its fd open; both share one file
  // offset.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return std::unexpected(error_from_io("rewind for validation", path, IoError::from_errno(errno), true));
  }
  // Validation runs after the encode, outside its deadline: the source is
  // bounded by the decode limits only.
  BoundedSource bounded(path, platform::UniqueFd(copy), MonotonicInstant::max(), CancelFlag{},
                        std::numeric_limits<std::uint64_t>::max());
  bounded.follow(growth);
  BufferedSource source = new_buffered_source(kImageIoBufferCapacity, std::move(bounded));
  const OutputDecoder decode = validation_codec_for_format(format);
  if (decode == nullptr) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate output", path,
                                     "image codec is unavailable"));
  }
  auto decoded = decode(source, limits, DecodeScope::Full);
  if (!decoded) {
    return std::unexpected(error_from_codec(decoded.error(), ErrorKind::ValidationFailed,
                                            "decode output for validation", path));
  }
  return check_dimensions(*decoded, width, height, path);
}

}  // namespace quorvanta::core
