/*
 * Works out the displayed size of a page and the box in which its text is visible. Both start from
 * read_box, which looks up an inherited box, follows its elements and orders the corners in single
 * precision, and both cut the MediaBox to the CropBox with intersect. pdf_page_size continues in
 * double, scales by UserUnit and then applies Rotate; pdf_visible_text_box stays in float, ignores
 * unit and rotation, and insists on a finite, non-empty result. A missing MediaBox is an error in
 * both, while a missing CropBox leaves the MediaBox as it is.
 */
#include "core/pdf/pdf_page_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/pdf/pdf_content_parse.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"

namespace quorvanta::core {
namespace {

// An Integer or Real as a 32-bit float; anything else is the type mismatch.
Result<float> number_as_float(const PdfObject& value, const std::filesystem::path& path) {
  // An Integer is converted in one step; by way of double, a value beyond 2^53 could be rounded
  // twice.
  if (const auto* integer = value.get_if<std::int64_t>()) return static_cast<float>(*integer);
  if (const std::optional<double> number = pdf_lenient_number(value)) return static_cast<float>(*number);
  return std::unexpected(pdf_box_error(pdf_type_mismatch("Integer or Real", value.type()), path));
}

Result<std::optional<PdfBoxRect>> read_box(const PdfDocument& document, PdfObjectId page, std::string_view key,
                                           const PdfBudget& budget, const std::filesystem::path& path) {
  auto value = QV_TRY(pdf_inherited_attribute(document, page, key, budget, path));
  // An absent key is a success without a value, which lets callers require the MediaBox and treat
  // the CropBox as optional.
  if (!value) return std::optional<PdfBoxRect>{};
  const auto* array = value->get_if<PdfArray>();
  if (array == nullptr) return std::unexpected(pdf_box_error(pdf_type_mismatch("Array", value->type()), path));
  if (array->size() != 4) return std::unexpected(invalid_pdf_page_box_error(path));
  PdfBoxRect box{};
  for (std::size_t i = 0; i < 4; ++i) {
    const PdfObject* element = QV_TRY(pdf_resolve_reference(document, (*array)[i], budget, path));
    box[i] = QV_TRY(number_as_float(*element, path));
  }
  // A rectangle may name any two opposite corners; readers put them in order.
  if (box[0] > box[2]) std::swap(box[0], box[2]);
  // intersect relies on this order of left, bottom, right, top: 612 792 0 0 has become 0 0 612 792
  // by now.
  if (box[1] > box[3]) std::swap(box[1], box[3]);
  return std::optional<PdfBoxRect>(box);
}

template <class Box>
Box intersect(Box media, const std::optional<Box>& crop) {
  if (!crop) return media;
  // A NaN in the CropBox leaves the MediaBox value: max/min keep the first
  // argument when a comparison with NaN fails.
  for (std::size_t i = 0; i < 2; ++i) {
    // Index i is the lower edge of an axis and i + 2 its upper edge. A NaN in `media` stays as
    // well, because a comparison with it fails too.
    if ((*crop)[i] > media[i]) media[i] = (*crop)[i];
    if ((*crop)[i + 2] < media[i + 2]) media[i + 2] = (*crop)[i + 2];
  }
  return media;
}

Error no_media_box(const std::filesystem::path& path) {
  return pdf_error(ErrorKind::DecodeFailed, path, "PDF page has no MediaBox");
}

}  // namespace

Result<std::optional<PdfBoxRect>> read_pdf_box_rect(const PdfDocument& document, PdfObjectId page,
                                                    std::string_view key, const PdfBudget& budget,
                                                    const std::filesystem::path& path) {
  return read_box(document, page, key, budget, path);
}

Result<std::optional<PdfBoxArray>> read_pdf_box_array(const PdfDocument& document, PdfObjectId page,
                                                      std::string_view key, const PdfBudget& budget,
                                                      const std::filesystem::path& path) {
  auto box = QV_TRY(read_box(document, page, key, budget, path));
  if (!box) return std::optional<PdfBoxArray>{};
  // Widening float to double is exact, so both public readers report the same numbers.
  return std::optional<PdfBoxArray>(PdfBoxArray{(*box)[0], (*box)[1], (*box)[2], (*box)[3]});
}

Result<PdfPageSize> pdf_page_size(const PdfDocument& document, PdfObjectId page, const PdfBudget& budget,
                                  const std::filesystem::path& path) {
  auto media = QV_TRY(read_pdf_box_array(document, page, "MediaBox", budget, path));
  if (!media) return std::unexpected(no_media_box(path));
  auto crop = QV_TRY(read_pdf_box_array(document, page, "CropBox", budget, path));
  const PdfBoxArray box = intersect(*media, crop);

  double unit = 1.0;
  auto user_unit = QV_TRY(pdf_inherited_attribute(document, page, "UserUnit", budget, path));
  if (user_unit) {
    const float value = QV_TRY(number_as_float(*user_unit, path));
    // The finite test stops NaN and infinity, the second test 0 and negative units.
    if (!std::isfinite(value) || !(value > 0.0f)) {
      return std::unexpected(pdf_error(ErrorKind::UnsupportedInput, path, "invalid PDF UserUnit"));
    }
    unit = value;
  }
  // A box of 612 by 792 with a unit of 2 gives 1224 by 1584. Boxes that do not meet are not
  // refused: a MediaBox ending at 612 and a CropBox starting at 700 give a width of -88 times the
  // unit, so a caller that needs a positive size must test for it.
  PdfPageSize size{unit * (box[2] - box[0]), unit * (box[3] - box[1])};

  auto rotate = QV_TRY(pdf_inherited_attribute(document, page, "Rotate", budget, path));
  if (!rotate) return size;
  const auto* degrees = rotate->get_if<std::int64_t>();
  if (degrees == nullptr) return std::unexpected(pdf_box_error(pdf_type_mismatch("Integer", rotate->type()), path));
  // Adding 360 before the second remainder lifts negative angles: -90 becomes 270, while 0 becomes
  // 360 and then 0 again.
  const std::int64_t r = ((*degrees % 360) + 360) % 360;
  if (r % 90 != 0) return std::unexpected(pdf_error(ErrorKind::UnsupportedInput, path, "invalid PDF page rotation"));
  // A page of 612 by 792 turned by 90 shows as 792 by 612; a half turn keeps the size.
  if (r == 90 || r == 270) std::swap(size.width, size.height);
  return size;
}

Result<PdfBoxRect> pdf_visible_text_box(const PdfDocument& document, PdfObjectId page, const PdfBudget& budget,
                                        const std::filesystem::path& path) {
  auto media = QV_TRY(read_pdf_box_rect(document, page, "MediaBox", budget, path));
  if (!media) return std::unexpected(no_media_box(path));
  auto crop = QV_TRY(read_pdf_box_rect(document, page, "CropBox", budget, path));
  const PdfBoxRect box = intersect(*media, crop);
  // Tested after the cut, so a NaN in the CropBox has already given way to the MediaBox value,
  // while one in the MediaBox is caught here.
  const bool finite = std::ranges::all_of(box, [](float v) { return std::isfinite(v); });
  if (!finite || !(box[2] > box[0]) || !(box[3] > box[1])) return std::unexpected(invalid_pdf_page_box_error(path));
  return box;
}

}  // namespace quorvanta::core
