/*
 * Carries one page to an outside recogniser and brings its answer back. The request becomes JSON
 * in a new file inside a private temporary folder, and the helper gets that file's path and
 * replies on standard output. run_ocr_helper returns the reply as unread text, so a caller still
 * has to pass it through parse_helper_result and then validate_helper_result before using the
 * page. Failures travel as plain strings, and no state is kept between calls.
 */
#include "ocr/ocr_helper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/json/json_text.h"
#include "core/output/staging.h"
#include "core/subprocess/capture_runner.h"
#include "ocr/ocr_languages.h"
#include "ocr/ocr_page_json.h"

namespace quorvanta::ocr {
namespace {

// Counted in bytes of line text, summed over all blocks of a page; token texts are not added.
constexpr std::uint64_t kHelperTextBudget = 4194304;
constexpr double kTolerance = 0.01;

// Both edges are inclusive: a raster 100 wide takes x from -0.01 to 100.01. The finite test is
// needed because NaN compares false with either bound and would otherwise pass.
bool quad_ok(const Quad& quad, std::uint32_t width, std::uint32_t height) {
  for (const Point& corner : quad) {
    if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return false;
    if (corner.x < -kTolerance || corner.x > width + kTolerance) return false;
    if (corner.y < -kTolerance || corner.y > height + kTolerance) return false;
  }
  return true;
}

std::expected<void, std::string> write_request_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes an existing file or link at this path an error instead of writing through it, and
  // mode 0600 keeps the request readable by its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(core::IoError::from_errno(errno).message());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // The error is saved before close, which may overwrite errno. A write that returns 0 sets no
      // errno, so EIO takes its place, and returning here keeps the loop from spinning without
      // progress.
      const int error = wrote < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(core::IoError::from_errno(error).message());
    }
    done += static_cast<std::size_t>(wrote);
  }
  // A delayed write error may surface only at close, so the file counts as written only when this
  // succeeds too.
  if (::close(fd) != 0) return std::unexpected(core::IoError::from_errno(errno).message());
  return {};
}

}  // namespace

// Sends the languages twice: the codes as requested, then the tags of those found in the language
// table. For "eng" and "xyz" the first list holds both and the second only "en-US". The complete
// first list matters because validate_helper_result compares the codes in the answer with those of
// the skeleton.
std::expected<std::string, std::string> serialize_helper_request(const OcrHelperRequest& request) {
  const std::string& png = request.png_path.native();
  if (!core::is_valid_utf8(png)) return std::unexpected("path is not valid UTF-8");
  for (const std::string& code : request.requested_languages) {
    if (!core::is_valid_utf8(code)) return std::unexpected("language code is not valid UTF-8");
  }
  std::string out;
  out.reserve(128);
  // Doubled braces are fmt's escape for one literal brace; the object opened here is closed by the
  // last format call.
  out += fmt::format(R"({{"operation":"recognize","version":{},"png_path":)", kHelperProtocolVersion);
  core::append_json_string(out, png);
  out += fmt::format(R"(,"page_index":{},"requested_languages":[)", request.page_index);
  bool first = true;
  for (const std::string& code : request.requested_languages) {
    if (!first) out.push_back(',');
    first = false;
    core::append_json_string(out, code);
  }
  out += R"(],"languages":[)";
  first = true;
  for (const std::string& code : request.requested_languages) {
    const auto tag = ocr_language_tag(code);
    if (!tag) continue;
    if (!first) out.push_back(',');
    first = false;
    core::append_json_string(out, *tag);
  }
  out += fmt::format(R"(],"recognition_level":"accurate","language_correction":true,"dpi":{}}})", request.dpi);
  return out;
}

