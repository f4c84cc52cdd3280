/*
 * Runs an external helper program for one document conversion and turns its exit, output and reply
 * into either a checked response or an error naming the user's source file. The request is
 * serialized to a file beside the output, and the helper gets only that file's path as its
 * argument. Its captured stdout is then parsed and checked for consistency. When the helper fails
 * in a way that a full disk or vanished output folder could explain, the output folder's file
 * system is examined first, so that cause replaces the vaguer error.
 */
#include "engines/documents/doc_helper_client.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/output/staging.h"
#include "core/subprocess/capture_runner.h"
#include "core/subprocess/command_spec.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

constexpr std::string_view kConvert = "convert document";

core::Error helper_error(ErrorKind kind, const std::filesystem::path& source, std::string_view detail) {
  return core::error_with_detail(kind, kConvert, source, detail);
}

core::Error metadata_error(const std::filesystem::path& source) {
  return helper_error(ErrorKind::DecodeFailed, source, "Invalid document helper response metadata");
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop below would never end.
  if (from.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Resuming after the inserted text ends the loop even when `to` contains `from`: replacing "a"
    // with "aa" in "a" gives "aa", and the next search starts at 2.
    at += to.size();
  }
  return text;
}

core::Result<void> write_request_file(const std::filesystem::path& path, std::string_view bytes) {
  const auto failed = [&](int error_number) {
    return std::unexpected(
        core::error_from_io("Write document helper request", path, core::IoError::from_errno(error_number), true));
  };
  // O_TRUNC discards an earlier request at this path, and O_NOFOLLOW makes the open fail if the
  // last path component is a symbolic link. Mode 0600 applies only when the file is created.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return failed(errno);
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    // A write may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // Ownership is given up first so the descriptor is not closed twice. The result matters because
  // some file systems report a failed write only at close; EINTR is not counted as a failure.
  if (::close(fd.release()) != 0 && errno != EINTR) return failed(errno);
  return {};
}

// Steps after parsing: version, warning bounds, agreement of status, error
// and the OCR flag, and the error codes.
core::Result<DocHelperResponse> check_response(DocHelperResponse response, const DocHelperRequest& request,
                                               const std::filesystem::path& source) {
  if (response.version != core::dochelper::kProtocolVersion) {
    return std::unexpected(helper_error(
        ErrorKind::UnsupportedConversion, source,
        "Document helper is not installed (set QUORVANTA_DOC_HELPER to an absolute executable path)"));
  }
  // Both bounds are inclusive, and 300 counts bytes, not characters. They are tested before the
  // status, so a failure reply with oversized warnings is rejected too.
  bool bounded = response.warnings.size() <= 20;
  for (const std::string& warning : response.warnings) bounded = bounded && warning.size() <= 300;
  if (!bounded) return std::unexpected(helper_error(ErrorKind::DecodeFailed, source, "Invalid document helper warning bounds"));
  const bool ok = response.status == "ok";
  // Rejects "ok" with an error and any other status without one. The dereference of
  // `response.error` further down relies on this.
  if (ok == response.error.has_value()) return std::unexpected(metadata_error(source));
  if (ok) {
    if (response.needs_ocr) return std::unexpected(metadata_error(source));
    return response;
  }
  const core::dochelper::Failure& failure = *response.error;
  // The flag must be set exactly when the code is "needsOcr". That code has no branch of its own
  // below and ends as DecodeFailed with the helper's message.
  if (response.needs_ocr != (failure.code == "needsOcr")) return std::unexpected(metadata_error(source));
  if (failure.code == "io" || failure.code == "decode" || failure.code == "encode") {
    if (auto fault = helper_environment_fault(request, source, failure.message)) return std::unexpected(*fault);
  }
  // The helper knows the document by the request's input path; the user should see the source path
  // instead.
  const std::string message = replace_all(failure.message, request.input_path, source.string());
  if (failure.code == "unsupported") return std::unexpected(helper_error(ErrorKind::UnsupportedInput, source, message));
  if (failure.code == "resourceLimit") return std::unexpected(helper_error(ErrorKind::LimitsExceeded, source, message));
  if (failure.code == "noText") {
    return std::unexpected(helper_error(ErrorKind::DecodeFailed, source, "No text found in " + source.string()));
  }
  return std::unexpected(helper_error(ErrorKind::DecodeFailed, source, message));
}

}  // namespace

// Swaps the last extension, so "/work/out.pdf" gives "/work/out.request.json". Outputs in one
// folder that differ only in extension share a request path.
std::filesystem::path doc_helper_request_path(const std::filesystem::path& output_path) {
  std::filesystem::path path = output_path;
  path.replace_extension("request.json");
  return path;
}

