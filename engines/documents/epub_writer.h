// EPUB 3 books from document blocks: every entry of the package built in
// memory (container, style sheet, one XHTML file per chapter, navigation
// document, NCX and package document), then written as a stored ZIP archive
// into a staged output whose re-read check is the EPUB validator.
//
// Two books written from the same blocks and metadata are byte-identical.
// All state belongs to one call on the job's worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document_model.h"
#include "core/engine/engine.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::documents {

struct EpubMetadata {
  std::optional<std::string> identifier;  // used unchanged when given
  std::string identifier_seed;            // otherwise the identifier comes from these bytes
  std::string title;
  std::string language;
  platform::ModifiedTime modified;
};

// Entry name -> bytes, in byte-wise name order.
using EpubEntries = std::map<std::string, std::string>;

// `notes` (note n at n - 1) are written at the end of the chapter of their
// first reference.
core::Result<EpubEntries> write_epub_package(const core::DocumentBlocks& blocks, const EpubMetadata& metadata,
                                             std::uint64_t byte_limit, const std::filesystem::path& path,
                                             const core::JobContext& context,
                                             const std::vector<core::DocumentBlocks>& notes = {});

// Stages "<stem>.epub" and writes "mimetype" first, then every entry in map
// order, stored, dated 1980-01-01.
core::Result<core::EngineOutput> write_epub_archive(const EpubEntries& entries, const std::filesystem::path& path,
                                                    std::uint64_t byte_limit, const core::JobContext& context);

// "urn:uuid:" and a version-8 UUID made of two FNV-1a hashes of the seed.
std::string derive_book_identifier(std::string_view seed);
// The heading's visible text; line breaks count as one space.
std::string heading_plain_text(const core::DocumentInlines& inlines);
// Lower-cased; letters and digits kept, white space as "-", "-" and "_"
// kept, everything else dropped; "section" when nothing is left.
std::string heading_anchor_slug(std::string_view text);
std::string wrap_xhtml_document(std::string_view title, std::string_view language, std::string_view body);
// "YYYY-MM-DDThh:mm:ssZ", clamped to 1970-01-01T00:00:00Z .. 9999-12-31T23:59:59Z.
std::string format_opf_timestamp(std::int64_t seconds);

}  // namespace quorvanta::engines::documents
