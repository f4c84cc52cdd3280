/*
 * Stages an encoded image and later proves that the staged file is still that image.
 * write_image_output copies the bytes into a staged file, fills the report and moves the bytes
 * into an ImageOutputCheck, which stays with the file inside an ImageToolOutputValidator. When
 * that validator runs, validate_image_output compares the file with the kept bytes, then decodes
 * them from memory to check the size and, where pixels were kept, each row. The deadline is fixed
 * before writing starts, so validation runs on what is left of the job's time.
 */
#include "engines/imagetools/image_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/format/format_table.h"
#include "core/imaging/bounded_io.h"
#include "core/output/staging.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/location_scan.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

// Writing and comparing both step by this size, so the deadline is polled once per piece. 150000
// bytes go as 65536, 65536 and 18928.
constexpr std::size_t kPiece = 65536;

core::Error process(const std::filesystem::path& path, std::string detail) {
  return imagetools_error_owned(core::ErrorKind::EncodeFailed, kProcessImageTool, path, std::move(detail));
}

// Cancellation is tested first, so a job that is both cancelled and late reports Cancelled. A
// check without a cancel flag is bound by the deadline alone, and reaching the deadline exactly
// already counts as late.
core::Result<void> cancelled_or_late(const ImageOutputCheck& check, const std::filesystem::path& path) {
  if (check.cancel && check.cancel->load() == core::CancelState::Requested) {
    return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "validate image output", path,
                                           "cancellation requested"));
  }
  if (core::read_clock(check.clock) >= check.deadline) {
    return std::unexpected(process(path, "image validation deadline exceeded"));
  }
  return {};
}

core::Result<void> rewind(int fd, const std::filesystem::path& path, std::string_view operation) {
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(core::error_from_io(operation, path, core::IoError::from_errno(errno), true));
  }
  return {};
}

// Reads up to `size` bytes, retrying interrupted reads; fewer only at the end.
core::Result<std::size_t> read_some(int fd, std::uint8_t* into, std::size_t size, const std::filesystem::path& path,
                                    std::string_view operation) {
  // read may return fewer bytes than asked before the end of the file, so the loop goes on until
  // `size` is met or read gives 0. A short count is no error here; the caller decides what it
  // means.
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::error_from_io(operation, path, core::IoError::from_errno(errno), true));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Row `y` of an image as its own one-row image.
core::PixelImage cut_row(const core::PixelImage& image, std::uint32_t y) {
  core::PixelImage row;
  row.layout = image.layout;
  row.width = image.width;
  row.height = 1;
  std::visit(
      [&](const auto& samples) {
        using V = std::decay_t<decltype(samples)>;
        // The length over the height is one row's share: a 4x3 RGB image has 36 samples, 12 a row,
        // and row 1 takes samples 12 to 23. The height must not be zero and `y` must be below it.
        const std::size_t per_row = samples.size() / image.height;
        row.samples = V(samples.begin() + static_cast<std::ptrdiff_t>(per_row * y),
                        samples.begin() + static_cast<std::ptrdiff_t>(per_row * (y + 1)));
      },
      image.samples);
  return row;
}

// Rows of the same layout and sample type are compared in place, without a copy. Otherwise both
// are cut out and brought to Rgba16, so that a decoder's choice of another layout is not in itself
// a difference. Both heights must be non-zero.
bool rows_equal(const core::PixelImage& a, const core::PixelImage& b, std::uint32_t y) {
  if (a.layout == b.layout && a.samples.index() == b.samples.index()) {
    return std::visit(
        [&](const auto& left) {
          using V = std::decay_t<decltype(left)>;
          const V& right = std::get<V>(b.samples);
          const std::size_t l = left.size() / a.height;
          const std::size_t r = right.size() / b.height;
          // std::equal gets no end for the right-hand range, so the row lengths must be proven
          // equal first, or it could read past the end of `right`.
          return l == r && std::equal(left.begin() + static_cast<std::ptrdiff_t>(l * y),
                                      left.begin() + static_cast<std::ptrdiff_t>(l * (y + 1)),
                                      right.begin() + static_cast<std::ptrdiff_t>(r * y));
        },
        a.samples);
  }
  const core::PixelImage left = core::convert_layout(cut_row(a, y), core::PixelLayout::Rgba16);
  const core::PixelImage right = core::convert_layout(cut_row(b, y), core::PixelLayout::Rgba16);
  return left == right;
}

}  // namespace

