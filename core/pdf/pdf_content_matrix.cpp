/*
 * Finds the transform that a page's own content leaves in force at its end and writes the `cm`
 * operator that undoes it, so that content appended after it starts from the page's initial
 * coordinates. content_inverse_matrix gets the joined streams from page_content and replays the
 * operators that matter to the matrix: q, Q and cm. Malformed content ends with DecodeFailed,
 * content above the placement budget with LimitsExceeded.
 */
#include "core/pdf/pdf_content_matrix.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "core/pdf/pdf_content_parse.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_page_boxes.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_stream_decode.h"

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kPlacementCap = 33554432;
constexpr std::size_t kMaxSavedStates = 100;

using Matrix = std::array<double, 6>;
constexpr Matrix kIdentity = {1, 0, 0, 1, 0, 0};

Error decode_failed(const std::filesystem::path& path, std::string_view detail) {
  return pdf_error(ErrorKind::DecodeFailed, path, detail);
}

Error over_budget(const std::filesystem::path& path) {
  return pdf_error(ErrorKind::LimitsExceeded, path, "PDF content exceeds text placement budget");
}

// M x CTM in the row-vector convention.
Matrix concatenate(const Matrix& m, const Matrix& ctm) {
  // A point goes through `m` first and then through `ctm`, so the order of the arguments matters.
  // Scaling by 2 as `m` with a shift of (10, 20) as `ctm` keeps the shift at (10, 20); swapped, it
  // becomes (20, 40).
  const auto [a, b, c, d, e, f] = ctm;
  return {m[0] * a + m[1] * c, m[0] * b + m[1] * d, m[2] * a + m[3] * c,
          m[2] * b + m[3] * d, m[4] * a + m[5] * c + e, m[4] * b + m[5] * d + f};
}

// The decoded content of every stream, each followed by a line feed.
Result<std::string> page_content(const PdfDocument& document, PdfObjectId page,
                                 const PdfBudget& budget, const std::filesystem::path& path) {
  const std::uint64_t limit = pdf_text_placement_budget(budget);
  std::string buffer;
  for (const PdfObjectId id : QV_TRY(pdf_page_content_ids(document, page, budget, path))) {
    QV_TRY(pdf_check_deadline(budget, path));
    const PdfObject* object = QV_TRY(pdf_library_result(pdf_get_object(document, id), path));
    const PdfStream* stream = object->get_if<PdfStream>();
    if (stream == nullptr) {
      return std::unexpected(
          decode_failed(path, pdf_type_mismatch("Stream", object->type()).description));
    }
    // The decoder gets just the room that is left, so a small stream that unpacks to a huge one is
    // stopped while decoding and not after filling memory.
    const std::uint64_t room = limit > buffer.size() ? limit - buffer.size() : 0;
    PdfResult<PdfDecodedStream> decoded = pdf_decode_stream_limited(*stream, &document, room, true);
    if (!decoded) {
      // The cap is this page's budget, not a fault of the file.
      if (decoded.error().failure == PdfLibraryFailure::DecompressionLimit) {
        return std::unexpected(over_budget(path));
      }
      return std::unexpected(decode_failed(path, decoded.error().description));
    }
    buffer.append(decoded->bytes.begin(), decoded->bytes.end());
    // Keeps the last token of one stream from running into the first of the next, as "Q" and "q"
    // would become "Qq". The added byte counts towards the limit.
    buffer.push_back('\n');
    if (buffer.size() > limit) return std::unexpected(over_budget(path));
  }
  return buffer;
}

}  // namespace

std::uint64_t pdf_text_placement_budget(const PdfBudget& budget) {
  // An allocation limit of 256 MiB gives 8 MiB; from 1 GiB upwards the cap of 32 MiB holds.
  return std::min(budget.allocation_limit / 32, kPlacementCap);
}

