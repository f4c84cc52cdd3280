// The bounded byte paths of PDF jobs: reading a pinned source whole, reading
// an open file whole, and writing output bytes to a staged file.
//
// Reads and writes move at most 8,192 bytes per step and check cancellation
// and the deadline before every step; nothing beyond a limit is ever held.
// A failed read drops what it gathered; a failed write leaves the staged file
// as it is, for the job framework to discard. System calls go through the
// file layer's table, so tests can interrupt them.
//
// Thread-safety: runs on the calling job thread; descriptors are borrowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_source.h"

namespace quorvanta::core {

inline constexpr std::size_t kPdfIoStep = 8192;

// Reads `fd` from its current position to its end. More than `limit` bytes
// fail with "PDF input/output byte limit exceeded"; a failed read (an
// interrupted one too) is an I/O error with operation "read PDF input/output".
Result<std::vector<std::uint8_t>> read_pdf_bounded(const PdfBudget& budget, int fd,
                                                   std::uint64_t limit,
                                                   const std::filesystem::path& path);

// Writes all of `bytes` to the staged output `fd`: the output byte limit and
// four times the size against the allocation limit are charged first;
// interrupted and partial writes are repeated; failures are I/O errors with
// operation "write PDF output".
Result<void> write_pdf_output(const PdfBudget& budget, int fd, std::span<const std::uint8_t> bytes,
                              const std::filesystem::path& path);

// The whole of `fd` as read_pdf_bounded reads it, held as a read-only mapping
// when `fd` is a regular file at its start (a staged output read back, say),
// else as a buffer read_pdf_bounded fills. A size above `limit` fails with
// "PDF input/output byte limit exceeded" before anything is mapped.
Result<PdfSource> map_pdf_bounded(const PdfBudget& budget, int fd, std::uint64_t limit,
                                  const std::filesystem::path& path);

// The whole content of a source PDF or image that intake pinned, mapped
// read-only. The entry is reopened without following links and must still be
// the pinned file (same identity, size and modification time: SourceChanged
// "source changed since intake" otherwise); a size above pdf_source_read_limit
// fails with "PDF input byte/allocation limit exceeded" before anything is
// mapped.
Result<PdfSource> open_pdf_source(const PdfBudget& budget, const IntakeRecord& source);

}  // namespace quorvanta::core
