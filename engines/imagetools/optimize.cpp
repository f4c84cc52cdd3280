/*
 * Recompresses a PNG losslessly and proves that the pixels stayed the same before the result is
 * staged. run_optimize_png reads the source and calls png_optimize_run, which lists the chunks,
 * decodes, optimizes, puts the source's colour chunks back, and then decodes its own output and
 * compares it with the source. The pixels from that second decode travel with the bytes into
 * OptimizedPngValidator, which later compares them with what the staged file holds. Chunk lists
 * are views into their buffer, so the buffer has to outlive them.
 */
#include "engines/imagetools/optimize.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/imaging/bounded_io.h"
#include "core/imaging/source_decoders.h"
#include "core/imaging/source_image.h"
#include "core/output/staging.h"
#include "engines/imagetools/budget.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/params.h"
#include "engines/imagetools/png_optimizer.h"

namespace quorvanta::engines::imagetools {

namespace {

constexpr std::string_view kMalformed = "Malformed PNG chunks; refusing optimization.";
constexpr std::string_view kChanged = "Internal error: optimized PNG pixels changed.";
// Output is written in pieces of this size so that the deadline is checked between them.
constexpr std::size_t kPiece = 65536;
constexpr auto kOptimizerCap = std::chrono::seconds(30);

core::Error process(const std::filesystem::path& path, std::string detail) {
  return imagetools_error_owned(core::ErrorKind::EncodeFailed, kProcessImageTool, path, std::move(detail));
}

core::Error pixels_changed(const std::filesystem::path& path) {
  return core::error_new(core::ErrorKind::ValidationFailed, "verify optimized PNG pixels", path, std::string(kChanged));
}

// Reads bytes 4 to 7 without a check; png_chunk_list yields chunks of at least 12 bytes.
std::string_view type_of(std::span<const std::uint8_t> chunk) {
  return {reinterpret_cast<const char*>(chunk.data() + 4), 4};
}

bool is_colour_chunk(std::string_view type) {
  return type == "iCCP" || type == "sRGB" || type == "gAMA" || type == "cHRM";
}
bool is_removable(std::string_view type) {
  return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "eXIf" || type == "tIME";
}

// Rows [first, first + count) of an image as an image of their own.
core::PixelImage row_block(const core::PixelImage& image, std::uint32_t first, std::uint32_t count) {
  core::PixelImage block{image.layout, image.width, count, {}};
  const std::size_t per_row = std::size_t{image.width} * core::layout_channels(image.layout);
  std::visit(
      [&](const auto& samples) {
        using V = std::decay_t<decltype(samples)>;
        const auto from = samples.begin() + static_cast<std::ptrdiff_t>(per_row * first);
        block.samples = V(from, from + static_cast<std::ptrdiff_t>(per_row * count));
      },
      image.samples);
  return block;
}

// Compares row y of two images, asked in order, through 16-bit RGBA. Rows
// of one layout that hold the same samples convert alike, so they are equal
// without converting; other rows are converted a block of rows at a time
// (convert_layout's own conversion, without a buffer per row) and compared
// pixel by pixel.
class RowComparer {
 public:
  // Both images are held by reference and must outlive the comparer. They must also have equal
  // dimensions, which both users check first, because rows of b are located with the width of a.
  RowComparer(const core::PixelImage& a, const core::PixelImage& b, bool clean_transparent)
      : a_(a), b_(b), clean_transparent_(clean_transparent),
        same_bytes_(a.layout == b.layout && core::layout_sample_bytes(a.layout) <= 2) {}
  bool equal(std::uint32_t y) {
    if (same_bytes_ && same_samples(y)) return true;
    // count_ starts at 0, so the first row that needs converting always loads a block. Asking for
    // rows out of order gives the same answers but converts blocks again.
    if (y < first_ || y >= first_ + count_) {
      first_ = y;
      // A 16-bit RGBA pixel takes 8 bytes: at width 1000 a block holds 131 rows, and a row larger
      // than the block size still gets a block of one.
      const std::size_t rows = std::max<std::size_t>(1, kBlockBytes / (std::size_t{a_.width} * 8));
      count_ = static_cast<std::uint32_t>(std::min<std::size_t>(rows, a_.height - y));
      left_ = core::convert_layout(row_block(a_, y, count_), core::PixelLayout::Rgba16);
      right_ = core::convert_layout(row_block(b_, y, count_), core::PixelLayout::Rgba16);
    }
    const std::size_t per_row = std::size_t{a_.width} * 4;
    const std::uint16_t* l = left_.words().data() + per_row * (y - first_);
    const std::uint16_t* r = right_.words().data() + per_row * (y - first_);
    for (std::size_t i = 0; i < per_row; i += 4) {
      if (std::equal(l + i, l + i + 4, r + i)) continue;
      // With clean_transparent the optimizer may change colours nobody can see, so two fully
      // transparent pixels count as equal. A change of alpha itself still fails.
      if (clean_transparent_ && l[i + 3] == 0 && r[i + 3] == 0) continue;
      return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 20;  // of 16-bit RGBA, for each image
  bool same_samples(std::uint32_t y) const {
    const std::size_t row = std::size_t{a_.width} * core::layout_channels(a_.layout);
    if (core::layout_sample_bytes(a_.layout) == 1) {
      return std::memcmp(a_.bytes().data() + row * y, b_.bytes().data() + row * y, row) == 0;
    }
    return std::memcmp(a_.words().data() + row * y, b_.words().data() + row * y, row * 2) == 0;
  }
  const core::PixelImage& a_;
  const core::PixelImage& b_;
  bool clean_transparent_;
  bool same_bytes_;
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
  core::PixelImage left_;
  core::PixelImage right_;
};

// Units are decimal: 999 gives "999 B", 1000 gives "1.00 kB" and 1234567 gives "1.23 MB".
std::string size_text(std::uint64_t n) {
  if (n < 1000) return fmt::format("{} B", n);
  if (n < 1000000) return fmt::format("{:.2f} kB", static_cast<double>(n) / 1000.0);
  return fmt::format("{:.2f} MB", static_cast<double>(n) / 1000000.0);
}

}  // namespace

// Cuts the file into whole chunks, each with length, type and CRC. The CRC is not compared and
// IEND is not required; a bare signature gives an empty list.
core::Result<PngChunkList> png_chunk_list(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() <= 7 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    return std::unexpected(process(path, std::string(kMalformed)));
  }
  PngChunkList list;
  std::size_t at = 8;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4) return std::unexpected(process(path, std::string(kMalformed)));
    const std::uint64_t length = (std::uint64_t{bytes[at]} << 24) | (std::uint64_t{bytes[at + 1]} << 16) |
                                 (std::uint64_t{bytes[at + 2]} << 8) | bytes[at + 3];
    // The 64-bit length cannot wrap when 12 is added, so even the largest 32-bit value is compared
    // correctly with what is left.
    if (length + 12 > bytes.size() - at) return std::unexpected(process(path, std::string(kMalformed)));
    list.push_back(bytes.subspan(at, static_cast<std::size_t>(length + 12)));
    at += static_cast<std::size_t>(length + 12);
  }
  return list;
}

