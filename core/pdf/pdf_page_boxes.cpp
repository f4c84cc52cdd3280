/*
 * Reads the boxes, rotation and unit of one page through pdf_inherited_attribute, in a strict and
 * a lenient form that share their parsing. parse_page_box turns an array into ordered corners, and
 * intersect cuts one box to another. page_visible_box goes through read_page_box, which refuses
 * empty or non-finite boxes, and then tests overlap and rotation. page_layout_geometry calls
 * parse_page_box directly and hands back what results, so its callers have to cope with inverted
 * boxes, odd angles and NaN values.
 */
#include "core/pdf/pdf_page_boxes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/pdf/pdf_content_parse.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"

namespace quorvanta::core {

namespace {

Error decode_failed(const std::filesystem::path& path, std::string_view detail) {
  return pdf_error(ErrorKind::DecodeFailed, path, detail);
}

Error type_error(std::string_view expected, PdfObjectType found,
                 const std::filesystem::path& path) {
  // The description of the mismatch is taken over, while the kind becomes DecodeFailed and the
  // path is the caller's.
  return decode_failed(path, pdf_type_mismatch(expected, found).description);
}

// Rotate reduced to 0 ... 359; absent is 0.
Result<int> read_rotation(const PdfDocument& document, PdfObjectId page, const PdfBudget& budget,
                          const std::filesystem::path& path) {
  const std::optional<PdfObject> value =
      QV_TRY(pdf_inherited_attribute(document, page, "Rotate", budget, path));
  if (!value) return 0;
  const std::int64_t* integer = value->get_if<std::int64_t>();
  if (integer == nullptr) return std::unexpected(type_error("Integer", value->type(), path));
  // The remainder takes the sign of the dividend: 450 gives 90, while -90 stays -90 and becomes
  // 270 in the next step. Reducing first also makes the value fit an int.
  std::int64_t rotation = *integer % 360;
  if (rotation < 0) rotation += 360;
  return static_cast<int>(rotation);
}

// The MediaBox cut to the CropBox; with `keep_nan` a NaN CropBox value keeps
// the MediaBox's value.
PdfPageBox intersect(const PdfPageBox& media, const PdfPageBox& crop, bool keep_nan) {
  // The larger lower edge and the smaller upper edge win: a MediaBox from 0 to 612 and a CropBox
  // from 10 to 700 give 10 to 612. Ranges that do not meet come out inverted (0 to 612 and 700 to
  // 800 give 700 to 612), which is how page_visible_box detects them.
  const auto low = [keep_nan](double m, double c) {
    return keep_nan && std::isnan(c) ? m : std::max(m, c);
  };
  const auto high = [keep_nan](double m, double c) {
    return keep_nan && std::isnan(c) ? m : std::min(m, c);
  };
  return {low(media.x0, crop.x0), low(media.y0, crop.y0), high(media.x1, crop.x1),
          high(media.y1, crop.y1)};
}

}  // namespace

Result<double> pdf_number_value(const PdfObject& value, const std::filesystem::path& path) {
  if (const std::optional<double> number = pdf_lenient_number(value)) {
    // Digits beyond float precision are lost here: 16777217 comes back as 16777216.
    return static_cast<double>(static_cast<float>(*number));
  }
  return std::unexpected(type_error("Integer or Real", value.type(), path));
}

Result<PdfPageBox> parse_page_box(const PdfDocument& document, const PdfObject& value,
                                  const PdfBudget& budget, const std::filesystem::path& path) {
  const PdfArray* array = value.get_if<PdfArray>();
  // `value` itself is not followed, so a reference passed in fails as a type mismatch; the
  // elements are resolved below.
  if (array == nullptr) return std::unexpected(type_error("Array", value.type(), path));
  if (array->size() != 4) return std::unexpected(invalid_pdf_page_box_error(path));
  std::array<double, 4> numbers{};
  for (std::size_t i = 0; i < 4; ++i) {
    const PdfObject* element = QV_TRY(pdf_resolve_reference(document, (*array)[i], budget, path));
    numbers[i] = QV_TRY(pdf_number_value(*element, path));
  }
  // A rectangle may name any two opposite corners; readers take it so. (A
  // NaN stays where it was, for the lenient reader to replace.)
  if (numbers[0] > numbers[2]) std::swap(numbers[0], numbers[2]);
  // x and y are ordered independently, so the corners 0 792 and 612 0 also become 0 0 612 792.
  if (numbers[1] > numbers[3]) std::swap(numbers[1], numbers[3]);
  return PdfPageBox{numbers[0], numbers[1], numbers[2], numbers[3]};
}

Result<std::optional<PdfPageBox>> read_page_box(const PdfDocument& document, PdfObjectId page,
                                                std::string_view name, const PdfBudget& budget,
                                                const std::filesystem::path& path) {
  const std::optional<PdfObject> value =
      QV_TRY(pdf_inherited_attribute(document, page, name, budget, path));
  if (!value) return std::optional<PdfPageBox>();
  const PdfPageBox box = QV_TRY(parse_page_box(document, *value, budget, path));
  const bool finite = std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) &&
                      std::isfinite(box.y1);
  // A zero width or height is refused as well: 0 0 0 792 fails because 0 < 0 is false.
  if (!finite || !(box.x0 < box.x1) || !(box.y0 < box.y1)) {
    return std::unexpected(invalid_pdf_page_box_error(path));
  }
  return std::optional<PdfPageBox>(box);
}