core::Result<void> validate_image_output(const ImageOutputCheck& check, int fd, const std::filesystem::path& path,
                                         const core::IntakeLimits& limits) {
  QV_TRY(cancelled_or_late(check, path));
  QV_TRY(rewind(fd, path, "rewind image output"));
  std::vector<std::uint8_t> piece(kPiece);
  for (std::size_t at = 0; at < check.encoded.size(); at += kPiece) {
    QV_TRY(cancelled_or_late(check, path));
    const std::size_t size = std::min(kPiece, check.encoded.size() - at);
    const std::size_t got = QV_TRY(read_some(fd, piece.data(), size, path, "validate image bytes"));
    // A file that has become too short ends as an I/O error, while changed bytes or extra length
    // end as EncodeFailed.
    if (got < size) {
      return std::unexpected(core::error_from_io("validate image bytes", path,
                                                 core::IoError(core::IoErrorKind::UnexpectedEof,
                                                               "failed to fill whole buffer"),
                                                 true));
    }
    // Only the first `size` bytes count: on a shorter last piece the rest of the buffer still
    // holds the piece before.
    if (std::memcmp(piece.data(), check.encoded.data() + at, size) != 0) {
      return std::unexpected(process(path, "encoded image changed before publication"));
    }
  }
  // The loop has compared just `encoded.size()` bytes, so appended data would pass it. One more
  // read must find the end of the file.
  std::uint8_t extra = 0;
  if (QV_TRY(read_some(fd, &extra, 1, path, "validate image length")) != 0) {
    return std::unexpected(process(path, "encoded image length changed"));
  }
  // This looks at the bytes in memory, which speaks for the file only because the comparison above
  // has passed.
  if (check.verify_clean) QV_TRY(verify_clean_for_sharing(check.encoded, path));
  QV_TRY(rewind(fd, path, "rewind image validation"));
  // The file was just proven equal to `encoded`, so the re-decode reads the
  // same bytes from memory.
  const std::string_view format = QV_TRY(codec_format_for_output(check.format, path));
  // Set by the header callback, so that the error text can tell a failure before the callback was
  // reached from one after it.
  bool opened = false;
  const core::HeaderCheck header = [&opened](const core::DecodeHeader&) -> core::Result<void> {
    opened = true;
    return {};
  };
  core::IntakeLimits decode_limits = limits;
  // An animated WebP (metadata editing keeps its frames) is read by its first frame.
  auto decoded = format == "webp" && core::webp_declares_animation(check.encoded)
                     ? core::decode_webp_first_frame(check.encoded, decode_limits, path, header)
                     : core::decode_image_bytes(check.encoded, format, decode_limits, path, 0, header);
  if (!decoded) {
    const std::string_view stage = opened ? "decode output" : "decode image validation";
    return std::unexpected(process(path, fmt::format("{}: {}", stage, decoded.error().detail)));
  }
  // Orientation comes before the size test because a quarter turn swaps the sides: 40x30 stored
  // pixels become 30x40.
  core::PixelImage pixels = core::apply_orientation(std::move(decoded->pixels), decoded->orientation);
  if (pixels.width != check.width || pixels.height != check.height) {
    return std::unexpected(process(path, "output dimensions changed"));
  }
  // Without kept pixels the check ends at the dimensions. The height test keeps rows_equal from
  // dividing by zero.
  if (check.expected_pixels && check.height != 0) {
    const core::PixelImage& expected = *check.expected_pixels;
    if (expected.width != pixels.width || expected.height != pixels.height) {
      return std::unexpected(process(path, "lossless output pixels changed"));
    }
    for (std::uint32_t y = 0; y < check.height; ++y) {
      QV_TRY(cancelled_or_late(check, path));
      if (!rows_equal(expected, pixels, y)) return std::unexpected(process(path, "lossless output pixels changed"));
    }
  }
  // Decoding is not polled from here, so the time and the cancel flag are tested once more before
  // success is given.
  QV_TRY(cancelled_or_late(check, path));
  return {};
}