core::Result<core::PixelImage> decode_optimized_png(std::span<const std::uint8_t> bytes, std::uint64_t max_alloc,
                                                    std::uint32_t max_side, const std::filesystem::path& path) {
  core::IntakeLimits limits;
  limits.max_decode_alloc_bytes = max_alloc;
  limits.max_image_side = max_side;
  auto decoded = core::decode_image_bytes(bytes, "png", limits, path);
  // The decoder's error is wrapped as an encoding failure, because these bytes are the tool's own
  // output and not the user's input.
  if (!decoded) return std::unexpected(process(path, fmt::format("decode optimized PNG: {}", decoded.error().detail)));
  return std::move(decoded->pixels);
}

core::Result<void> compare_optimized_pixels(const core::PixelImage& source, const core::PixelImage& output,
                                            bool clean_transparent, const std::filesystem::path& path,
                                            const core::JobContext& job) {
  if (source.width != output.width || source.height != output.height) return std::unexpected(pixels_changed(path));
  RowComparer rows(source, output, clean_transparent);
  for (std::uint32_t y = 0; y < source.height; ++y) {
    QV_TRY(core::check_job_deadline(job));
    if (!rows.equal(y)) return std::unexpected(pixels_changed(path));
  }
  return core::check_job_deadline(job);
}

