/*
 * Reads the codes of one planned image and hands their text to the job's output, a note and the
 * clipboard. The picture is decoded, held to the working-set and intake limits, brought down to
 * the analysis frame as RGBA and passed to the reader. The file on disk is then compared with its
 * intake record, so nothing is published from a source that has since changed. A clipboard failure
 * ends as a second note and leaves the job successful. The test hook and the clipboard override
 * are process-wide and share one mutex.
 */
#include "engines/imagetools/decode_qr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/imaging/preview.h"
#include "engines/imagetools/budget.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/params.h"
#include "engines/vision/code_reader.h"
#include "platform/clipboard/clipboard_service.h"
#include "platform/launch/stub_backends.h"

namespace quorvanta::engines::imagetools {

namespace {

constexpr std::uint64_t kFramePixels = 12192768;  // 4032 x 3024

// frame_hook() and clipboard_override() below hand out bare references and take no lock
// themselves, so a caller must hold this mutex for as long as it uses them.
std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(const core::PixelImage&)>& frame_hook() {
  static std::function<void(const core::PixelImage&)> hook;
  return hook;
}
std::optional<ClipboardTextService>& clipboard_override() {
  static std::optional<ClipboardTextService> service;
  return service;
}

// Returns a copy made under the lock; the service's start and request then run with the mutex
// free.
ClipboardTextService clipboard_service() {
  {
    const std::lock_guard lock(hook_mutex());
    if (clipboard_override()) return *clipboard_override();
  }
  return system_clipboard_text_service();
}

core::Error limits_error(const std::filesystem::path& path, std::string_view limit) {
  const platform::BackgroundRemovalError error{platform::BackgroundRemovalError::Kind::JobLimitsExceeded,
                                               std::string(limit)};
  return imagetools_error_owned(core::ErrorKind::EncodeFailed, kProcessImageTool, path,
                                platform::background_removal_error_text(error));
}

}  // namespace

// The product is taken in 64 bits so that two large sides cannot wrap. Rounding down keeps an
// ordinary image within the limit: 10000 x 5000 gives a scale of about 0.49382 and a frame of 4938
// x 2469, or 12,191,922 pixels. The minimum of 1 keeps a very short side from vanishing.
QrFrame qr_analysis_frame(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels <= kFramePixels) return {width, height};
  const double scale = std::sqrt(static_cast<double>(kFramePixels) / static_cast<double>(pixels));
  const auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::floor(static_cast<double>(v) * scale)));
  };
  return {side(width), side(height)};
}

void set_qr_frame_hook_for_tests(std::function<void(const core::PixelImage&)> hook) {
  const std::lock_guard lock(hook_mutex());
  frame_hook() = std::move(hook);
}

void set_qr_clipboard_for_tests(std::optional<ClipboardTextService> service) {
  const std::lock_guard lock(hook_mutex());
  clipboard_override() = std::move(service);
}