std::expected<std::string, std::string> run_ocr_helper(const OcrProbeReport& report, const OcrHelperRequest& request,
                                                       core::JobContext& context) {
  if (!report.helper_command) return std::unexpected("OCR helper unavailable");
  const std::filesystem::path* scratch = report.config.scratch_dir ? &*report.config.scratch_dir : nullptr;
  auto folder = core::create_private_temp_folder(scratch, "quorvanta-ocr-page-");
  if (!folder) return std::unexpected(fmt::format("create OCR helper request directory: {}", folder.error().message()));
  const std::filesystem::path request_path = folder->path() / "request.json";
  const std::string shown = core::utf8_lossy(request_path.native());
  auto bytes = serialize_helper_request(request);
  if (!bytes) return std::unexpected(fmt::format("serialize OCR helper request '{}': {}", shown, bytes.error()));
  // Checked before anything is written, so an oversized request neither leaves a file nor starts
  // the helper.
  if (bytes->size() > kHelperRequestLimit) return std::unexpected("OCR helper request exceeds limit");
  if (auto written = write_request_file(request_path, *bytes); !written) {
    return std::unexpected(fmt::format("write OCR helper request '{}': {}", shown, written.error()));
  }
  const core::CommandArg args[] = {core::text_arg("--request-file"), core::path_arg(request_path)};
  // A context without a flag gets a fresh one that nothing else here holds, so that run cannot be
  // cancelled through the context.
  const core::CancelFlag cancel = context.cancel ? context.cancel : core::new_cancel_flag();
  auto ran = core::run_captured(*report.helper_command, args, cancel, std::nullopt, core::ignore_lines);
  if (!ran) return std::unexpected(core::process_failure_text(ran.error()));
  // Output cut at the capture limit is refused here rather than passed on as incomplete JSON.
  if (ran->stdout_truncated) return std::unexpected("OCR helper output exceeds limit");
  return std::move(ran->stdout);
}

std::expected<OcrPage, std::string> parse_helper_result(std::string_view bytes) {
  auto page = parse_ocr_page_json(bytes);
  if (!page) return std::unexpected(fmt::format("parse OCR helper result: {}", page.error()));
  return std::move(*page);
}

// Adds to text_total instead of resetting it, so the caller must start it at 0. It stops at the
// first bad item, leaving a partial sum.
bool helper_geometry_ok(const std::vector<Block>& blocks, std::uint32_t width, std::uint32_t height,
                        std::uint64_t& text_total) {
  for (const Block& block : blocks) {
    if (!quad_ok(block.quad, width, height)) return false;
    for (const Line& line : block.lines) {
      if (!quad_ok(line.quad, width, height)) return false;
      // A line without a confidence is accepted; one that has it must lie within 0 to 1.
      if (line.confidence) {
        const Confidence& confidence = *line.confidence;
        if (!std::isfinite(confidence.raw) || confidence.raw < 0 || confidence.raw > 1 ||
            confidence.scale != kVisionConfidenceScale) {
          return false;
        }
      }
      for (const Token& token : line.tokens) {
        if (!quad_ok(token.quad, width, height)) return false;
      }
      const std::uint64_t size = line.text.size();
      // The sum saturates instead of wrapping, so a huge length cannot turn into a small total
      // that passes. With 4194300 bytes counted, a line of 4 still fits and a line of 5 is
      // refused.
      text_total = size > std::numeric_limits<std::uint64_t>::max() - text_total
                       ? std::numeric_limits<std::uint64_t>::max()
                       : text_total + size;
      if (text_total > kHelperTextBudget) return false;
    }
  }
  return true;
}

std::expected<OcrPage, std::string> validate_helper_result(const OcrPage& skeleton, OcrPage page) {
  std::uint64_t text_total = 0;
  // The outcome and the blocks must agree: a complete or partial page needs at least one block,
  // and any other outcome must have none.
  const bool has_text = page.outcome == OcrOutcome::complete || page.outcome == OcrOutcome::partial;
  // The raster size is compared first, so by the time the geometry is checked, the page's own
  // width and height equal the skeleton's.
  const bool valid = page.page_index == skeleton.page_index && page.raster_width == skeleton.raster_width &&
                     page.raster_height == skeleton.raster_height && page.dpi == skeleton.dpi &&
                     page.requested_languages == skeleton.requested_languages &&
                     std::holds_alternative<VisionBackend>(page.backend) &&
                     helper_geometry_ok(page.blocks, page.raster_width, page.raster_height, text_total) &&
                     has_text == !page.blocks.empty();
  if (!valid) return std::unexpected("validate OCR helper result: invalid geometry, metadata or text budget");
  return page;
}

}  // namespace quorvanta::ocr