PngOptimizerSettings png_optimizer_settings(std::string_view effort, std::uint64_t pixels, bool clean_transparent,
                                            bool colour_chunks, std::uint64_t threads) {
  PngOptimizerSettings settings;
  // Any effort other than "fast" or "max" gets the middle preset.
  settings.preset = effort == "fast" ? 2 : effort == "max" ? 6 : 4;
  settings.clean_transparent = clean_transparent;
  // Grey would change how a described colour space reads the samples.
  settings.allow_grey = !colour_chunks;
  // 1600 x 1200 is 1920000 pixels and qualifies; 2000 x 1500 is 3000000 and does not.
  settings.exhaustive = effort == "max" && pixels <= 2000000;
  settings.threads = threads;
  return settings;
}

core::Result<PngOptimizeResult> png_optimize_run(std::span<const std::uint8_t> source, const core::IntakeRecord& input,
                                                 core::JobContext& job, std::string_view effort,
                                                 bool clean_transparent, bool remove_metadata,
                                                 std::uint64_t bytes_in_use) {
  const std::filesystem::path& path = input.path;
  const PngChunkList chunks = QV_TRY(png_chunk_list(source, path));
  // The optimizer is given one decoded image, so an animation is refused here, before any
  // decoding.
  if (std::any_of(chunks.begin(), chunks.end(), [](auto c) { return type_of(c) == "acTL"; })) {
    return std::unexpected(core::error_new(core::ErrorKind::UnsupportedInput, "optimize PNG", path,
                                           "Animated PNG isn't supported yet."));
  }
  QV_TRY(prescan_icc_profile(source, input, job));
  PngOptimizePlan plan;
  const std::uint64_t budget = std::min(job.intake_limits.max_decode_alloc_bytes, kWorkingSetCeiling);
  // The planner's error is kept aside because the decoder hands back its own error when the check
  // fails. Without the copy, the planner's kind would be lost in the wrapping below.
  std::optional<core::Error> plan_failure;
  const core::HeaderCheck check = [&](const core::DecodeHeader& header) -> core::Result<void> {
    auto planned = png_optimize_plan(ImageSpec{header.width, header.height, header.layout}, source.size(), effort,
                                     budget, bytes_in_use, path);
    if (!planned) {
      plan_failure = planned.error();
      return std::unexpected(std::move(planned).error());
    }
    plan = *planned;
    return {};
  };
  auto decoded = core::decode_image_bytes(source, "png", job.intake_limits, path, 0, check);
  if (!decoded) {
    if (plan_failure) return std::unexpected(*plan_failure);
    core::Error error = std::move(decoded).error();
    // A cancellation keeps its kind so that the job is not reported as a failed encode.
    if (error.kind == core::ErrorKind::Cancelled) return std::unexpected(std::move(error));
    return std::unexpected(process(path, error.detail));
  }
  // A reference into decoded, which has to stay alive until the final comparison.
  const core::PixelImage& pixels = decoded->pixels;

  const bool colour_chunks =
      std::any_of(chunks.begin(), chunks.end(), [](auto c) { return is_colour_chunk(type_of(c)); });
  PngOptimizerSettings settings = png_optimizer_settings(effort, std::uint64_t{pixels.width} * pixels.height,
                                                         clean_transparent, colour_chunks, plan.threads);
  settings.clock = job.clock;
  settings.cancel = job.cancel;
  const core::MonotonicInstant now = core::read_clock(job.clock);
  // The optimizer gets the shorter of the two times: with 12 seconds left it stops after 12, with
  // five minutes left after 30.
  settings.deadline = now + std::min<std::chrono::nanoseconds>(core::job_time_remaining(job), kOptimizerCap);
  QV_TRY(core::job_report_stage(job, core::JobStage::Encode));
  auto optimized = optimize_png_pixels(pixels, chunks, settings);
  if (!optimized) {
    core::Error error = std::move(optimized).error();
    if (error.kind == core::ErrorKind::Cancelled) return std::unexpected(error_replace_path(std::move(error), path));
    const bool pool = error.detail.starts_with("create PNG optimizer pool");
    return std::unexpected(process(path, pool ? error.detail : fmt::format("optimize PNG: {}", error.detail)));
  }
  QV_TRY(core::job_report_stage(job, core::JobStage::Encode));

  // The source's colour chunks go back right after IHDR, in source order.
  const PngChunkList out_chunks = QV_TRY(png_chunk_list(optimized->bytes, path));
  std::vector<std::uint8_t> rebuilt(optimized->bytes.begin(), optimized->bytes.begin() + 8);
  for (const auto& chunk : out_chunks) {
    QV_TRY(core::job_report_stage(job, core::JobStage::Encode));
    const std::string_view type = type_of(chunk);
    // The optimizer's own colour chunks are skipped because the source's are inserted after IHDR;
    // keeping both would leave duplicates.
    if (is_colour_chunk(type) || (remove_metadata && is_removable(type))) continue;
    rebuilt.insert(rebuilt.end(), chunk.begin(), chunk.end());
    if (type == "IHDR") {
      for (const auto& colour : chunks) {
        if (is_colour_chunk(type_of(colour))) rebuilt.insert(rebuilt.end(), colour.begin(), colour.end());
      }
    }
  }
  // When metadata may stay, a larger result is replaced by the source itself. With removal asked
  // for that would bring the metadata back, so the larger result stands and the caller judges its
  // size.
  if (!remove_metadata && rebuilt.size() > source.size()) rebuilt.assign(source.begin(), source.end());
  // The decode runs on the rebuilt bytes and not on the optimizer's output, so the comparison also
  // covers the chunk changes made above.
  core::PixelImage back = QV_TRY(
      decode_optimized_png(rebuilt, job.intake_limits.max_decode_alloc_bytes, job.intake_limits.max_image_side, path));
  QV_TRY(compare_optimized_pixels(pixels, back, clean_transparent, path, job));
  return PngOptimizeResult{std::move(rebuilt), std::move(back)};
}

