// Scans over a PDF file's raw bytes that run before any parsing: the
// encryption marker, the cross-reference streams a parser would decode on its
// own, and where the last cross-reference section starts.
//
// The scans read the bytes only; they hold nothing beyond positions.
// Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_source.h"

namespace quorvanta::core {

// True when any name token in the bytes (stream data and comments included)
// decodes to exactly "Encrypt". A token is what follows a "/" up to the next
// delimiter; tokens of 22 bytes or more are skipped; "#" with two hexadecimal
// digits (or "+" and one) stands for that byte.
bool pdf_bytes_name_encrypt(std::span<const std::uint8_t> bytes);

// Where a stream whose dictionary says /Type /XRef starts in the file: the
// dictionary's first byte (after "obj") and the first data byte (after the
// "stream" line end).
struct PdfRawXrefStream {
  std::size_t dictionary = 0;
  std::size_t data = 0;
};

// Every cross-reference stream the bytes hold, in file order.
std::vector<PdfRawXrefStream> pdf_find_xref_streams(std::span<const std::uint8_t> bytes);

// Both scans above in one pass over the bytes: whether an "Encrypt" name
// occurs and, when none does, the cross-reference streams.
struct PdfRawNames {
  bool encrypt = false;
  std::vector<PdfRawXrefStream> xref_streams;  // empty when `encrypt`
};
// With `release_behind` (the mapping `bytes` lie in), the pages the scan has
// left behind are handed back as it goes.
PdfRawNames pdf_scan_raw_names(std::span<const std::uint8_t> bytes,
                               const PdfSourceBytes* release_behind = nullptr);

// The last "startxref" of the file: the offset it names and the kind of the
// section found there (a stream unless the bytes at the offset read "xref").
// Absent when the file has none or its number does not lie inside the file.
struct PdfLastXref {
  std::uint64_t offset = 0;
  PdfXrefKind kind = PdfXrefKind::Table;
};
std::optional<PdfLastXref> pdf_find_last_xref(std::span<const std::uint8_t> bytes);

}  // namespace quorvanta::core
