/*
 * Works out the text to put around a page's old content, and the number rewrites inside it, so
 * that a stamp can follow without inheriting its graphics state. isolate_page_content takes the
 * entries from page_content_entries, joins their decoded bytes into one buffer, follows q and Q
 * through it, then maps number edits back to the stream each came from. A failure at any step
 * returns at once, so no partial isolation comes out. stamp_page_failure words such an error for
 * the user.
 */
#include "engines/pdf/pdf_stamp_isolation.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/pdf/pdf_content_parse.h"
#include "core/pdf/pdf_content_scan.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_stream_decode.h"
#include "engines/pdf/pdf_plain_numbers.h"

namespace quorvanta::engines::pdf {

namespace fs = std::filesystem;
using core::ErrorKind;

namespace {

constexpr std::uint64_t kIsolationBudgetCap = 33554432;  // 32 MiB
// This cap takes over once the entry limit passes 6250, since 16 times 6250 is 100000; a budget of
// 1000 entries allows 16000 operators.
constexpr std::uint64_t kOperationCap = 100000;
constexpr std::uint64_t kDepthCap = 100;

}  // namespace

core::Error stamp_decode_error(const fs::path& path, std::string_view message) {
  return core::pdf_error(ErrorKind::DecodeFailed, path, message);
}

core::Error stamp_library_error(const fs::path& path, const core::PdfLibraryError& error) {
  return stamp_decode_error(path, error.description);
}

// The items keep their order and stay unresolved, so an index into the result is also an index
// into the page's Contents, which PlainNumberStream relies on. A missing Contents is just an empty
// page, but one that resolves to neither an array nor a stream is an error.
core::Result<std::vector<core::PdfObject>> page_content_entries(const core::PdfDocument& document,
                                                                core::PdfObjectId page, const core::PdfBudget& budget,
                                                                const fs::path& path) {
  const auto dictionary = core::pdf_get_dictionary(document, page);
  if (!dictionary) return std::unexpected(stamp_library_error(path, dictionary.error()));
  const core::PdfObject* contents = (*dictionary)->find("Contents");
  if (contents == nullptr) return std::vector<core::PdfObject>{};
  const core::PdfObject* resolved = QV_TRY(core::pdf_resolve_reference(document, *contents, budget, path));
  if (const auto* items = resolved->get_if<core::PdfArray>()) return *items;
  if (resolved->get_if<core::PdfStream>() != nullptr) return std::vector<core::PdfObject>{*contents};
  return std::unexpected(stamp_decode_error(path, "invalid PDF page Contents"));
}

core::Result<StampIsolation> isolate_page_content(const core::PdfDocument& document, core::PdfObjectId page,
                                                  const core::PdfBudget& budget, const fs::path& path) {
  const std::vector<core::PdfObject> entries = QV_TRY(page_content_entries(document, page, budget, path));
  const std::uint64_t limit = std::min(budget.allocation_limit / 32, kIsolationBudgetCap);
  std::string gathered;
  std::vector<std::size_t> starts;  // where each entry's bytes begin in `gathered`
  for (const core::PdfObject& entry : entries) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    const core::PdfObject* resolved = QV_TRY(core::pdf_resolve_reference(document, entry, budget, path));
    const auto stream = resolved->as_stream();
    if (!stream) return std::unexpected(stamp_library_error(path, stream.error()));
    // The subtraction is unsigned, so a full buffer has to give 0 here instead of wrapping round
    // to a huge allowance.
    const std::uint64_t room = gathered.size() >= limit ? 0 : limit - gathered.size();
    const auto decoded = core::pdf_decode_stream_limited(**stream, &document, room, true);
    if (!decoded) return std::unexpected(stamp_library_error(path, decoded.error()));
    // Reaching the limit already fails, which leaves room for the newline added below: with a
    // limit of 100, at most 99 bytes are held before it.
    if (gathered.size() + decoded->bytes.size() >= limit) {
      return std::unexpected(stamp_decode_error(path, "PDF content exceeds stamp isolation budget"));
    }
    starts.push_back(gathered.size());
    gathered.append(decoded->bytes.begin(), decoded->bytes.end());
    // Two streams never run together into one token.
    gathered.push_back('\n');
  }
  const std::string normalised = QV_TRY(core::scan_pdf_content(gathered, budget, path));
  const std::uint64_t operation_limit =
      std::min(core::pdf_saturating_mul(16, budget.entry_limit), kOperationCap);
  const std::uint64_t depth_limit = std::min<std::uint64_t>(budget.depth_limit, kDepthCap);
  std::uint64_t operations = 0;
  std::uint64_t depth = 0;
  QV_TRY(core::pdf_parse_content(
      normalised, budget, path, core::PdfInlineImageData::Skip,
      [&](const core::PdfContentOperation& operation) -> core::Result<void> {
        if (++operations > operation_limit) {
          return std::unexpected(stamp_decode_error(path, "PDF content operator limit exceeded"));
        }
        QV_TRY(core::pdf_check_deadline(budget, path));
        if (operation.op == "Q") {
          // A Q at depth 0 would pop the state saved by the prefix's own q and leave the suffix
          // with one Q too many, so the page is refused.
          if (depth == 0) {
            return std::unexpected(stamp_decode_error(path, "PDF graphics state restore below starting depth"));
          }
          --depth;
        } else if (operation.op == "q") {
          ++depth;
        }
        // Tested after the count, so a limit of 100 lets 99 levels stay open and fails on the
        // hundredth.
        if (depth >= depth_limit) {
          return std::unexpected(stamp_decode_error(path, "PDF graphics state nesting limit exceeded"));
        }
        return {};
      }));
  StampIsolation isolation;
  isolation.prefix = "q\n";
  // Content that reads q q Q ends at depth 1 and gets two Q lines; balanced or empty content gets
  // one, which answers the prefix.
  for (std::uint64_t level = 0; level <= depth; ++level) isolation.suffix += "Q\n";
  // Edits are found in the scanned text but applied to the gathered bytes, so an offset has to
  // mean the same byte in both.
  const auto edits = QV_TRY(plain_number_edits(normalised, budget, path));
  if (!edits || edits->empty()) return isolation;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // Every stream is followed by the newline added above.
    const std::size_t end = (i + 1 < starts.size() ? starts[i + 1] : gathered.size()) - 1;
    const auto inside = [&](const PlainNumberEdit& edit) { return edit.offset >= starts[i] && edit.offset < end; };
    if (std::none_of(edits->begin(), edits->end(), inside)) continue;
    const std::string_view own = std::string_view(gathered).substr(starts[i], end - starts[i]);
    isolation.plain_numbers.push_back(PlainNumberStream{i, apply_plain_numbers(own, starts[i], *edits)});
  }
  return isolation;
}

core::Error stamp_page_failure(std::string_view operation_id, std::size_t page_index, const fs::path& source,
                               const core::Error& error) {
  // Every error but a cancellation becomes UnsupportedInput, a budget failure included, and its
  // detail is dropped.
  if (error.kind == ErrorKind::Cancelled) return error;
  const std::string name = source.filename().string();
  // A path that ends in a separator has an empty file name; the whole path is shown then.
  const bool ordinary = !name.empty() && name != "." && name != "..";
  const std::string file = core::utf8_lossy(ordinary ? name : source.string());
  const std::string_view what =
      operation_id == "tool.pdf.add_watermark" ? "add a watermark" : "add page numbers";
  return core::pdf_error(ErrorKind::UnsupportedInput, source,
                         fmt::format("Couldn\u2019t {} to {}. Page {} uses drawing instructions that can\u2019t be "
                                     "stamped without changing the page.",
                                     what, file, page_index + 1));
}

}  // namespace quorvanta::engines::pdf
