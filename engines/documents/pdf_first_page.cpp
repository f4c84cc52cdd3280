/*
 * Works out how large a PDF's first page appears by loading the file's objects and walking from
 * the page dictionary up its Parent links. read_first_page_size opens and loads the file under a
 * budget and takes the first entry of the page tree. It then asks page_inherited_box for the two
 * boxes and page_inherited_value for the rotation. Both lookups share one upward walk, and
 * references met on the way are followed by resolved(). Failures come back as errors that name the
 * source path, not the path of the PDF being read.
 */
#include "engines/documents/pdf_first_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/document/document_model.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_tree.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

// Together the two counts make every walk finite: a Parent cycle or a reference that leads back to
// itself runs into its limit instead of looping forever.
constexpr std::size_t kMaxDictionaries = 128;
constexpr std::uint64_t kDecodeCap = 32u << 20;
constexpr int kMaxReferenceHops = 32;

core::Error decode_failed(const std::filesystem::path& source, std::string detail) {
  return core::document_error(ErrorKind::DecodeFailed, source, std::move(detail));
}

// The object itself, or the object a reference (chain) points at.
core::Result<const core::PdfObject*> resolved(const core::PdfDocument& document, const core::PdfObject* value,
                                              const std::filesystem::path& source) {
  // Each round tests the value before following it, so the last round's lookup is not tested
  // again: 31 references in a row still resolve, while 32 end in the error below.
  for (int hop = 0; hop < kMaxReferenceHops; ++hop) {
    const auto* id = value->get_if<core::PdfObjectId>();
    if (id == nullptr) return value;
    auto target = core::pdf_get_object(document, *id);
    if (!target) return std::unexpected(decode_failed(source, target.error().description));
    value = *target;
  }
  return std::unexpected(decode_failed(source, "PDF reference chain too long"));
}

// The smaller or larger value; a NaN operand yields the other one.
double lower(double a, double b) { return std::fmin(a, b); }
double higher(double a, double b) { return std::fmax(a, b); }

}  // namespace

core::Result<std::optional<core::PdfObject>> page_inherited_value(const core::PdfDocument& document,
                                                                  core::PdfObjectId page, std::string_view key,
                                                                  const std::filesystem::path& source) {
  // The nearest dictionary wins: a key on the page itself hides the same key on its ancestors. An
  // absent key gives none, which callers must keep apart from an error such as a failed lookup.
  core::PdfObjectId current = page;
  for (std::size_t visited = 1;; ++visited) {
    auto dictionary = core::pdf_get_dictionary(document, current);
    if (!dictionary) return std::unexpected(decode_failed(source, dictionary.error().description));
    if (const core::PdfObject* value = (*dictionary)->find(key)) {
      const core::PdfObject* target = QV_TRY(resolved(document, value, source));
      // The object is copied out, so the result does not depend on the pointer into the document.
      return std::optional<core::PdfObject>(*target);
    }
    const core::PdfObject* parent = (*dictionary)->find("Parent");
    if (parent == nullptr) return std::nullopt;
    const auto* reference = parent->get_if<core::PdfObjectId>();
    if (reference == nullptr) return std::nullopt;
    // The count starts at 1 for the page itself, so the 128th dictionary is still searched and the
    // error comes only if it lacks the key and names a further parent.
    if (visited == kMaxDictionaries) {
      return std::unexpected(
          core::document_error(ErrorKind::LimitsExceeded, source, "PDF page inheritance limit exceeded"));
    }
    current = *reference;
  }
}

// Integers and reals are both widened to double, in array order. The number of elements is not
// checked here; a caller that indexes the result must first make sure there are four.
core::Result<std::optional<std::vector<double>>> page_inherited_box(const core::PdfDocument& document,
                                                                    core::PdfObjectId page, std::string_view key,
                                                                    const std::filesystem::path& source) {
  const std::optional<core::PdfObject> value = QV_TRY(page_inherited_value(document, page, key, source));
  if (!value) return std::nullopt;
  const auto* array = value->get_if<core::PdfArray>();
  if (array == nullptr) {
    return std::unexpected(decode_failed(source, core::pdf_type_mismatch("Array", value->type()).description));
  }
  std::vector<double> numbers;
  for (const core::PdfObject& element : *array) {
    if (const auto* integer = element.get_if<std::int64_t>()) {
      numbers.push_back(static_cast<double>(*integer));
    } else if (const auto* real = element.get_if<double>()) {
      numbers.push_back(*real);
    } else {
      return std::unexpected(
          decode_failed(source, core::pdf_type_mismatch("Integer or Real", element.type()).description));
    }
  }
  return numbers;
}

