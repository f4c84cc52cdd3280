// The documents engine's side of the document helper protocol: one request
// file written, one run of quorvanta-doc-helper under fixed limits, and its
// JSON answer checked strictly and turned into a response or an Error.
//
// run_doc_helper blocks the calling worker until the helper has ended; the
// capture runner's pipe threads read its output. Several jobs may run
// helpers at once, each with its own request file.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/subprocess/process_failure.h"

namespace quorvanta::engines::documents {

using core::dochelper::DocHelperRequest;
using core::dochelper::DocHelperResponse;

inline constexpr std::uint64_t kHelperCaptureLimit = 16384;
inline constexpr std::uint64_t kHelperLineLimit = 8192;
inline constexpr std::uint64_t kHelperMemoryLimit = 1073741824;  // 1 GiB
inline constexpr std::string_view kHelperMemoryText =
    "Couldn\u2019t convert this document. It needs more memory than Quorvanta allows (1 GB). Try a simpler file.";
inline constexpr std::string_view kHelperTimeoutText =
    "Couldn\u2019t convert this document in the time allowed; try again, or try a simpler file.";
inline constexpr std::string_view kHelperStoppedText =
    "Couldn\u2019t convert this document: the conversion stopped unexpectedly; try again, or try a simpler file.";

// `output_path` with its extension replaced by "request.json" (a name
// without one, or with only a leading dot, gets ".request.json").
std::filesystem::path doc_helper_request_path(const std::filesystem::path& output_path);

// The Error of a failed helper run, by the runner's failure class.
core::Error helper_run_error(const core::ProcessFailure& failure, const std::filesystem::path& source_path);

// Less free space than this where the helper works, after it failed, means
// that the disk is what stopped it (LibreOffice's profile and temporary files
// alone take a few megabytes).
inline constexpr std::uint64_t kHelperWorkRoom = 32ull << 20;
inline constexpr std::string_view kHelperDiskFullText =
    "There isn\u2019t enough free space to convert this document. Free some space and try again.";

// What stopped a failed helper when it was not the document: the folder it
// writes its output to is gone (NotFound, core::kOutputFolderGoneText), or
// that folder's disk is full (StorageFull: the helper said so, or less than
// kHelperWorkRoom is free there).
std::optional<core::Error> helper_environment_fault(const DocHelperRequest& request,
                                                    const std::filesystem::path& source_path,
                                                    std::string_view helper_said);

// Writes the request file beside the request's output, runs `helper` on it
// and checks the answer. Errors name `source_path`, which also takes the
// place of the request's input path in the helper's messages. The request
// file is left for the caller, who removes its private folder as a whole.
core::Result<DocHelperResponse> run_doc_helper(const std::filesystem::path& helper, const DocHelperRequest& request,
                                               const std::filesystem::path& source_path,
                                               const core::CancelFlag& cancel, std::chrono::nanoseconds deadline);

}  // namespace quorvanta::engines::documents
