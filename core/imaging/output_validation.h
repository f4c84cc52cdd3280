// Read-back validation of written images.
//
// ImageOutputValidator travels with every staged image: before the file is
// published it is read back in full and must be an image of the expected
// format and dimensions. PNG, JPEG, WebP, TIFF and BMP are decoded under the
// job's decode limits; AVIF, which we do not decode, is checked structurally by
// walking its ISO-BMFF boxes.
//
// Thread-safety: a validator is immutable and may be shared; one validation
// reads one file on the calling thread (a JPEG that restarts at whole rows of
// blocks is decoded by helper threads in groups meanwhile, jpeg_segments.h).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/error/result.h"
#include "core/job/limits.h"
#include "core/imaging/file_growth.h"
#include "core/output/output_validator.h"

namespace quorvanta::core {

// The decode limits of a validation: the job's allocation budget and largest side.
struct ValidationLimits {
  std::uint64_t max_alloc = 0;
  std::uint32_t max_image_side = 0;
};

inline ValidationLimits validation_limits(const IntakeLimits& limits) {
  return {limits.max_decode_alloc_bytes, limits.max_image_side};
}

// The read-back of a JPEG or PNG file that runs while its encoder writes it:
// a thread of its own decodes the file through a second descriptor, reading
// each byte once its write returned, so that it ends soon after the writer.
// Its result stands for the read-back only for the file exactly as the writer
// left it (the same file, size and modification time, never rewritten) and
// under the same limits; otherwise the file is read back again.
class FollowingReadBack {
 public:
  // Starts following the staged file at `path`, open for writing as `fd`;
  // nullptr when it cannot be opened again as the same file.
  static std::shared_ptr<FollowingReadBack> start(const std::filesystem::path& path, int fd,
                                                  std::string format, std::uint32_t width,
                                                  std::uint32_t height, const ValidationLimits& limits);
  ~FollowingReadBack();
  FollowingReadBack(const FollowingReadBack&) = delete;
  FollowingReadBack& operator=(const FollowingReadBack&) = delete;

  // The writer's side: every written extent goes here.
  FileGrowth& growth() { return growth_; }
  // The writer is done with `fd`; `complete` when it finished the file.
  void writer_done(int fd, bool complete);
  // Waits for the read-back; its result when it stands for the file `fd`
  // holds now under `limits`, nullopt when the file must be read again.
  std::optional<Result<void>> outcome(int fd, const ValidationLimits& limits);

 private:
  FollowingReadBack(std::filesystem::path path, int own_fd, std::string format, std::uint32_t width,
                    std::uint32_t height, const ValidationLimits& limits);
  void join();

  std::filesystem::path path_;
  int own_fd_;
  std::string format_;
  std::uint32_t width_;
  std::uint32_t height_;
  ValidationLimits limits_;
  FileGrowth growth_;
  std::mutex join_mutex_;
  std::mutex mutex_;  // the two results below
  std::optional<struct stat> written_;  // the file when the writer was done
  std::optional<Result<void>> result_;
  std::thread reader_;
};

class ImageOutputValidator final : public FileValidator {
 public:
  ImageOutputValidator(std::string format, std::uint32_t width, std::uint32_t height,
                       std::shared_ptr<FollowingReadBack> followed = {})
      : format_(std::move(format)), width_(width), height_(height), followed_(std::move(followed)) {}

  // Reads the open file `fd` back; "avif" is walked, the rest decoded.
  Result<void> validate(int fd, const std::filesystem::path& path,
                        const ValidationLimits& limits) const;
  // The framework's call before publication.
  Result<void> validate(int fd, const std::filesystem::path& path, const IntakeLimits& limits,
                        const ValidationProgress& progress) const override;

  const std::string& format() const { return format_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::string format_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::shared_ptr<FollowingReadBack> followed_;
};

// With `growth`, the read follows a file still being written.
Result<void> validate_output_image(int fd, const std::filesystem::path& path,
                                   std::string_view format, std::uint32_t width,
                                   std::uint32_t height, const ValidationLimits& limits,
                                   const FileGrowth* growth = nullptr);

Result<void> validate_avif_container(int fd, const std::filesystem::path& path,
                                     std::uint32_t width, std::uint32_t height,
                                     const ValidationLimits& limits);

}  // namespace quorvanta::core
