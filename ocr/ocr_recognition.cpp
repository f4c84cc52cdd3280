/*
 * Turns one page image and request into an OcrPage, always by way of a PNG in a private folder
 * that the chosen engine reads. recognize_ocr_page runs the stages in order: reject, choose the
 * backend, write, turn if asked, recognise. A request the helper supports goes to the helper, and
 * tesseract takes over when that fails and it has every language. The image buffer moves into the
 * encoder and back, so the same pixels can be turned and written a second time. One start time and
 * one budget govern the later stages, which get only what the earlier ones left.
 */
#include "ocr/ocr_recognition.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/imaging/image_encoders.h"
#include "core/imaging/source_decoders.h"
#include "core/output/staging.h"
#include "ocr/ocr_helper.h"
#include "ocr/tesseract_runner.h"

namespace quorvanta::ocr {
namespace {

// One MiB. A larger profile is left out of the PNG, and the page is still written.
constexpr std::size_t kMaxEmbeddedIcc = 1048576;
constexpr std::size_t kMaxLanguages = 14;

// A job without a cancel flag counts as not cancelled.
bool cancelled(const core::JobContext& context) {
  return context.cancel && context.cancel->load() == core::CancelState::Requested;
}

// Elapsed time is measured on the job's own clock when it has one. Start and end must both come
// from here, or their difference means nothing.
core::MonotonicInstant now(const core::JobContext& context) {
  return context.clock ? context.clock() : std::chrono::steady_clock::now();
}

std::uint64_t bytes_per_pixel(OcrPixelForm form) { return form == OcrPixelForm::gray8 ? 1 : 4; }

// Whether every pixel of RGBA rows `row_bytes` long is opaque with equal
// red, green and blue. Each row is folded without a branch and the scan
// stops after the first row with colour or transparency, so a colour page
// costs little more than its first rows.
bool opaque_grey_rows(const std::vector<std::uint8_t>& rgba, std::size_t row_bytes) {
  // Partial rows and empty buffers count as not grey, so a page of the wrong size is left as it is
  // and never shrunk.
  if (row_bytes == 0 || rgba.empty() || rgba.size() % row_bytes != 0) return false;
  for (std::size_t row = 0; row + row_bytes <= rgba.size(); row += row_bytes) {
    const std::uint8_t* pixel = rgba.data() + row;
    unsigned differs = 0;
    for (std::size_t i = 0; i < row_bytes; i += 4) {
      // Each XOR is zero only when the two bytes agree, and the OR keeps any difference seen in
      // the row. Pixel 120,120,120,255 adds 0; 120,121,120,255 adds 1, and so does an alpha of
      // 254.
      differs |= static_cast<unsigned>(pixel[i] ^ pixel[i + 1]) | static_cast<unsigned>(pixel[i] ^ pixel[i + 2]) |
                 static_cast<unsigned>(pixel[i + 3] ^ 0xffU);
    }
    if (differs != 0) return false;
  }
  return true;
}

// Keeps the red sample of every RGBA pixel, in place.
void pack_grey(std::vector<std::uint8_t>& rgba) {
  const std::size_t count = rgba.size() / 4;
  // Going forwards is what makes this work in place: the byte read at i * 4 is never behind the
  // byte written at i, so no sample is overwritten before it is read.
  for (std::size_t i = 0; i < count; ++i) rgba[i] = rgba[i * 4];
  rgba.resize(count);
}

// Expects the pixel cap to have been checked already, which keeps the byte count below from
// overflowing. The buffer must match exactly: a 100 by 50 page needs 5,000 bytes as grey and
// 20,000 as RGBA. An empty language list is refused here, so later steps can rely on at least one
// code.
bool request_and_image_valid(const OcrPageImage& image, const OcrRequest& request) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels == 0 || image.dpi < 1 || image.dpi > kMaxPageDpi) return false;
  if (image.pixels.size() != pixels * bytes_per_pixel(image.form)) return false;
  if (request.languages.empty() || request.languages.size() > kMaxLanguages) return false;
  return std::ranges::all_of(request.languages,
                             [](const std::string& code) { return code.size() <= kMaxLanguageCodeBytes; });
}