// Metadata and hidden colours are left alone here, so the fallback to the source applies and the
// returned bytes are never longer than it.
core::Result<std::vector<std::uint8_t>> png_optimize_balanced(std::span<const std::uint8_t> source,
                                                              const core::IntakeRecord& input, core::JobContext& job,
                                                              std::uint64_t bytes_in_use) {
  PngOptimizeResult result = QV_TRY(png_optimize_run(source, input, job, "balanced", false, false, bytes_in_use));
  return std::move(result.bytes);
}

core::Result<void> OptimizedPngValidator::validate(int fd, const std::filesystem::path& path,
                                                   const core::IntakeLimits& limits,
                                                   const core::ValidationProgress& /*progress*/) const {
  const auto cancelled_or_late = [&]() -> core::Result<void> {
    // The cancel flag may be null. It is tested before the clock, so a job that is both cancelled
    // and late reports the cancellation.
    if (cancel_ && cancel_->load() == core::CancelState::Requested) {
      return std::unexpected(
          core::error_new(core::ErrorKind::Cancelled, "validate optimized PNG", path, "cancellation requested"));
    }
    if (core::read_clock(clock_) >= deadline_) {
      return std::unexpected(
          core::error_new(core::ErrorKind::LimitsExceeded, "validate optimized PNG", path, "job time limit exceeded"));
    }
    return {};
  };
  QV_TRY(cancelled_or_late());
  // Reading starts at the current file position, which is the end after writing, so the descriptor
  // is rewound first.
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(core::error_from_io("rewind optimized PNG", path, core::IoError::from_errno(errno), true));
  }
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> buffer(8192);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected(process(path, fmt::format("decode optimized PNG: {}", core::IoError::from_errno(errno).message())));
    }
    if (n == 0) break;
    // Checked before the append, so the buffer never holds more than the limit.
    if (bytes.size() + static_cast<std::size_t>(n) > limits.max_decode_alloc_bytes) {
      return std::unexpected(process(path, "decode optimized PNG: file exceeds allocation limit"));
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
  }
  const core::PixelImage decoded =
      QV_TRY(decode_optimized_png(bytes, limits.max_decode_alloc_bytes, limits.max_image_side, path));
  if (decoded.width != pixels_.width || decoded.height != pixels_.height) return std::unexpected(pixels_changed(path));
  // Hidden colours are not excused here: pixels_ was decoded from these very bytes, so even fully
  // transparent pixels have to match.
  RowComparer rows(pixels_, decoded, false);
  for (std::uint32_t y = 0; y < decoded.height; ++y) {
    QV_TRY(cancelled_or_late());
    if (!rows.equal(y)) return std::unexpected(pixels_changed(path));
  }
  return cancelled_or_late();
}

