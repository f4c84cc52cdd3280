// load_source_image: how an engine with a raster input gets its pixels. The
// pinned input is reopened without following links, proved to be the file
// intake pinned (identity, size, modification time, signature), decoded within
// the job's budgets, oriented, and the user's notes are added to the job.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/format_id.h"
#include "core/error/result.h"
#include "core/imaging/bounded_source.h"
#include "core/imaging/pixel_image.h"
#include "core/imaging/source_decoders.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"

namespace quorvanta::core {

struct SourceImage {
  PixelImage pixels;  // oriented
  IccBytes icc;
  FormatId format{""};
  std::uint64_t ignored_pages = 0;
  bool metadata_dropped = false;
  bool orientation_applied = false;
};

// An open, re-checked source ready to decode: the sniffed format and the
// buffered, bounded reader positioned at offset 0.
struct OpenedSource {
  FormatId format{""};
  BufferedSource source;
};

// Steps shared by load_source_image and the built-in engine: inspect the path,
// open it (O_NOFOLLOW), check it against the record (check_source_unchanged),
// sniff and compare the signature, rewind, and wrap it in a BoundedSource with
// `byte_limit`, the job's remaining time and its cancellation token.
Result<OpenedSource> open_pinned_source(const IntakeRecord& record, std::uint64_t byte_limit,
                                        JobContext& job);

// The open file must be a regular file with the record's identity, size and
// modification time; otherwise SourceChanged "check source unchanged".
Result<void> check_source_unchanged(const IntakeRecord& record, const struct stat& status,
                                    const std::filesystem::path& path);

// Appends a note to the job's report.
void add_report_note(JobContext& job, ReportNoteCode code, std::string_view text);

Result<SourceImage> load_source_image(const IntakeRecord& record, JobContext& job);

inline constexpr std::string_view kMetadataDroppedNote = "Source EXIF/XMP metadata was not copied.";
std::string tiff_pages_note(std::uint64_t pages);

}  // namespace quorvanta::core