// Only a cancelled run keeps the failure's own text; the other kinds get fixed wording.
core::Error helper_run_error(const core::ProcessFailure& failure, const std::filesystem::path& source_path) {
  switch (failure.kind) {
    case core::ProcessFailureKind::Timeout: return helper_error(ErrorKind::LimitsExceeded, source_path, kHelperTimeoutText);
    case core::ProcessFailureKind::MemoryLimit:
      return helper_error(ErrorKind::LimitsExceeded, source_path, kHelperMemoryText);
    case core::ProcessFailureKind::Cancelled:
      return helper_error(ErrorKind::Cancelled, source_path, core::process_failure_text(failure));
    case core::ProcessFailureKind::InvalidCommand:
    case core::ProcessFailureKind::Io:
    case core::ProcessFailureKind::Exit: break;
  }
  return helper_error(ErrorKind::DecodeFailed, source_path, kHelperStoppedText);
}

// An empty result means no such cause was found, and the caller goes on to its own error. Call it
// only after a failure, since low free space alone is enough to return StorageFull.
std::optional<core::Error> helper_environment_fault(const DocHelperRequest& request,
                                                    const std::filesystem::path& source_path,
                                                    std::string_view helper_said) {
  const std::filesystem::path folder = std::filesystem::path(request.output_path).parent_path();
  struct statvfs answer {};
  if (::statvfs(folder.c_str(), &answer) != 0) {
    if (errno == ENOENT) return helper_error(ErrorKind::NotFound, source_path, core::kOutputFolderGoneText);
    return std::nullopt;
  }
  // f_bavail counts f_frsize units; f_bsize stands in when that is zero, and the floor of 1 below
  // prevents division by zero. Dividing the required room, rather than multiplying the block
  // count, keeps the comparison from overflowing.
  const std::uint64_t unit = answer.f_frsize != 0 ? answer.f_frsize : answer.f_bsize;
  const bool full = static_cast<std::uint64_t>(answer.f_bavail) < kHelperWorkRoom / std::max<std::uint64_t>(unit, 1);
  // The helper's system error texts end in "(os error N)".
  const bool said_full = helper_said.find("(os error 28)") != std::string_view::npos ||
                         helper_said.find("(os error 122)") != std::string_view::npos ||
                         helper_said.find("No space left on device") != std::string_view::npos;
  // Space may have been freed by the time it is measured, so the helper's own words count as well.
  if (full || said_full) return helper_error(ErrorKind::StorageFull, source_path, kHelperDiskFullText);
  return std::nullopt;
}

// `deadline` is the time left, not a point in time, and becomes the process timeout. The output
// path's folder must already exist, as the request file is created there.
core::Result<DocHelperResponse> run_doc_helper(const std::filesystem::path& helper, const DocHelperRequest& request,
                                               const std::filesystem::path& source_path,
                                               const core::CancelFlag& cancel, std::chrono::nanoseconds deadline) {
  const std::filesystem::path request_path = doc_helper_request_path(request.output_path);
  std::string text;
  text.reserve(128);
  if (auto written = core::dochelper::serialize_doc_helper_request(request, text); !written) {
    return std::unexpected(helper_error(ErrorKind::EncodeFailed, source_path, written.error()));
  }
  if (text.size() > core::dochelper::kMaxRequestBytes) {
    return std::unexpected(
        helper_error(ErrorKind::LimitsExceeded, source_path, "Document helper request exceeds byte limit"));
  }
  QV_TRY(write_request_file(request_path, text));
  if (deadline.count() <= 0) {
    return std::unexpected(helper_error(ErrorKind::LimitsExceeded, source_path, "Document family deadline exceeded"));
  }

  core::CommandLimits limits;
  limits.capture_limit = kHelperCaptureLimit;
  limits.line_limit = kHelperLineLimit;
  limits.timeout = deadline;
  auto spec = core::validate_command(helper.native(), std::move(limits));
  if (!spec) {
    return std::unexpected(
        helper_error(ErrorKind::UnsupportedConversion, source_path, core::process_failure_text(spec.error())));
  }
  spec->memory_limit = kHelperMemoryLimit;
  const core::CommandArg args[] = {core::text_arg("--request-file"), core::path_arg(request_path)};
  auto run = core::run_captured(*spec, args, cancel, std::nullopt, core::ignore_lines);
  // Timeout, memory limit and cancellation already name their cause, so only these two kinds are
  // checked against the disk.
  if (!run && (run.error().kind == core::ProcessFailureKind::Exit || run.error().kind == core::ProcessFailureKind::Io)) {
    if (auto fault = helper_environment_fault(request, source_path, run.error().stderr)) {
      return std::unexpected(*fault);
    }
  }
  if (!run) return std::unexpected(helper_run_error(run.error(), source_path));
  // A cut reply must not reach the parser. Truncated stderr also fails the run, even if stdout is
  // whole.
  if (run->stdout_truncated || run->stderr_truncated) {
    return std::unexpected(
        helper_error(ErrorKind::LimitsExceeded, source_path, "Document helper output exceeds byte limit"));
  }
  auto response = core::dochelper::parse_helper_response(run->stdout);
  if (!response) {
    return std::unexpected(helper_error(ErrorKind::DecodeFailed, source_path,
                                        "Invalid document helper response: " + response.error().text()));
  }
  return check_response(std::move(*response), request, source_path);
}

}  // namespace quorvanta::engines::documents