core::Result<PageSize> read_first_page_size(const std::filesystem::path& pdf, const std::filesystem::path& source,
                                            std::uint64_t allocation_limit) {
  core::PdfBudget budget;
  // A 32nd of the allowance, capped at 32 MiB: an allocation limit of 512 MiB gives 16 MiB, and 1
  // GiB or more gives the full cap.
  budget.allocation_limit = std::min(allocation_limit / 32, kDecodeCap);
  budget.input_byte_limit = UINT64_MAX;
  budget.archive_input_byte_limit = UINT64_MAX;
  budget.stream_input_byte_limit = UINT64_MAX;
  budget.output_byte_limit = UINT64_MAX;
  budget.entry_limit = 10000;
  budget.depth_limit = 128;
  budget.max_image_side = 16384;
  // No job context is passed in, so the time limits are a fixed day counted from this call.
  budget.timeout = std::chrono::hours(24);
  budget.time_left = std::chrono::hours(24);
  budget.started = std::chrono::steady_clock::now();

  platform::UniqueFd fd(::open(pdf.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(decode_failed(source, core::IoError::from_errno(errno).message()));
  auto bytes = core::read_pdf_bounded(budget, fd.get(), UINT64_MAX, source);
  if (!bytes) return std::unexpected(decode_failed(source, bytes.error().detail));
  auto document = core::load_pdf_document(*bytes, budget, source);
  if (!document) return std::unexpected(decode_failed(source, document.error().detail));
  auto pages = core::pdf_page_tree(*document, budget, source);
  if (!pages) {
    // A page tree refused as unsupported input gets the same message as an empty page list, so
    // callers see one wording for both.
    if (pages.error().kind == ErrorKind::UnsupportedInput) return std::unexpected(decode_failed(source, "PDF has no pages"));
    return std::unexpected(decode_failed(source, pages.error().detail));
  }
  if (pages->empty()) return std::unexpected(decode_failed(source, "PDF has no pages"));
  const core::PdfObjectId page = pages->front();

  const auto media = QV_TRY(page_inherited_box(*document, page, "MediaBox", source));
  if (!media) return std::unexpected(decode_failed(source, "PDF has no page box"));
  const auto crop_box = QV_TRY(page_inherited_box(*document, page, "CropBox", source));
  // Without a CropBox the MediaBox stands in for it, and the intersection below leaves it
  // unchanged.
  const std::vector<double>& crop = crop_box ? *crop_box : *media;
  if (media->size() != 4 || crop.size() != 4) return std::unexpected(decode_failed(source, "invalid PDF page box"));
  // The overlap runs from the larger lower corner to the smaller upper one. MediaBox [0 0 612 792]
  // with CropBox [10 20 600 780] gives 600 - 10 = 590 wide and 780 - 20 = 760 high.
  double width = lower((*media)[2], crop[2]) - higher((*media)[0], crop[0]);
  double height = lower((*media)[3], crop[3]) - higher((*media)[1], crop[1]);

  const auto rotate = QV_TRY(page_inherited_value(*document, page, "Rotate", source));
  if (rotate) {
    if (const auto* turns = rotate->get_if<std::int64_t>()) {
      // The remainder keeps the sign of a negative angle, so -90 becomes 270 and swaps the sides,
      // as 450 does by becoming 90. A half turn leaves the size as it is.
      std::int64_t r = *turns % 360;
      if (r < 0) r += 360;
      if (r == 90 || r == 270) std::swap(width, height);
    }
  }
  // Boxes that do not overlap give a zero or negative side, and a corner that is NaN in both boxes
  // gives a NaN side; both end here, so a returned size is finite and positive.
  if (!std::isfinite(width) || !(width > 0) || !std::isfinite(height) || !(height > 0)) {
    return std::unexpected(decode_failed(source, "invalid PDF page dimensions"));
  }
  return PageSize{width, height};
}

}  // namespace quorvanta::engines::documents