Result<PdfVisibleBox> page_visible_box(const PdfDocument& document, PdfObjectId page,
                                       const PdfBudget& budget, const std::filesystem::path& path) {
  const std::optional<PdfPageBox> media =
      QV_TRY(read_page_box(document, page, "MediaBox", budget, path));
  if (!media) return std::unexpected(decode_failed(path, "PDF page has no MediaBox"));
  const std::optional<PdfPageBox> crop =
      QV_TRY(read_page_box(document, page, "CropBox", budget, path));
  // NaN handling is not needed here, since read_page_box has refused non-finite values in both
  // boxes.
  const PdfPageBox box = crop ? intersect(*media, *crop, false) : *media;
  // Both boxes are non-empty by themselves, but their overlap may not be. Boxes that merely share
  // an edge, such as 0 to 612 and 612 to 700, lead to 612 < 612 and are refused.
  if (!(box.x0 < box.x1) || !(box.y0 < box.y1)) {
    return std::unexpected(decode_failed(path, "PDF page boxes do not intersect"));
  }
  const int rotation = QV_TRY(read_rotation(document, page, budget, path));
  if (rotation % 90 != 0) return std::unexpected(decode_failed(path, "invalid PDF page rotation"));
  return PdfVisibleBox{box, rotation};
}

Result<PdfLayoutGeometry> page_layout_geometry(const PdfDocument& document, PdfObjectId page,
                                               const PdfBudget& budget,
                                               const std::filesystem::path& path) {
  const std::optional<PdfObject> media_value =
      QV_TRY(pdf_inherited_attribute(document, page, "MediaBox", budget, path));
  if (!media_value) return std::unexpected(decode_failed(path, "missing PDF page box"));
  PdfLayoutGeometry geometry;
  // Calling read_page_box instead would refuse an empty or infinite box, which this reader lets
  // through.
  geometry.box = QV_TRY(parse_page_box(document, *media_value, budget, path));
  const std::optional<PdfObject> crop_value =
      QV_TRY(pdf_inherited_attribute(document, page, "CropBox", budget, path));
  if (crop_value) {
    const PdfPageBox crop = QV_TRY(parse_page_box(document, *crop_value, budget, path));
    geometry.box = intersect(geometry.box, crop, true);
  }
  const std::optional<PdfObject> unit =
      QV_TRY(pdf_inherited_attribute(document, page, "UserUnit", budget, path));
  if (unit) geometry.user_unit = QV_TRY(pdf_number_value(*unit, path));
  // An angle such as 45 passes here; the quarter-turn rule belongs to page_visible_box.
  geometry.rotation = QV_TRY(read_rotation(document, page, budget, path));
  return geometry;
}

}  // namespace quorvanta::core
