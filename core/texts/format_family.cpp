/*
 * Finds the short family word for a format in two stages: a table of exceptions by id first, then
 * the format's category. Only images go further and consult the operation catalog, to tell
 * lossless from lossy. The returned words are literals, so the views stay valid.
 */
#include "core/texts/format_family.h"

#include <array>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

struct FamilyRow {
  std::string_view id;
  std::string_view word;
};

// Formats whose family the category alone would name wrongly.
constexpr std::array<FamilyRow, 17> kFamilyByFormat{{
    {"svg", "vector"},       {"gif", "animation"},   {"txt", "plain text"},
    {"xls", "spreadsheet"},  {"ods", "spreadsheet"}, {"xlsx", "spreadsheet"},
    {"ppt", "slides"},       {"odp", "slides"},      {"pptx", "slides"},
    {"srt", "text"},         {"vtt", "text"},        {"csv", "text"},
    {"tsv", "text"},         {"html", "web page"},   {"epub", "e-book"},
    {"heic", "lossy"},       {"md", "Markdown"},
}};

// An image format is lossless or lossy by the first conversion of the
// catalog that writes one file of that format and says which it is.
std::string_view image_family_word(std::string_view format_id) {
  // Catalog order decides when several conversions write the format. A matching row whose fidelity
  // is neither value does not end the search; if no row settles it, the word is "image".
  for (const OperationRecord& row : operation_catalog()) {
    if (row.op_class != OperationClass::Convert || row.output_kind != OutputKind::Files ||
        row.output_format.tag != OutputFormatTag::Fixed || row.output_format.fixed != format_id) {
      continue;
    }
    if (row.fidelity == Fidelity::Lossless) return "lossless";
    if (row.fidelity == Fidelity::Lossy) return "lossy";
  }
  return "image";
}

}  // namespace

// The exceptions must be tried before the category: "gif" gives "animation" here and never reaches
// the image branch.
std::string_view format_family_word(std::string_view format_id) {
  for (const FamilyRow& row : kFamilyByFormat) {
    if (row.id == format_id) return row.word;
  }
  const std::optional<FormatId> id = canonical_format_id(format_id);
  // This test has to precede the switch, which dereferences the id to fetch its record.
  if (!id) return "document";
  switch (format_record(*id)->category) {
    case FormatCategory::Image: return image_family_word(format_id);
    case FormatCategory::Audio: return "audio only";
    case FormatCategory::Video: return "video";
    case FormatCategory::Subtitle: return "text";
    case FormatCategory::Archive: return "archive";
    case FormatCategory::Pdf:
    case FormatCategory::Document:
    case FormatCategory::Presentation:
    case FormatCategory::Spreadsheet:
    case FormatCategory::Ebook: return "document";
  }
  return "document";
}

}  // namespace quorvanta::core
