// Intake: taking a selected file or folder in once and pinning it.
//
// inspect_input resolves the path, reaches the entry through the
// identity-checked routes, records its kind, size, modification time and
// identity, detects its content format and inserts the record. Later uses
// re-check the entry against the record: open_pinned_input (identity and
// kind) and recheck_pinned_source (identity, kind, size and time).
// Functions here are stateless apart from the intake-id counter; each table is
// used by one thread at a time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "core/format/format_detection.h"
#include "core/intake/pinned_inputs.h"
#include "platform/files/route.h"

namespace quorvanta::core {

// How intake treats what it finds: lenient accepts folders, links and special
// files and unrecognised content (without a format); strict accepts only
// folders and regular files of a recognised format.
enum class IntakeMode : std::uint8_t { Strict, Lenient };

// Takes one input in and inserts its record; answers the new intake id.
Result<std::uint64_t> inspect_input(PinnedInputs& inputs, std::string_view path, IntakeMode mode);

// The shared size-and-kind gate: NotRegularFile for anything but a regular
// file, LimitsExceeded above `limit` bytes (a size equal to it passes).
Result<void> inspect_open_file(const struct stat& status, const std::filesystem::path& path,
                               std::uint64_t limit);

// An absolute path: unchanged when it starts with '/', otherwise joined to the
// working directory. Nothing is normalised and no link is resolved.
Result<std::filesystem::path> resolve_input_path(std::string_view path);

// The detection of an RTFD package folder through its TXT.rtf main part;
// `rtfd` is the format the package is answered as.
Result<FormatDetection> inspect_rtfd_package(const platform::EntryRoute& folder,
                                             const std::filesystem::path& path, std::uint64_t limit,
                                             FormatId rtfd);

// Re-resolves the recorded path and proves that it still names the entry that
// was taken in (same parent, same identity, same kind); the route is what
// engines open. Every mismatch is SourceChanged "source changed since intake".
Result<platform::EntryRoute> open_pinned_input(const IntakeRecord& record);

// The source check before publication: the entry at the recorded path must
// still be the same object (device and inode) of the same kind, with the
// recorded size and modification time; a file replaced by another with the
// same size and time is a changed source too.
Result<void> recheck_pinned_source(const IntakeRecord& record);

// The same comparison for status read from a descriptor the caller opened.
bool pinned_status_matches(const IntakeRecord& record, const struct stat& status);

// SourceChanged "check selected input identity" / "source changed since intake".
Error source_changed_error(const std::filesystem::path& path);

}  // namespace quorvanta::core