Result<std::vector<PdfObjectId>> pdf_page_content_ids(const PdfDocument& document,
                                                      PdfObjectId page, const PdfBudget& budget,
                                                      const std::filesystem::path& path) {
  const PdfDictionary* node = QV_TRY(pdf_library_result(pdf_get_dictionary(document, page), path));
  const PdfObject* contents = node->find("Contents");
  std::vector<PdfObjectId> ids;
  // A page without Contents is blank, not broken, and yields an empty list.
  if (contents == nullptr) return ids;
  const PdfObject* resolved = contents;
  if (const PdfObjectId* id = contents->get_if<PdfObjectId>()) {
    resolved = QV_TRY(pdf_resolve_reference(document, *contents, budget, path));
    // A reference to anything but an array is handed back as the single content stream. Whether it
    // really is a stream is checked by page_content, not here.
    if (resolved->get_if<PdfArray>() == nullptr) return std::vector<PdfObjectId>{*id};
  }
  const PdfArray* array = resolved->get_if<PdfArray>();
  // A value written directly in the page must be an array: PDF streams are always indirect
  // objects, which is also why each item below has to be a reference.
  if (array == nullptr) {
    return std::unexpected(decode_failed(path, pdf_type_mismatch("Array", resolved->type()).description));
  }
  for (const PdfObject& item : *array) {
    const PdfObjectId* id = item.get_if<PdfObjectId>();
    if (id == nullptr) {
      return std::unexpected(decode_failed(path, pdf_type_mismatch("Reference", item.type()).description));
    }
    ids.push_back(*id);
  }
  return ids;
}

Result<std::string> content_inverse_matrix(const PdfDocument& document, PdfObjectId page,
                                           const PdfBudget& budget,
                                           const std::filesystem::path& path) {
  const std::string content = QV_TRY(page_content(document, page, budget, path));
  Matrix ctm = kIdentity;
  std::vector<Matrix> saved;
  // All streams are parsed as one text, because a q and its Q may stand in different streams of a
  // page.
  QV_TRY(pdf_parse_content(
      content, budget, path, PdfInlineImageData::Skip,
      [&](const PdfContentOperation& operation) -> Result<void> {
        QV_TRY(pdf_check_deadline(budget, path));
        if (operation.op == "q") {
          saved.push_back(ctm);
          // Tested after the push: 100 nested states pass, the 101st fails.
          if (saved.size() > kMaxSavedStates) {
            return std::unexpected(decode_failed(path, "PDF graphics state nesting limit exceeded"));
          }
        } else if (operation.op == "Q") {
          // A Q without a q is an error, but states still saved when the content ends are not: the
          // matrix in force at that point is the one undone.
          if (saved.empty()) return std::unexpected(decode_failed(path, "unbalanced PDF graphics state"));
          ctm = saved.back();
          saved.pop_back();
        } else if (operation.op == "cm") {
          if (operation.operands.size() != 6) {
            return std::unexpected(decode_failed(path, "invalid PDF content matrix"));
          }
          Matrix m{};
          for (std::size_t i = 0; i < 6; ++i) m[i] = QV_TRY(pdf_number_value(operation.operands[i], path));
          ctm = concatenate(m, ctm);
        }
        return {};
      }));
  const auto [a, b, c, d, e, f] = ctm;
  const double det = a * d - b * c;
  // A matrix that flattens the page to a line or a point has determinant 0 and no inverse. The
  // finite test is needed as well, since NaN is not below 1e-12.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
    return std::unexpected(decode_failed(path, "singular PDF content matrix"));
  }
  // For the matrix 2 0 0 2 10 20 the determinant is 4 and the inverse is 0.5 0 0 0.5 -5 -10, which
  // takes (10, 20) back to (0, 0). Fixed notation is required because PDF numbers have no exponent
  // form.
  return fmt::format("{:.10f} {:.10f} {:.10f} {:.10f} {:.10f} {:.10f} cm\n", d / det, -b / det,
                     -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det);
}

}  // namespace quorvanta::core