// old_size must not be zero; the caller ensures this by requiring the new size to be smaller. From
// 1000000 to 750000 the note says "1.00 MB → 750.00 kB" and 25% smaller.
std::string optimize_png_note(std::uint64_t old_size, std::uint64_t new_size) {
  const double percent = (1.0 - static_cast<double>(new_size) / static_cast<double>(old_size)) * 100.0;
  return fmt::format("{} → {} · {:.0f}% smaller · pixels unchanged", size_text(old_size), size_text(new_size), percent);
}

core::Result<core::EngineOutput> run_optimize_png(const core::PlannedJob& plan, core::JobContext& job) {
  const core::IntakeRecord& input = plan.inputs.front();
  const std::vector<std::uint8_t> source = QV_TRY(imagetools_read_source(input, job));
  const bool clean_transparent = imagetools_param_bool(plan.params, "clean_transparent");
  const std::string effort = imagetools_param_str(plan.params, "effort");
  const bool remove = imagetools_param_str(plan.params, "metadata") == "remove";
  PngOptimizeResult result;
  if (effort == "max") {
    PngOptimizeResult first = QV_TRY(png_optimize_run(source, input, job, "balanced", clean_transparent, remove, 0));
    // The first result stays in memory during the second run, so its bytes and pixels are counted
    // against that run's budget. sat_add is used for the sum.
    const std::uint64_t in_use = sat_add(first.bytes.size(), core::image_decoded_bytes(first.pixels));
    PngOptimizeResult second = QV_TRY(png_optimize_run(source, input, job, "max", clean_transparent, remove, in_use));
    // On equal sizes the balanced result is kept.
    result = second.bytes.size() < first.bytes.size() ? std::move(second) : std::move(first);
  } else {
    result = QV_TRY(png_optimize_run(source, input, job, effort, clean_transparent, remove, 0));
  }
  const std::uint64_t p = source.size();
  const std::uint64_t q = result.bytes.size();
  // This also catches the fallback in png_optimize_run, where the result is the source itself and
  // the sizes are equal.
  if (q >= p) return std::unexpected(process(input.path, "This PNG is already optimized."));
  if (q > job.engine_limits.max_output_bytes) return std::unexpected(process(input.path, "encoded image exceeds output limit"));
  core::add_report_note(job, core::ReportNoteCode::Other, optimize_png_note(p, q));
  const PngChunkList chunks = QV_TRY(png_chunk_list(result.bytes, input.path));
  const bool has_icc = std::any_of(chunks.begin(), chunks.end(), [](auto c) { return type_of(c) == "iCCP"; });

  core::StagedFile staged = QV_TRY(core::stage_output_file(job, "png"));
  const int fd = staged.file.fd();
  for (std::size_t at = 0; at < result.bytes.size(); at += kPiece) {
    QV_TRY(core::check_job_deadline(job));
    core::job_report_fraction(job, core::JobStage::Encode, 0.5F);
    const std::size_t end = std::min(result.bytes.size(), at + kPiece);
    // write may accept only part of a piece, so the loop goes on from done. A return of 0 is
    // treated as an error, since repeating it might never end.
    for (std::size_t done = at; done < end;) {
      const ssize_t n = ::write(fd, result.bytes.data() + done, end - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const core::IoError io = n < 0 ? core::IoError::from_errno(errno)
                                       : core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer");
        return std::unexpected(core::error_from_io("write optimized PNG", input.path, io, true));
      }
      done += static_cast<std::size_t>(n);
    }
  }
  core::ConversionReport report;
  report.format = core::FormatId("png");
  report.width = result.pixels.width;
  report.height = result.pixels.height;
  report.extension_mismatch = input.extension_mismatch;
  report.icc = has_icc ? core::IccStatus::Preserved : core::IccStatus::None;
  // The validator gets no job context, so the time left is turned into a fixed point on the clock,
  // together with the clock and the cancel flag.
  const core::MonotonicInstant deadline = core::read_clock(job.clock) + core::job_time_remaining(job);
  staged.validator = core::CustomValidator{
      std::make_shared<const OptimizedPngValidator>(std::move(result.pixels), deadline, job.clock, job.cancel)};
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

}  // namespace quorvanta::engines::imagetools
