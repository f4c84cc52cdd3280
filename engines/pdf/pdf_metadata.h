// The `pdf-metadata` engine's work: reading the eight document-information
// fields of a PDF for the metadata editor, and writing an edited copy.
//
// An edit rewrites the whole document in the classic layout (object numbers
// kept): the edited Info dictionary becomes a new object, the catalog's XMP
// goes (it would contradict the new fields), unreachable objects are dropped
// and the trailer keeps no link to the old cross-reference sections. The
// written file is read back and compared with the request before the job
// framework publishes it.
//
// Dates pass between the user's ISO 8601 text and PDF date strings; text
// values are written in PDFDocEncoding when that round-trips, else in
// UTF-16BE. All errors carry the operation "process PDF".
//
// Thread-safety: every call works on its own document; the output check is
// an immutable shared value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/engine.h"
#include "core/engine/metadata_summary.h"
#include "core/error/result.h"
#include "core/output/output_validator.h"
#include "core/params/metadata_edits.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::engines::pdf {

struct PdfMetadataFieldInfo {
  std::string_view name;   // the edit parameters' field name
  std::string_view key;    // the Info dictionary key
  std::string_view label;  // shown by the editor
};

// In field order; 6 and 7 are the date fields.
inline constexpr std::array<PdfMetadataFieldInfo, 8> kPdfMetadataFieldInfo = {{
    {"title", "Title", "Title"},
    {"author", "Author", "Author"},
    {"subject", "Subject", "Subject"},
    {"keywords", "Keywords", "Keywords"},
    {"creator", "Creator", "Creator"},
    {"producer", "Producer", "Producer"},
    {"creation_date", "CreationDate", "Creation date"},
    {"modification_date", "ModDate", "Modification date"},
}};

inline constexpr std::string_view kInvalidMetadataDate =
    "Invalid metadata date; use ISO 8601 with a timezone or YYYY-MM-DD. Supported names: title, author, "
    "subject, keywords, creator, producer, creation_date, modification_date";
inline constexpr std::string_view kXmpDroppedNote =
    "XMP metadata was removed so it matches the new fields; PDF/A conformance may no longer hold.";
inline constexpr std::string_view kAttachmentsKeptNote = "Files attached inside the PDF are kept as they are.";
inline constexpr std::string_view kPieceInfoDroppedNote =
    "Application data kept with the pages, which held its own copy of the metadata, was removed.";
inline constexpr std::string_view kPictureMetadataKeptNote =
    "Pictures inside the PDF keep metadata of their own, such as camera data; this edit does not change them.";
inline constexpr std::string_view kMetadataOutputMismatch =
    "PDF metadata output does not match requested fields, metadata removal or page count";

// --- Dates and values -------------------------------------------------------

// "YYYY-MM-DDTHH:MM:SS+HH:MM" from that form, from a date alone (midnight
// UTC) or from a time ending in Z; anything else is InvalidOptions.
core::Result<std::string> normalize_metadata_date(std::string_view text, const std::filesystem::path& path);

// The decimal number text[start, end) spells; any non-digit is InvalidOptions.
core::Result<std::uint32_t> parse_date_digits(std::string_view text, std::size_t start, std::size_t end,
                                              const std::filesystem::path& path);

// "D:YYYYMMDDHHmmSS+HH'mm'" for a date `normalize_metadata_date` accepts.
core::Result<std::string> iso_to_pdf_date(std::string_view text, const std::filesystem::path& path);

// The normalised form of a PDF date string: "D:" optional, 4 to 14 digits,
// then the zone in any of the forms writers produce (nothing, Z, Z00'00',
// +HH'mm', +HH'mm, +HH, +HHmm); white space around it is ignored.
core::Result<std::string> pdf_date_to_iso(std::string_view text, const std::filesystem::path& path);

// The String written for field `index` holding `value` (a date field's value
// is first turned into its PDF date).
core::Result<core::PdfObject> pdf_metadata_string(std::size_t index, std::string_view value,
                                                  const std::filesystem::path& path);

