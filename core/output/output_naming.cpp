/*
 * Builds output names from three parts: a stem, a tail of suffix, counter and extension, and a
 * byte budget that the stem alone gives way to. Both public naming functions assemble the tail
 * first, refuse it if it fills the budget, and then cut the stem to the bytes left. Callers count
 * the candidate up from 1 until a name is free, so equal arguments must give equal names.
 */
#include "core/output/output_naming.h"

#include <fmt/format.h>

#include "core/format/format_table.h"
#include "core/format/utf8.h"

namespace quorvanta::core {
namespace {

// Both views point into the string that was split, which must outlive them.
struct SplitName {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// Splits at the last '.', unless that dot is the first character.
SplitName split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // ".profile" is all stem with no extension, while "name." has an extension that is present but
  // empty.
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Folds only ASCII letters, so the result does not depend on the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The stem of a source's file name; "backup.tar.gz" gives "backup". Absent
// when the path has no file name.
std::optional<std::string> source_stem(const std::filesystem::path& source) {
  const std::string name = source.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  SplitName split = split_extension(name);
  // Only the pair tar and gz loses two extensions; "photo.jpg.gz" keeps "photo.jpg".
  // output_name_from_source relies on this to find the inner extension.
  if (split.extension && equals_ignoring_case(*split.extension, "gz")) {
    SplitName inner = split_extension(split.stem);
    if (inner.extension && equals_ignoring_case(*inner.extension, "tar")) split.stem = inner.stem;
  }
  return std::string(split.stem);
}

std::string counter_text(CollisionStyle style, std::uint32_t candidate) {
  // The first candidate carries no number, so counting becomes visible at 2.
  if (candidate < 2) return {};
  return style == CollisionStyle::ParenNumber ? fmt::format(" ({})", candidate)
                                              : fmt::format(" {}", candidate);
}

// The gz format is handled before the table lookup because its output name needs the double
// extension. A format without a record or without listed extensions is used as its own extension.
std::string extension_text(std::string_view format) {
  if (format == "gz") return ".tar.gz";
  if (const std::optional<FormatId> id = canonical_format_id(format)) {
    if (const FormatRecord* record = format_record(*id);
        record != nullptr && !record->extensions.empty()) {
      return fmt::format(".{}", record->extensions.front());
    }
  }
  return fmt::format(".{}", format);
}

}  // namespace

std::string truncate_name_bytes(std::string_view bytes, std::size_t budget) {
  if (bytes.size() <= budget) return std::string(bytes);
  std::size_t end = 0;
  while (end < bytes.size()) {
    const std::size_t length = utf8_sequence_length(bytes, end);
    // A byte that starts no valid sequence counts as one byte, so the loop advances on malformed
    // names too. With budget 3, "abé" (4 bytes) stops at 2 and gives "ab".
    const std::size_t step = length == 0 ? 1 : length;
    if (end + step > budget) break;
    end += step;
  }
  return std::string(bytes.substr(0, end));
}

Result<std::string> name_output(CollisionStyle style, const std::filesystem::path& source,
                                std::optional<std::string_view> format,
                                std::optional<std::string_view> suffix, std::uint32_t candidate) {
  if (candidate < 1 || candidate > kMaxOutputCandidates) {
    return std::unexpected(error_new(ErrorKind::OutputNameExhausted, "name output", source,
                                     "candidate is outside the bounded search"));
  }
  std::string rest;
  if (suffix && !suffix->empty()) rest = fmt::format(" {}", *suffix);
  // The explicit length 3 keeps the NUL in the search set; without it the view would end before
  // that character.
  if (rest.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return std::unexpected(error_new(ErrorKind::InvalidOptions, "name output", source,
                                     "suffix must be a filename component"));
  }
  rest += counter_text(style, candidate);
  if (format) rest += extension_text(*format);
  // Refusing a tail of 255 bytes or more leaves at least one byte for the stem and keeps the
  // subtraction below from wrapping around.
  if (rest.size() >= kNameBudget) {
    return std::unexpected(error_new(ErrorKind::OutputNameExhausted, "name output", source,
                                     "suffix exceeds filename limit"));
  }
  std::string stem = source_stem(source).value_or("");
  if (stem.empty()) stem = "output";
  // For "photo.jpg" with suffix "small", candidate 2, the plain number style and no format, the
  // tail " small 2" takes 8 bytes. The stem may use 247, and the result is "photo small 2".
  return truncate_name_bytes(stem, kNameBudget - rest.size()) + rest;
}

Result<std::string> output_name_from_source(const std::filesystem::path& source,
                                            CollisionStyle style, std::uint32_t candidate) {
  const std::optional<std::string> stem = source_stem(source);
  if (!stem || stem->empty()) {
    return std::unexpected(error_new(ErrorKind::InvalidOptions, "name extracted file", source,
                                     "missing stream filename"));
  }
  // "photo.jpg" splits into "photo" and "jpg", so the counter goes between them and candidate 2
  // becomes "photo 2.jpg" rather than "photo.jpg 2".
  const SplitName inner = split_extension(*stem);
  std::string rest = counter_text(style, candidate);
  if (inner.extension) rest += fmt::format(".{}", *inner.extension);
  if (rest.size() >= kNameBudget) {
    return std::unexpected(error_new(ErrorKind::OutputNameExhausted, "name extracted file", source,
                                     "extension exceeds filename limit"));
  }
  return truncate_name_bytes(inner.stem, kNameBudget - rest.size()) + rest;
}

}  // namespace quorvanta::core