// The outcome when no backend can take the page, or nothing when tesseract can.
std::optional<OcrOutcome> unusable_backend(const OcrProbeReport& report, const OcrRequest& request) {
  // Separates three causes. A configured program that did not pass the probe is
  // initialization_failure; a requested code without a model is missing_language_pack; anything
  // else is engine_failure. Only asked when the helper is not taking the page.
  const auto missing = [&] {
    return missing_language_model(request.languages, report) ? OcrOutcome::missing_language_pack
                                                             : OcrOutcome::engine_failure;
  };
  if (!report.tesseract) {
    if (report.config.tesseract_program) return OcrOutcome::initialization_failure;
    return missing();
  }
  const auto& languages = report.tesseract->languages;
  if (languages.empty() ||
      !std::ranges::all_of(request.languages, [&](const std::string& code) { return list_contains(languages, code); })) {
    return missing();
  }
  return std::nullopt;
}

}  // namespace

bool list_contains(const std::vector<std::string>& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

// An empty request is accepted by a helper whatever it lists, but a helper that lists no languages
// is refused for any named one.
bool helper_supports_request(const OcrProbeReport& report, const OcrRequest& request) {
  if (request.tesseract_only || !report.helper) return false;
  if (request.languages.empty()) return true;
  const auto& languages = report.helper->languages;
  if (languages.empty()) return false;
  return std::ranges::all_of(request.languages, [&](const std::string& code) { return list_contains(languages, code); });
}

bool missing_language_model(const std::vector<std::string>& requested, const OcrProbeReport& report) {
  // Without a verified model folder, every requested code counts as missing.
  if (!report.models) return !requested.empty();
  return std::ranges::any_of(requested, [&](const std::string& code) { return !report.models->languages.contains(code); });
}

std::optional<std::chrono::nanoseconds> remaining_time(std::chrono::nanoseconds budget,
                                                       std::chrono::nanoseconds elapsed) {
  // Time used up exactly counts as nothing left: 10 s with 4 s elapsed gives 6 s, with 10 s
  // elapsed it gives no value. A returned value is therefore always above zero.
  if (elapsed >= budget) return std::nullopt;
  return budget - elapsed;
}

std::expected<void, std::string> write_ocr_page_png(const std::filesystem::path& path, OcrPageImage& image,
                                                    bool helper_route, std::chrono::nanoseconds budget) {
  // O_EXCL makes an existing file an error, so every write in a folder needs a fresh name. Mode
  // 0600 keeps the page readable by its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(core::IoError::from_errno(errno).message());
  // Must run before the form is read below, since it can change RGBA to grey.
  if (!helper_route) pack_opaque_grey(image);
  const bool grey = image.form == OcrPixelForm::gray8;
  core::PixelImage pixels;
  pixels.layout = grey ? core::PixelLayout::L8 : core::PixelLayout::Rgba8;
  pixels.width = image.width;
  pixels.height = image.height;
  pixels.samples = std::move(image.pixels);  // a page is tens of megabytes: never copied
  core::IccProfile icc;
  if (helper_route && image.form == OcrPixelForm::rgba8_with_icc && !image.icc_profile.empty() &&
      image.icc_profile.size() <= kMaxEmbeddedIcc) {
    icc = std::span<const std::uint8_t>(image.icc_profile);
  }
  // Cancellation is looked at once the page is written; the encode itself
  // only answers to the page budget, on the real clock.
  core::BufferedOutput out(8192, core::BoundedOutput(path, fd, std::numeric_limits<std::uint64_t>::max(),
                                                     core::new_cancel_flag(), std::chrono::steady_clock::now() + budget));
  // Unfiltered rows at zlib level 1: a text page is mostly runs of one
  // colour, which deflate packs as well as the filtered rows, at a third of
  // the time libpng spends trying every filter on every row.
  auto encoded = core::encode_png(out, pixels, icc, path, core::PngSettings{1, false});
  // The buffer goes back before any error is looked at, so the caller still holds its pixels after
  // a failed encode, and a written page can still be turned.
  image.pixels = std::move(pixels.bytes());
  std::string failure;
  if (!encoded) {
    failure = encoded.error().detail.empty() ? core::error_text(encoded.error()) : encoded.error().detail;
  } else if (auto flushed = out.flush(); !flushed) {
    failure = flushed.error().message();
  }
  // The descriptor is closed on every path past the open. Only the first failure is reported:
  // encode, then flush, then close.
  if (::close(fd) != 0 && failure.empty()) failure = core::IoError::from_errno(errno).message();
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

void pack_opaque_grey(OcrPageImage& image) {
  // The row length is the width times 4, so this relies on the pixels matching the stated size.
  if (image.form == OcrPixelForm::gray8 || !opaque_grey_rows(image.pixels, std::size_t{image.width} * 4)) return;
  pack_grey(image.pixels);
  image.form = OcrPixelForm::gray8;
  // Only the rgba8_with_icc form carries a profile, so it goes when the form changes.
  image.icc_profile.clear();
}

OcrPageImage turn_ocr_page(OcrPageImage image, std::uint16_t degrees) {
  // The EXIF orientation whose display turns the stored picture clockwise so.
  const std::uint8_t orientation = degrees == 90 ? 6 : degrees == 180 ? 3 : degrees == 270 ? 8 : 1;
  if (orientation == 1) return image;
  core::PixelImage pixels;
  pixels.layout = image.form == OcrPixelForm::gray8 ? core::PixelLayout::L8 : core::PixelLayout::Rgba8;
  pixels.width = image.width;
  pixels.height = image.height;
  pixels.samples = std::move(image.pixels);
  pixels = core::apply_orientation(std::move(pixels), orientation);
  // Size is taken from the turned picture: a 2000 by 3000 page turned by 90 comes back as 3000 by
  // 2000, and by 180 keeps its size.
  image.width = pixels.width;
  image.height = pixels.height;
  image.pixels = std::move(pixels.bytes());
  return image;
}

OcrPage recognize_ocr_page(const OcrProbeReport& report, OcrPageImage image, OcrRequest request,
                           core::JobContext& context) {
  OcrPage page;
  page.page_index = image.page_index;
  page.raster_width = image.width;
  page.raster_height = image.height;
  page.dpi = image.dpi;
  page.requested_languages = request.languages;
  page.warnings = report.diagnostics;
  // The default for every return below that sets no outcome, such as a folder that cannot be
  // created or a page out of time.
  page.outcome = OcrOutcome::engine_failure;

  if (cancelled(context)) {
    page.outcome = OcrOutcome::cancelled;
    return page;
  }
  // Checked before validation, so an oversized page reports resource_limit even if its buffer is
  // wrong too. A 5000 by 5000 page is exactly at the limit and passes; 5001 by 5000 does not.
  if (std::uint64_t{image.width} * image.height > kMaxPagePixels) {
    page.outcome = OcrOutcome::resource_limit;
    return page;
  }
  if (!request_and_image_valid(image, request)) {
    page.outcome = OcrOutcome::invalid_input;
    return page;
  }
  const bool helper_route = helper_supports_request(report, request);
  if (!helper_route) {
    if (const auto outcome = unusable_backend(report, request)) {
      page.outcome = *outcome;
      return page;
    }
  }

  const core::MonotonicInstant started = now(context);
  const std::chrono::nanoseconds budget = std::min<std::chrono::nanoseconds>(report.config.page_timeout, kMaxPageTimeout);
  const std::filesystem::path* scratch = report.config.scratch_dir ? &*report.config.scratch_dir : nullptr;
  // The folder object has to live until the engine has finished, because the PNG goes away with
  // it.
  auto folder = core::create_private_temp_folder(scratch, "quorvanta-ocr-page-");
  if (!folder) {
    push_warning(page.warnings, fmt::format("create OCR page directory: {}", folder.error().message()));
    return page;
  }
  std::filesystem::path png = folder->path() / "page.png";
  // Takes the image by reference, so a second call after the turn writes the turned pixels. On
  // failure it sets the outcome and warning itself, and callers only need to return.
  const auto write = [&](const std::filesystem::path& to) {
    auto written = write_ocr_page_png(to, image, helper_route, budget);
    if (!written) {
      page.outcome = OcrOutcome::invalid_input;
      push_warning(page.warnings,
                   fmt::format("write OCR page '{}': {}", core::utf8_lossy(to.native()), written.error()));
    }
    return written.has_value();
  };
  if (!write(png)) return page;
  if (request.find_turn && !helper_route) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now(context) - started);
    const auto remaining = remaining_time(budget, elapsed);
    // With no time left the page counts as upright, and the deadline check before tesseract then
    // ends it.
    const std::uint16_t turn = remaining ? find_page_turn(report, png, page.dpi, context, *remaining) : 0;
    if (turn != 0 && !cancelled(context)) {
      page.turn = turn;
      image = turn_ocr_page(std::move(image), turn);
      page.raster_width = image.width;
      page.raster_height = image.height;
      // A second name, because the writer refuses to replace page.png.
      png = folder->path() / "upright.png";
      if (!write(png)) return page;
    }
  }
  // Frees the pixels before an engine starts. Nothing after this line may write the page again.
  image = {};  // the page lives in the PNG now
  if (cancelled(context)) {
    page.outcome = OcrOutcome::cancelled;
    return page;
  }

  if (helper_route) {
    const OcrHelperRequest helper_request{png, page.page_index, request.languages, page.dpi};
    std::expected<OcrPage, std::string> answer = std::unexpected(std::string());
    if (auto output = run_ocr_helper(report, helper_request, context)) {
      answer = parse_helper_result(*output);
      if (answer) answer = validate_helper_result(page, std::move(*answer));
    } else {
      answer = std::unexpected(output.error());
    }
    // Cancellation wins even over a good answer from the helper.
    if (cancelled(context)) {
      page.outcome = OcrOutcome::cancelled;
      return page;
    }
    std::string failure;
    // Any outcome except engine_failure is final, so a page the helper rejects for another reason
    // does not go on to tesseract.
    if (answer && answer->outcome != OcrOutcome::engine_failure) {
      for (std::string& warning : page.warnings) answer->warnings.push_back(std::move(warning));
      return std::move(*answer);
    }
    if (answer) {
      for (const std::string& warning : answer->warnings) {
        if (!failure.empty()) failure += "; ";
        failure += warning;
      }
    } else {
      failure = answer.error();
    }
    page.backend = report.helper ? BackendIdentity{report.helper->identity} : BackendIdentity{NoBackend{}};
    // The tesseract check was skipped for the helper route, so its languages are tested here. The
    // fallback reads the PNG written for the helper, which was not turned.
    const bool fallback = report.tesseract && std::ranges::all_of(request.languages, [&](const std::string& code) {
                            return list_contains(report.tesseract->languages, code);
                          });
    if (!fallback) {
      push_warning(page.warnings, std::move(failure));
      return page;
    }
    push_warning(page.warnings, fmt::format("Vision failed; fallback to Tesseract: {}", failure));
  }

  // Covers writing, turn finding and a failed helper run together. If those took 50 s of a 60 s
  // budget, tesseract gets 10 s.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now(context) - started);
  const auto remaining = remaining_time(budget, elapsed);
  if (!remaining || *remaining <= std::chrono::nanoseconds::zero()) {
    push_warning(page.warnings, "recognize OCR page: page deadline exceeded");
    return page;
  }
  return run_tesseract(report, png, std::move(page), request, context, *remaining);
}

}  // namespace quorvanta::ocr
