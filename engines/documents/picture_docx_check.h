// The re-read of a picture document before it is published: exactly the
// seven parts, each within its byte bounds, every XML part UTF-8 and well
// formed with only internal relationships into the package, the picture
// named by the body and by the document's relationships, and the picture
// decoding to the recorded size within half the allocation limit.
//
// The check owns what it captured and may run on any one thread; the
// cancellation flag, shared with the job, is only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/error/result.h"
#include "core/imaging/output_validation.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "core/job/limits.h"
#include "core/output/output_validator.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {

struct PictureDocxCheck {
  std::string extension;  // "jpeg" or "png"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t output_limit = 0;
  core::IntakeLimits limits;
  core::CancelFlag cancel;  // may be null
  core::MonotonicInstant deadline;
  core::MonotonicClock clock;  // empty: the steady clock
  // The re-encoded picture's own file and the read-back that decoded it while
  // it was written (both or neither): that decode stands for the picture
  // part's when it still stands for the file and the part holds exactly the
  // file's bytes.
  std::shared_ptr<core::FollowingReadBack> followed;
  std::shared_ptr<const platform::UniqueFd> followed_file;
  // Told the picture bytes read so far before each piece is read (tests).
  std::function<void(std::uint64_t)> on_picture_piece;
};

// Cancelled "DOCX validation cancelled", then LimitsExceeded "DOCX
// validation deadline exceeded" once the clock reaches the deadline.
core::Result<void> picture_check_checkpoint(const PictureDocxCheck& check, const std::filesystem::path& path);

core::Result<void> check_picture_docx(const PictureDocxCheck& check, int fd, const std::filesystem::path& path);

class PictureDocxValidator final : public core::FileValidator {
 public:
  explicit PictureDocxValidator(PictureDocxCheck check) : check_(std::move(check)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override;

 private:
  PictureDocxCheck check_;
};

}  // namespace quorvanta::engines::documents
