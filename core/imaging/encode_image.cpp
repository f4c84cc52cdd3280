/*
 * Checks an encode request against the job's limits, brings the pixels into a form the format's
 * encoder takes, and sends them through a bounded output into the staged file. Large JPEG and PNG
 * files can be read back by a second party while they grow; that reader learns of new bytes
 * through the output's growth and of the end through a guard object. The order matters: the reader
 * starts before the first byte is written, the buffer is flushed before success is declared, and
 * the validator is attached last.
 */
#include "core/imaging/encode_image.h"

#include "core/imaging/codec_error.h"
#include "core/imaging/encode_admission.h"
#include "core/imaging/output_validation.h"

namespace quorvanta::core {

// The remaining time is turned into a fixed instant here, so the deadline does not move with later
// writes.
BoundedOutput open_bounded_output(int fd, const JobContext& job, const std::filesystem::path& path) {
  const MonotonicInstant deadline = read_clock(job.clock) + job_time_remaining(job);
  return BoundedOutput(path, fd, job.engine_limits.max_output_bytes, job.cancel, deadline, job.clock);
}

namespace {

// Images from this size up are read back while they are written.
constexpr std::uint64_t kFollowedPixels = 1U << 20;

// Tells a following read-back, on every way out of the encode, that the
// writer is done, and whether it finished the file.
struct WriterDone {
  // The reader is borrowed, not owned, and may be null when nothing follows the file.
  WriterDone(FollowingReadBack* reader, int file) : followed(reader), fd(file) {}
  FollowingReadBack* followed;
  int fd;
  bool complete = false;
  WriterDone(const WriterDone&) = delete;
  WriterDone& operator=(const WriterDone&) = delete;
  ~WriterDone() {
    if (followed != nullptr) followed->writer_done(fd, complete);
  }
};

// Names are matched exactly, so "jpeg" ends in the error at the bottom. Only TIFF, PNG and JPEG
// receive `rows`; the other encoders need every row final before they are called.
Result<IccOutcome> encode_by_format(std::string_view format, BufferedOutput& out,
                                    const PixelImage& pixels, const IccProfile& icc,
                                    const EncodeOptions& options, const RowFeed* rows,
                                    const std::optional<AvifEncodeSettings>& avif,
                                    const std::filesystem::path& path) {
  if (format == "webp") return encode_webp(out, pixels, icc, path);
  if (format == "tiff") return encode_tiff(out, pixels, icc, path, rows);
  if (format == "avif") {
    AvifEncoder encoder = QV_TRY(configure_avif_encoder(avif, out, options.quality, path));
    return encode_avif(encoder, pixels, icc, path);
  }
  if (format == "png") return encode_png(out, pixels, icc, path, PngSettings{}, rows);
  if (format == "jpg") return encode_jpeg(out, options.quality, pixels, icc, path, rows);
  if (format == "bmp") return encode_bmp(out, pixels, icc, path);
  if (format == "heic") return encode_heic(out, options.quality, pixels, icc, path);
  return std::unexpected(error_new(ErrorKind::UnsupportedConversion, "encode image", path,
                                   "image codec is unavailable"));
}

}  // namespace

// On failure the staged file may hold a partial image, and its validator is not set.
Result<IccOutcome> encode_image(const PixelImage& image, const IccProfile& icc,
                                std::string_view format, const EncodeOptions& options,
                                StagedFile& staged, JobContext& job) {
  const std::filesystem::path& path = staged.file.path();
  const int fd = staged.file.fd();
  // Applies to every format, including those that ignore quality.
  if (options.quality < 1 || options.quality > 100) {
    return std::unexpected(error_new(ErrorKind::InvalidOptions, "encode image", path,
                                     "JPEG quality must be 1..=100"));
  }
  QV_TRY(check_job_deadline(job));
  QV_TRY(job_report_stage(job, JobStage::Encode));
  const std::uint32_t side = job.intake_limits.max_image_side;
  // Runs before any pixel work, so later steps can rely on non-zero sides within the job's limit.
  if (image.width == 0 || image.height == 0 || image.width > side || image.height > side) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "encode image dimensions", path,
                                     "image dimensions exceed job limits"));
  }
  // An image still being decoded is read row by row where the encoder takes
  // it as it is; everything else waits for the whole image first.
  const RowFeed* rows = options.rows;
  // Conversion and whole-image encoders read all the pixels, so they must not start before the
  // last row is final. Clearing `rows` afterwards makes the encoder treat the image as complete.
  if (rows != nullptr && !encodes_rows_as_decoded(image.layout, format)) {
    if (!rows->wait_rows(image.height)) {
      return std::unexpected(error_new(ErrorKind::EncodeFailed, "encode output", path, std::string(kRowFeedEnded)));
    }
    rows = nullptr;
  }
  const auto avif = QV_TRY(check_image_resources(image, format, job, path));
  // Empty when the image can be used as it is; `pixels` then refers to the caller's image without
  // a copy. `converted` has to stay in scope as long as `pixels` is used.
  const std::optional<PixelImage> converted = prepared_pixels(image, format, options.background);
  const PixelImage& pixels = converted ? *converted : image;

  std::shared_ptr<FollowingReadBack> followed;
  // 1024 x 1024 gives 1,048,576 pixels and is followed; 1000 x 1000 is not. The product is widened
  // first because 65536 x 65536 would wrap to 0 in 32 bits.
  if (options.follow_read_back && (format == "jpg" || format == "png") &&
      std::uint64_t{pixels.width} * pixels.height >= kFollowedPixels) {
    followed = FollowingReadBack::start(path, fd, std::string(format), pixels.width, pixels.height,
                                        validation_limits(job.intake_limits));
  }
  // Declared before `out`, so on return `out` is destroyed first and the reader is told
  // afterwards. Any early return from here on reports an incomplete file.
  WriterDone done{followed.get(), fd};
  BufferedOutput out(kImageIoBufferCapacity, open_bounded_output(fd, job, path));
  // Connected before encoding starts, so the reader hears of growth from the first write on.
  if (followed) out.output().publish_growth(&followed->growth());
  const IccOutcome outcome = QV_TRY(encode_by_format(format, out, pixels, icc, options, rows, avif, path));
  // The last bytes may still sit in the buffer, and a write error for them shows up only here.
  if (auto flushed = out.flush(); !flushed) {
    return std::unexpected(encoded_write_error(flushed.error(), path));
  }
  QV_TRY(job_report_stage(job, JobStage::Encode));
  // Set only after the last step that can return an error, so the reader never takes a failed
  // encode for a finished file.
  done.complete = true;
  // No fsync here: validation syncs every staged file before publication,
  // beside its read-back (write-back started while encoding).
  staged.validator = CustomValidator{std::make_shared<const ImageOutputValidator>(
      std::string(format), pixels.width, pixels.height, std::move(followed))};
  return outcome;
}

}  // namespace quorvanta::core