core::Result<void> ImageToolOutputValidator::validate(int fd, const std::filesystem::path& path,
                                                      const core::IntakeLimits& limits,
                                                      const core::ValidationProgress& /*progress*/) const {
  return validate_image_output(check_, fd, path, limits);
}

core::Result<core::StagedFileOutput> write_image_output(const core::IntakeRecord& input,
                                                        ImageOutputDescription description,
                                                        std::vector<std::uint8_t> encoded, bool lossless,
                                                        bool verify_clean, core::JobContext& job) {
  // Tested before staging, so an oversized result creates no file. A size of exactly the limit is
  // accepted.
  if (encoded.size() > job.engine_limits.max_output_bytes) {
    return std::unexpected(process(input.path, "encoded image exceeds output limit"));
  }
  // The remaining time becomes a fixed instant, because the validator runs later and has no access
  // to the job.
  const core::MonotonicInstant deadline = core::read_clock(job.clock) + core::job_time_remaining(job);
  core::StagedFile staged = QV_TRY(core::stage_output_file(job, description.format));
  const int fd = staged.file.fd();
  for (std::size_t at = 0; at < encoded.size(); at += kPiece) {
    QV_TRY(core::check_job_deadline(job));
    QV_TRY(core::job_report_stage(job, core::JobStage::Encode));
    const std::size_t end = std::min(encoded.size(), at + kPiece);
    std::size_t done = at;
    // write may take only part of a piece, so `done` advances by what was taken. A result of 0 is
    // made an error, since the loop would otherwise never end.
    while (done < end) {
      const ssize_t n = ::write(fd, encoded.data() + done, end - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        return std::unexpected(
            core::error_from_io("write image output", input.path, core::IoError::from_errno(errno), true));
      }
      if (n == 0) {
        return std::unexpected(core::error_from_io(
            "write image output", input.path, core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer"),
            true));
      }
      done += static_cast<std::size_t>(n);
    }
  }
  core::ConversionReport report;
  // A FormatId only views its text: the table's row outlives the description.
  if (const core::FormatRecord* record = core::format_record(core::FormatId(description.format))) {
    report.format = record->format_id();
  }
  report.ignored_pages = description.ignored_pages;
  report.orientation_applied = description.oriented;
  report.width = description.pixels.width;
  report.height = description.pixels.height;
  // The description does not tell whether transparency was lost. run_image_tool overwrites this
  // field and `icc` with what it knows from encoding.
  report.alpha_flattened = false;
  report.extension_mismatch = input.extension_mismatch;
  report.icc = description.icc ? core::IccStatus::Preserved : core::IccStatus::None;

  ImageOutputCheck check;
  check.encoded = std::move(encoded);
  // The pixels may be moved away only now that the report has their width and height, which is why
  // the check takes its size from the report.
  if (lossless) check.expected_pixels = std::move(description.pixels);
  check.deadline = deadline;
  check.clock = job.clock;
  check.cancel = job.cancel;
  check.format = description.format;
  check.width = report.width;
  check.height = report.height;
  check.verify_clean = verify_clean;
  staged.validator = core::CustomValidator{std::make_shared<const ImageToolOutputValidator>(std::move(check))};
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

}  // namespace quorvanta::engines::imagetools