core::Result<core::EngineOutput> run_decode_qr(const core::PlannedJob& job, core::JobContext& context) {
  // Has to precede front(), which is undefined on an empty list. With no source to name, the error
  // carries the destination.
  if (job.inputs.empty()) return std::unexpected(imagetools_param_error(job.destination, "input", "missing image"));
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  core::SourceImage source;
  std::uint64_t icc_length = 0;
  {
    // The inner scope frees the encoded bytes once the pixels exist, so they are not held through
    // resizing and reading.
    const std::vector<std::uint8_t> bytes = QV_TRY(imagetools_read_source(input, context));
    source = QV_TRY(sniff_and_decode_image(bytes, input, context, false));
  }
  if (source.icc) icc_length = source.icc->size();
  const std::string_view format = input.format ? input.format->as_str() : std::string_view();
  const std::uint64_t need = qr_working_set(image_spec_of(source.pixels), format, input.size, icc_length);
  if (need > kWorkingSetCeiling) {
    return std::unexpected(imagetools_error_owned(
        core::ErrorKind::LimitsExceeded, kAllocateImageTool, path,
        fmt::format("image tool working set needs {} bytes; limit {} bytes", need, kWorkingSetCeiling)));
  }
  const QrFrame frame = qr_analysis_frame(source.pixels.width, source.pixels.height);
  // A long, thin image can meet the pixel count and still have one side over the intake limit,
  // hence the test of each side.
  if (frame.width > context.intake_limits.max_image_side || frame.height > context.intake_limits.max_image_side) {
    return std::unexpected(limits_error(path, "image dimensions"));
  }
  // A full 4032 x 3024 frame counts as 780,337,152 bytes here, so a decode limit below that
  // refuses it.
  if (sat_mul(sat_mul(frame.width, frame.height), 64) > context.intake_limits.max_decode_alloc_bytes) {
    return std::unexpected(limits_error(path, "pixel working set"));
  }
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Transform, 0.40F);
  // 8-bit pixels are averaged in their own layout and only the frame is
  // widened to RGBA; deeper ones become RGBA first.
  core::PixelImage analysed = core::layout_sample_bytes(source.pixels.layout) == 1
                                  ? std::move(source.pixels)
                                  : core::convert_layout(source.pixels, core::PixelLayout::Rgba8);
  // On the conversion branch this frees the deeper source pixels before the resize allocates its
  // own.
  source.pixels = {};
  if (analysed.width != frame.width || analysed.height != frame.height) {
    analysed = core::area_resize(analysed, frame.width, frame.height);
  }
  if (analysed.layout != core::PixelLayout::Rgba8) analysed = core::convert_layout(analysed, core::PixelLayout::Rgba8);
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  {
    std::function<void(const core::PixelImage&)> hook;
    {
      const std::lock_guard lock(hook_mutex());
      // The hook is copied out and called after the lock ends. It may therefore call the setters
      // itself, which would deadlock on this non-recursive mutex otherwise.
      hook = frame_hook();
    }
    if (hook) hook(analysed);
  }
  const std::vector<vision::FoundCode> codes = vision::read_codes(analysed);
  analysed = {};
  if (codes.empty()) return std::unexpected(imagetools_error(core::ErrorKind::NotFound, kProcessImageTool, path, kNoCodeText));
  std::string text;
  if (imagetools_param_str(job.params, "result") == "selected") {
    const core::ParamValue* chosen = core::params_lookup(job.params, "selected");
    const std::optional<std::int64_t> index = chosen != nullptr ? chosen->as_int() : std::nullopt;
    if (!index) return std::unexpected(imagetools_param_error(path, "selected", "choose a barcode index when result=selected"));
    // The index counts from zero in the reader's order: with three codes, 0 to 2 pass and 3 is
    // refused.
    if (*index < 0 || static_cast<std::uint64_t>(*index) >= codes.size()) {
      return std::unexpected(imagetools_param_error(path, "selected", "barcode index is out of range"));
    }
    text = codes[static_cast<std::size_t>(*index)].text;
  } else {
    for (const vision::FoundCode& code : codes) {
      // The separator waits until there is text before it, so the result has no leading line feed:
      // "A" and "B" give "A", a line feed, "B".
      if (!text.empty()) text += '\n';
      text += code.text;
    }
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::unexpected(core::error_from_io("reinspect barcode source", path, core::IoError::from_errno(errno), false));
  }
  // Seconds and nanoseconds are both compared, so a rewrite within the same second still counts as
  // a change.
  if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) != input.size ||
      status.st_mtim.tv_sec != input.modified.seconds || static_cast<std::uint64_t>(status.st_mtim.tv_nsec) != input.modified.nanoseconds) {
    return std::unexpected(imagetools_error(core::ErrorKind::SourceChanged, "read barcodes", path, "source changed since intake"));
  }
  QV_TRY(core::check_job_deadline(context));
  // The codes are the answer; the clipboard copy is an extra that a session
  // without a clipboard goes without, and says so.
  core::add_report_note(context, core::ReportNoteCode::Other, "Read codes: " + qr_display_text(text));
  if (auto copied = copy_text_to_clipboard(text, path, clipboard_service()); !copied) {
    core::add_report_note(context, core::ReportNoteCode::Other,
                          "The codes were not copied to the clipboard: " + copied.error().detail);
  }
  return core::EngineOutput(core::ActionOutputs{{}, core::ClipboardDetails{std::move(text)}});
}

// Steps by the UTF-8 lead byte, so well-formed text is not cut inside a character; "é" counts once
// and advances two bytes. A text of exactly 240 characters ends the loop at its size and comes
// back without the ellipsis.
std::string qr_display_text(std::string_view text) {
  constexpr std::size_t kShown = 240;
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < text.size() && characters < kShown) {
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++characters;
  }
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + "\u2026";
}

// Both functions, and any copies of the service, share one handle. The started clipboard thus
// lives until the last copy is gone.
ClipboardTextService system_clipboard_text_service() {
  auto handle = std::make_shared<std::optional<platform::ClipboardService>>();
  ClipboardTextService service;
  service.start = [handle]() -> std::expected<void, std::string> {
    auto started = platform::start_clipboard_service();
    if (!started) return std::unexpected(std::move(started).error());
    *handle = std::move(*started);
    return {};
  };
  service.request = [handle](std::string text) -> std::expected<void, std::string> {
    // A request made before a successful start gets the stopped text instead of dereferencing an
    // empty optional.
    if (!*handle) return std::unexpected(std::string(platform::kClipboardStoppedText));
    return platform::clipboard_service_request(**handle, std::move(text));
  };
  return service;
}

core::Result<void> copy_text_to_clipboard(const std::string& text, const std::filesystem::path& path,
                                          const ClipboardTextService& service) {
  const auto failed = [&](std::string why) {
    return std::unexpected(imagetools_error_owned(core::ErrorKind::EncodeFailed, kProcessImageTool, path, std::move(why)));
  };
  if (auto started = service.start(); !started) return failed(std::move(started).error());
  if (auto sent = service.request(text); !sent) return failed(std::move(sent).error());
  return {};
}

}  // namespace quorvanta::engines::imagetools
