/*
 * Turns one SVG source into RGBA pixels by staging a snapshot and a request in a private folder,
 * running the helper program on them and reading back the pixel file it leaves. stage_svg_helper
 * drives the steps in order; the functions around it find the helper, write the staged files, turn
 * failures into engine errors and check the result. The limits written into the request are the
 * ones the pixel file is later measured against, so the request must not change in between.
 * Nothing is kept between calls, and the folder object has to live until the pixels are in memory.
 */
#include "engines/vector/lib/svg_helper_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/error/utf8.h"
#include "core/imaging/source_image.h"
#include "core/output/staging.h"
#include "core/subprocess/capture_runner.h"
#include "core/subprocess/program_search.h"
#include "engines/vector/lib/vector_engine.h"
#include "engines/vector/lib/vector_files.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::vector {

namespace {

namespace svg_protocol = quorvanta::vector::helper;

using core::ErrorKind;
using svg_protocol::SvgHelperRequest;
using svg_protocol::SvgHelperResponse;

constexpr std::string_view kHelperFailedText = "The SVG helper failed while opening or rendering this image";
// A cap of 64 MiB handed to read_vector_source, which goes lower when the job's own intake limits
// are smaller.
constexpr std::uint64_t kSnapshotLimit = 67'108'864;
// Exactly 1 GiB. svg_memory_limit_message names this limit in fixed text, so the two have to
// change together.
constexpr std::uint64_t kChildAddressSpace = 1'073'741'824;
// Copied into the child's command only when set in this process, so an unset name is left out and
// not passed as empty.
constexpr std::array<const char*, 5> kPassedVariables = {"HOME", "USERPROFILE", "SYSTEMROOT", "FONTCONFIG_FILE",
                                                         "XDG_CONFIG_HOME"};

// Takes the error number as an argument because callers also pass EIO for a write that returned
// zero, or the value of a std::error_code, neither of which is in errno.
core::Error io_error(std::string_view operation, const std::filesystem::path& path, int error_number, bool writing) {
  return core::error_from_io(operation, path, core::IoError::from_errno(error_number), writing);
}

core::Error client_error(ErrorKind kind, const std::filesystem::path& source, std::string_view detail) {
  return vector_engine_error(kind, source, detail);
}

// Linux exposes the running binary as this link. When it can't be read, locate_svg_helper goes on
// without a path beside the executable.
std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

// Writes at most 64 KiB per call and checks the deadline before each attempt. A short write only
// shrinks the span by what was accepted: of 100,000 bytes, a first write of 65,536 leaves 34,464
// for the next round. Empty input leaves an empty file.
core::Result<void> write_snapshot(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                  const core::JobContext& context) {
  // O_EXCL fails when the name already exists, so the snapshot can't overwrite a file or be
  // written through a link.
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(io_error("stage SVG snapshot", path, errno, true));
  while (!bytes.empty()) {
    QV_TRY(core::check_job_deadline(context));
    const std::size_t chunk = std::min(bytes.size(), kVectorChunkBytes);
    const ssize_t put = ::write(fd.get(), bytes.data(), chunk);
    if (put < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so EIO is reported for it; counting it as progress would repeat
    // the same write forever.
    if (put <= 0) return std::unexpected(io_error("write SVG snapshot", path, put < 0 ? errno : EIO, true));
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

// The same retry loop without deadline checks: stage_svg_helper has already bounded the text by
// kSvgHelperMaxRequestBytes and checks the deadline right after this returns.
core::Result<void> write_request(const std::filesystem::path& path, std::string_view text) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(io_error("write SVG helper request", path, errno, true));
  while (!text.empty()) {
    const ssize_t put = ::write(fd.get(), text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return std::unexpected(io_error("write SVG helper request", path, put < 0 ? errno : EIO, true));
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// Timeout and memory both become LimitsExceeded with different wording, and cancellation keeps its
// own kind. The remaining kinds share one general message, so the runner's details are dropped
// here.
core::Error runner_error(const core::ProcessFailure& failure, const std::filesystem::path& source) {
  switch (failure.kind) {
    case core::ProcessFailureKind::Timeout:
      return client_error(ErrorKind::LimitsExceeded, source, "SVG conversion deadline exceeded");
    case core::ProcessFailureKind::MemoryLimit:
      return client_error(ErrorKind::LimitsExceeded, source, svg_memory_limit_message(source));
    case core::ProcessFailureKind::Cancelled:
      return client_error(ErrorKind::Cancelled, source, "SVG conversion cancelled");
    default: return client_error(ErrorKind::DecodeFailed, source, kHelperFailedText);
  }
}

}  // namespace

// The variable's value is returned unchecked, so a wrong one is not replaced by a fallback but
// fails later in svg_helper_available. The file beside the executable has to pass that check
// before it wins over PATH.
std::optional<std::filesystem::path> locate_svg_helper() {
  if (const char* value = std::getenv(kSvgHelperVariable.data())) return std::filesystem::path(value);
  if (auto executable = running_executable()) {
    std::filesystem::path beside = executable->parent_path() / kSvgHelperName;
    if (svg_helper_available(beside)) return beside;
  }
  // Like every outside program, an installed helper is also found on PATH.
  if (auto found = core::find_program_on_path(std::string(kSvgHelperName))) return *found;
  // Reached when no usable helper was found. The path beside the executable is still named
  // although it did not pass the check, so callers must test the result with svg_helper_available.
  if (auto executable = running_executable()) return executable->parent_path() / kSvgHelperName;
  return std::nullopt;
}

bool svg_helper_available(const std::optional<std::filesystem::path>& path) {
  if (!path || path->empty()) return false;
  struct stat info{};
  // stat follows links, so a linked helper is judged by its target. One execute bit of owner,
  // group or others is enough for this step.
  if (::stat(path->c_str(), &info) != 0 || (info.st_mode & 0111) == 0) return false;
  // These values only complete the command for validation; the real run in stage_svg_helper sets
  // its own from the job.
  core::CommandLimits limits;
  limits.capture_limit = 65536;
  limits.line_limit = 8192;
  limits.timeout = std::chrono::seconds(30);
  return core::validate_command(path->native(), limits).has_value();
}

std::string svg_memory_limit_message(const std::filesystem::path& source) {
  const std::filesystem::path name = source.filename();
  // A path that is "/" or ends in ".." has no useful file name and is shown whole, while
  // pics/logo.svg is shown as logo.svg.
  const bool plain = !name.empty() && name != "." && name != "..";
  return "Couldn\u2019t convert " + core::utf8_lossy(plain ? name.native() : source.native()) +
         ". It needs more memory than Quorvanta allows (1 GB). Try a simpler file.";
}

// Judges the reported dimensions before the file, and the file's size before its content, so a
// wrong answer is refused before its pixels are read.
core::Result<RgbaPixels> read_svg_helper_pixels(const std::filesystem::path& pixels, std::uint32_t width,
                                                std::uint32_t height, const SvgHelperRequest& request,
                                                const std::filesystem::path& source) {
  const std::uint64_t area = std::uint64_t{width} * height;
  // Sixteen bytes are budgeted per pixel, and the clamp keeps the product from wrapping. 2000 x
  // 1000 gives 2,000,000 pixels and 32,000,000 bytes to compare with max_alloc.
  const std::uint64_t alloc = area > UINT64_MAX / 16 ? UINT64_MAX : area * 16;
  if (width < 1 || height < 1 || width > request.max_dimension || height > request.max_dimension ||
      area > request.max_pixels || alloc > request.max_alloc) {
    return std::unexpected(client_error(ErrorKind::LimitsExceeded, source, "Invalid SVG helper pixel dimensions"));
  }
  struct stat info{};
  if (::lstat(pixels.c_str(), &info) != 0) return std::unexpected(io_error("inspect SVG pixels", pixels, errno, false));
  // At four bytes per pixel, 2000 x 1000 needs exactly 8,000,000 bytes, so a truncated file and a
  // padded one both fail.
  const std::uint64_t size = area * 4;
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != size) {
    return std::unexpected(client_error(ErrorKind::DecodeFailed, source, "Invalid SVG helper pixel file size"));
  }
  // lstat looked at the name, not at this descriptor, so O_NOFOLLOW applies the no-link rule again
  // at the moment of opening.
  platform::UniqueFd fd(::open(pixels.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::unexpected(io_error("open SVG pixels", pixels, errno, false));
  // The expected size is also the read limit: a file that grew since lstat fails in the reader,
  // and one that shrank fails the length test below.
  std::vector<std::uint8_t> bytes = QV_TRY(read_staged_vector_output(fd.get(), pixels, size));
  if (bytes.size() < size) {
    return std::unexpected(client_error(ErrorKind::DecodeFailed, source, "Invalid SVG helper pixel layout"));
  }
  return RgbaPixels{width, height, std::move(bytes)};
}

core::Result<RgbaPixels> stage_svg_helper(const std::filesystem::path& destination, const core::IntakeRecord& input,
                                          bool white, core::JobContext& context, double scale) {
  const std::filesystem::path& source = input.path;
  const std::optional<std::filesystem::path> helper = locate_svg_helper();
  if (!svg_helper_available(helper)) {
    return std::unexpected(client_error(ErrorKind::UnsupportedConversion, source, kHelperMissingNote));
  }
  auto folder = core::create_owned_working_folder(destination);
  if (!folder) return std::unexpected(core::error_from_io("stage SVG helper", destination, folder.error(), true));
  std::error_code resolve_error;
  // canonical gives an absolute path without links, so the paths in the request don't depend on
  // the helper's working directory.
  const std::filesystem::path private_folder = std::filesystem::canonical(folder->path(), resolve_error);
  if (resolve_error) {
    return std::unexpected(io_error("resolve private SVG directory", folder->path(), resolve_error.value(), false));
  }
  const std::filesystem::path input_path = private_folder / "input.svg";
  const std::filesystem::path pixels_path = private_folder / "pixels.rgba";
  const std::filesystem::path request_path = private_folder / "request.json";

  // The helper gets a copy of the bytes that passed the identity check, so a later change to the
  // user's file can't alter what is rendered.
  const std::vector<std::uint8_t> bytes = QV_TRY(read_vector_source(input, context, kSnapshotLimit));
  QV_TRY(write_snapshot(input_path, bytes, context));

  const core::IntakeLimits& limits = context.intake_limits;
  SvgHelperRequest request;
  request.input_path = input_path.native();
  request.output_path = pixels_path.native();
  // Each limit is the smallest of the job's and the protocol's. An allocation allowance of
  // 160,000,000 bytes permits at most 40,000,000 input bytes here and 10,000,000 pixels below.
  request.input_bytes = std::min({limits.max_input_bytes, limits.max_decode_alloc_bytes / 4,
                                  svg_protocol::kSvgHelperMaxInputBytes});
  request.max_pixels = std::min(limits.max_decode_alloc_bytes / 16, svg_protocol::kSvgHelperMaxPixels);
  request.max_dimension = std::min(limits.max_image_side, svg_protocol::kSvgHelperMaxDimension);
  request.max_alloc = std::min(limits.max_decode_alloc_bytes, svg_protocol::kSvgHelperMaxAlloc);
  request.scale = scale;
  request.white = white;
  std::string text;
  text.reserve(128);
  if (auto written = svg_protocol::write_svg_helper_request(request, text); !written) {
    return std::unexpected(client_error(ErrorKind::EncodeFailed, source, written.error()));
  }
  if (text.size() > svg_protocol::kSvgHelperMaxRequestBytes) {
    return std::unexpected(client_error(ErrorKind::LimitsExceeded, source, svg_protocol::kSvgRequestTooLongText));
  }
  QV_TRY(write_request(request_path, text));
  QV_TRY(core::check_job_deadline(context));

  core::CommandLimits command;
  for (const char* name : kPassedVariables) {
    if (const char* value = std::getenv(name)) command.env[name] = value;
  }
  command.capture_limit = svg_protocol::kSvgHelperMaxResponseBytes;
  command.line_limit = 8192;
  // The child gets only what is left of the job's time, so the time spent on staging counts
  // against it.
  command.timeout = core::job_time_remaining(context);
  auto checked = core::validate_command(helper->native(), command);
  if (!checked) {
    return std::unexpected(
        client_error(ErrorKind::UnsupportedConversion, source, core::process_failure_text(checked.error())));
  }
  checked->memory_limit = kChildAddressSpace;
  const std::array<core::CommandArg, 2> args = {core::text_arg("--request-file"), core::path_arg(request_path)};
  auto ran = core::run_captured(*checked, args, context.cancel, std::nullopt, core::ignore_lines);
  if (!ran) return std::unexpected(runner_error(ran.error(), source));
  QV_TRY(core::check_job_deadline(context));
  // Tested before parsing, because a cut response can't be relied on. Truncated stderr is refused
  // too, although its text is not used.
  if (ran->stdout_truncated || ran->stderr_truncated) {
    return std::unexpected(client_error(ErrorKind::LimitsExceeded, source, "SVG helper response exceeds byte limit"));
  }
  auto response = svg_protocol::read_svg_helper_response(ran->stdout);
  if (!response) return std::unexpected(client_error(ErrorKind::DecodeFailed, source, "Invalid SVG helper response"));
  if (response->version != svg_protocol::kSvgHelperVersion) {
    return std::unexpected(client_error(ErrorKind::DecodeFailed, source, "Invalid SVG helper response metadata"));
  }
  // An error answer must report zero for both sides; one that also claims a size contradicts
  // itself and is refused before its code is looked at.
  if (response->error) {
    if (response->width != 0 || response->height != 0) {
      return std::unexpected(client_error(ErrorKind::DecodeFailed, source, "Invalid SVG helper response metadata"));
    }
    if (response->error->code == "memory") {
      return std::unexpected(client_error(ErrorKind::LimitsExceeded, source, svg_memory_limit_message(source)));
    }
    // "memory" was handled above with the fixed wording. "limits" keeps the helper's message as
    // LimitsExceeded, and an unknown code falls back to DecodeFailed.
    const ErrorKind kind = response->error->code == "limits" ? ErrorKind::LimitsExceeded : ErrorKind::DecodeFailed;
    return std::unexpected(client_error(kind, source, response->error->message));
  }
  RgbaPixels pixels = QV_TRY(read_svg_helper_pixels(pixels_path, response->width, response->height, request, source));
  for (const std::string& warning : response->warnings) {
    core::add_report_note(context, core::ReportNoteCode::Other, warning);
  }
  QV_TRY(core::check_job_deadline(context));
  return pixels;
}

}  // namespace quorvanta::engines::vector
