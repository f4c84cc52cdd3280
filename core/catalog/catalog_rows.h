// Building blocks of the catalog's row files (private to core/catalog).
//
// A conversion's source and target are read from its id when the program is
// compiled: `convert<"convert.png.jpg">` accepts exactly png and writes jpg,
// and an id whose formats are not in the format table does not compile. Each
// engine's rows are returned by one function below, as a view of an array
// that is a compile-time constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/catalog/operation_record.h"
#include "core/format/format_table.h"
#include "core/params/param_spec.h"

namespace quorvanta::core::catalog_rows {

// A string literal usable as a template argument; the argument object has
// static storage, so views into it stay valid for the whole program.
template <std::size_t N>
struct Lit {
  char text[N]{};
  consteval Lit(const char (&s)[N]) {  // NOLINT: implicit on purpose
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// "convert.<source>.<target>": the text between the first and second dot,
// and the text after the second dot. (A plain loop: the library's find is not
// usable on template argument objects in constant evaluation with g++ 12.)
consteval std::size_t nth_dot(std::string_view id, int n) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] == '.' && --n == 0) return i;
  }
  throw "operation id has too few dots";
}
consteval std::string_view convert_source(std::string_view id) {
  const std::size_t first = nth_dot(id, 1);
  return id.substr(first + 1, nth_dot(id, 2) - first - 1);
}
consteval std::string_view convert_target(std::string_view id) {
  return id.substr(nth_dot(id, 2) + 1);
}

// Byte comparison for constant evaluation (see nth_dot).
consteval bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Static one-element format lists for selectors.
template <Lit Id>
inline constexpr FormatId kSourceOf[] = {known_format_id(convert_source(Id.view()))};
template <Lit Format>
inline constexpr FormatId kOnly[] = {known_format_id(Format.view())};

// The display group of a conversion unless its engine says otherwise: the
// family of its source format (the group and category numbers agree).
consteval DisplayGroup group_of_source(std::string_view id) {
  const std::string_view source = convert_source(id);
  for (const FormatRecord& record : kFormatTable) {
    if (record.id == source) return static_cast<DisplayGroup>(record.category);
  }
  throw "conversion source is not a format id";
}

// ConvertOptions::group for "the family of the source format".
inline constexpr auto kSourceFamily = static_cast<DisplayGroup>(0xFF);

struct ConvertOptions {
  std::uint8_t domain = domain::kImageConversion;
  Fidelity fidelity = Fidelity::Neither;
  std::span<const ParamSpec> params = {};
  OutputKind output = OutputKind::Files;
  DisplayGroup group = kSourceFamily;
  bool archive_or_folder = false;
  bool platform_decoder = false;
};

// A conversion row: one job per input, inputs of the source format only, one
// fixed output extension equal to the target id.
template <Lit Id>
constexpr OperationRecord convert(const ConvertOptions& o) {
  constexpr std::string_view id = Id.view();
  static_assert(id.starts_with("convert."));
  static_assert(known_format_id(convert_target(id)).as_str() == convert_target(id));
  return OperationRecord{
      .id = id,
      .op_class = OperationClass::Convert,
      .arity = arity_each(),
      .selector = {SelectorKind::Formats, kSourceOf<Id>, FormatCategory::Image},
      .output_kind = o.output,
      .output_format = {OutputFormatTag::Fixed, convert_target(id), {}},
      .combined_naming = CombinedNaming::Source,
      .params = o.params,
      .default_suffix = {},
      .fidelity = o.fidelity,
      .editor = std::nullopt,
      .archive_or_folder = o.archive_or_folder,
      .platform_decoder = o.platform_decoder,
      .domain = o.domain,
      .display_group = o.group == kSourceFamily ? group_of_source(id) : o.group,
  };
}

// For declarations without a default.
inline constexpr std::nullopt_t kNoDefault = std::nullopt;

// Declarations several engines share.
// The recognition language of OCR and of PDF pages without a text layer.
inline constexpr ParamSpec kLanguageParams[] = {
    param_choice("language",
                 {"eng", "rus", "chi_sim", "chi_tra", "jpn", "kor", "ara", "heb", "hin", "mar",
                  "guj", "ben", "tam", "tel"},
                 "eng"),
};
// The four metadata editors. `set` and `remove` hold JSON texts; their
// defaults are the empty object and the empty array, so a request that gives
// neither still reads as valid JSON.
inline constexpr ParamSpec kMetadataParams[] = {
    param_text("set", "{}"),
    param_text("remove", "[]"),
    param_bool("remove_all", false),
};
// Same-format compression: a byte target or a reduction, neither required.
inline constexpr ParamSpec kCompressParams[] = {
    param_int("target_bytes", 1, std::int64_t{1} << 53, kNoDefault),
    param_float("reduction_percent", 0, 100, kNoDefault),
};

// The rows of each engine, in the order that engine's rows stand in the
// catalog. operation_catalog.cpp puts the blocks together.
std::span<const OperationRecord> builtin_raster_rows();
std::span<const OperationRecord> background_removal_rows();
std::span<const OperationRecord> text_rows();
std::span<const OperationRecord> subtitle_rows();
std::span<const OperationRecord> sheet_rows();
std::span<const OperationRecord> archive_rows();
std::span<const OperationRecord> image_tools_rows();
std::span<const OperationRecord> image_metadata_rows();
std::span<const OperationRecord> heic_rows();
std::span<const OperationRecord> vector_rows();
std::span<const OperationRecord> pdf_metadata_rows();
std::span<const OperationRecord> media_metadata_rows();
std::span<const OperationRecord> media_rows();
std::span<const OperationRecord> ocr_rows();
std::span<const OperationRecord> documents_rows();
std::span<const OperationRecord> pdf_rows();
std::span<const OperationRecord> platform_actions_rows();

}  // namespace quorvanta::core::catalog_rows
