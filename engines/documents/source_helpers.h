// Small routines the document conversions share: reading the one source of
// a job safely, the front matter of Markdown books, language tags and the
// report notes for pictures and links left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/imaging/bounded_source.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::documents {

// The dot-separated part `index` of an operation id ("md" is part 1 of
// "convert.md.pages"), empty when it has none.
std::string_view operation_id_part(std::string_view id, std::size_t index);

// Whether two readings of one entry agree in every field.
bool same_entry_metadata(const platform::EntryMetadata& a, const platform::EntryMetadata& b);

// The bytes of the job's one pinned input (an RTFD package through its
// "TXT.rtf"), at most `limit`, checked against intake before reading and
// against itself after.
core::Result<std::string> read_pinned_document(const core::PlannedJob& job, const core::JobContext& context,
                                               std::string_view format, std::uint64_t limit);

// A plain-text or Markdown source (`format` "txt" or "md") as the text
// conversions take it (text_input.h): UTF-8, or UTF-16 after its byte-order
// mark, with LF line ends, a control character anywhere refusing it. The
// characters that no document can hold (U+FFFE, U+FFFF) are written as
// U+FFFD, and a note says so. Any other format's bytes are returned as
// they are.
core::Result<std::string> decoded_text_source(std::string bytes, std::string_view format,
                                              const std::filesystem::path& path, core::JobContext& context);

// A copy of `bytes` in a memory file, as the bounded source the read-back
// decoders read (at most `bytes.size()` bytes, the deadline and cancellation
// checked before every read); none when the memory file cannot be made.
std::optional<core::BufferedSource> memory_image_source(std::string_view bytes, const std::filesystem::path& path,
                                                        core::MonotonicInstant deadline, core::CancelFlag cancel,
                                                        core::MonotonicClock clock);

// The entry "TXT.rtf" of an RTFD package folder.
platform::IoResult<platform::EntryRoute> open_rtfd_main_part(const platform::DirectoryRoute& package);

struct MarkdownFrontMatter {
  std::string_view body;  // the whole input when no block was taken off
  std::optional<std::string_view> language;
  std::optional<std::string_view> title;
};

// Splits a leading "---" block holding a language or a title off `text`.
MarkdownFrontMatter split_markdown_front_matter(std::string_view text);

// 1 to 63 bytes of parts of 1 to 8 ASCII letters or digits between dashes.
bool is_valid_language_tag(std::string_view tag);

// Adds "Images in the book were not included" and "External links were not
// included" to the job's notes when pictures or links were left out.
void ebook_omission_warnings(std::string_view markdown, std::uint64_t images, std::uint64_t links, bool images_flag,
                             core::JobContext& context);

}  // namespace quorvanta::engines::documents