// Field `index` of `info` as decoded text (dates as written), or none when
// absent.
core::Result<std::optional<std::string>> read_info_text(const core::PdfDocument& document,
                                                        const core::PdfDictionary& info, std::size_t index,
                                                        const core::PdfBudget& budget,
                                                        const std::filesystem::path& path);

// The note the editor shows for a date field whose text is no PDF date:
// "<label> “<text>” could not be read as a date and is shown empty." (the
// text cut to 40 bytes).
std::string unreadable_date_note(std::string_view label, std::string_view text);

// Field `index` of `info` as text (dates normalised), or none when absent.
core::Result<std::optional<std::string>> read_info_value(const core::PdfDocument& document,
                                                         const core::PdfDictionary& info, std::size_t index,
                                                         const core::PdfBudget& budget,
                                                         const std::filesystem::path& path);

// --- Reading and editing ----------------------------------------------------

// DecodeFailed with the library's text, whatever the failure.
core::Error pdf_metadata_library_error(const core::PdfLibraryError& error, const std::filesystem::path& path);

// The pinned PDF source loaded whole; SourceChanged "PDF source changed since
// intake" when its size or modification time moved since intake.
core::Result<core::PdfDocument> open_metadata_source(const core::IntakeRecord& source,
                                                     const core::PdfBudget& budget);

// The trailer's Info dictionary, null when there is none.
core::Result<const core::PdfDictionary*> info_dictionary(const core::PdfDocument& document,
                                                         const core::PdfBudget& budget,
                                                         const std::filesystem::path& path);

bool pdf_info_dict_has_key(std::size_t index, const core::PdfDictionary& info);

// The copies of the metadata a document's pages hold besides its Info and
// catalog XMP: the private data of the application that made a page
// (Photoshop's image resources carry IPTC and EXIF), XMP of pages and
// XObjects, and pictures whose JPEG data carries its own metadata.
struct PageMetadataCopies {
  bool piece_info = false;
  bool xmp = false;
  bool pictures = false;
};
core::Result<PageMetadataCopies> find_page_metadata_copies(const core::PdfDocument& document,
                                                           const core::PdfBudget& budget,
                                                           const std::filesystem::path& path);

// Applies the edits to the document (every edit also strips the XMP and the
// application data of pages and XObjects); answers the ids of the removed
// XMP objects.
core::Result<core::PdfIdSet> apply_metadata_edits(core::PdfDocument& document, const core::MetadataEdits& edits,
                                                  const core::PdfBudget& budget, const std::filesystem::path& path);

// A loaded document made ready to be written with `edits`: its references
// walked (`dangling`: those it already had to missing objects), the edits
// applied (`removed`: the XMP objects they took), unreachable objects pruned
// and the old cross-reference links dropped from the trailer.
struct RewrittenMetadata {
  core::PdfIdSet removed;
  core::PdfIdSet dangling;
};
core::Result<RewrittenMetadata> rewrite_pdf_metadata(core::PdfDocument& document, const core::MetadataEdits& edits,
                                                     const core::PdfBudget& budget, const std::filesystem::path& path);

// What the check of a written copy compares it with.
struct MetadataOutputCheck {
  core::PdfIdSet expected_dangling;
  core::PdfIdSet removed;
  std::uint64_t pages = 0;
  core::MetadataEdits edits;
  core::PdfBudget budget;
};

// Reads the open staged file back and compares it with the request.
core::Result<void> check_metadata_output(const MetadataOutputCheck& state, int fd, const std::filesystem::path& path);

std::shared_ptr<const core::FileValidator> make_metadata_output_check(core::MetadataEdits edits, std::uint64_t pages,
                                                                      core::PdfIdSet removed,
                                                                      core::PdfIdSet expected_dangling,
                                                                      const core::PdfBudget& budget);

// What the metadata editor shows for `source`.
core::Result<core::MetadataValue> read_pdf_metadata(const core::OperationRecord& record,
                                                    const core::IntakeRecord& source,
                                                    const core::MetadataBudget& limits,
                                                    const core::CancelFlag& cancel);

// The metadata edit job: the staged copy with its output check.
core::Result<core::EngineOutput> edit_pdf_metadata(const core::PlannedJob& job, core::JobContext& context);

}  // namespace quorvanta::engines::pdf
