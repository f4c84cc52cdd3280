/*
 * Reads and edits messages held as PbFields, parsing nested bytes only when a path or a search
 * enters them. The path reader and writer recurse one number at a time; the writer edits a parsed
 * copy and re-encodes each enclosing message on the way back out. Entry and key readers share one
 * helper that parses a field's bytes and takes its varint key. The text search walks nested
 * messages and tests what does not parse as one. Nothing is kept between calls, and results are
 * copies that do not point into the input.
 */
#include "pages-codec/iwa/field_paths.h"

#include <bit>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/error/result.h"
#include "core/error/utf8.h"
#include "pages-codec/iwa/references.h"

namespace quorvanta::pages_codec {
namespace {

// The key of a keyed entry held in `field`, with its parsed fields.
std::optional<IwaKeyedEntry> keyed_entry(const PbField& field) {
  const std::string* bytes = pb_bytes(field.value);
  if (bytes == nullptr) return std::nullopt;
  auto parsed = iwa_parse_fields_lossless(*bytes);
  if (!parsed) return std::nullopt;
  const PbField* first = iwa_first_field(*parsed, 1);
  if (first == nullptr) return std::nullopt;
  const auto key = pb_varint(first->value);
  if (!key) return std::nullopt;
  return IwaKeyedEntry{*key, std::move(*parsed)};
}

// Fields that hold no keyed entry are skipped in both modes; `nonzero` also drops entries whose
// key is 0. Duplicate keys stay, in field order.
std::vector<std::uint64_t> entry_keys(const PbFields& fields, std::uint32_t number, bool nonzero) {
  std::vector<std::uint64_t> keys;
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    const auto entry = keyed_entry(field);
    if (entry && (!nonzero || entry->key != 0)) keys.push_back(entry->key);
  }
  return keys;
}

// Alphabetic, or a number of category Nd, Nl or No (so "½", "²" and "Ⅰ" count).
bool alphabetic_or_numeric(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(code)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// `path` is one shared buffer, pushed before a field is examined and popped after it, so each leaf
// must store its own copy. With `depth` 1 only the fields given here can become leaves, since the
// recursive call returns at once.
void collect_leaves(const PbFields& fields, IwaFieldPath& path, std::size_t depth,
                    std::vector<IwaTextLeaf>& leaves) {
  if (depth == 0) return;
  for (const PbField& field : fields) {
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    path.push_back(field.number);
    // The message parse comes first: bytes that happen to parse as a message are never tried as
    // text, even when they would read as such.
    if (const auto nested = iwa_parse_fields_lossless(*bytes)) {
      collect_leaves(*nested, path, depth - 1, leaves);
    } else if (auto text = iwa_readable_text(*bytes)) {
      leaves.push_back(IwaTextLeaf{path, std::move(*text)});
    }
    path.pop_back();
  }
}

}  // namespace

std::optional<PbValue> iwa_get_field_value(const PbFields& fields,
                                           std::span<const std::uint32_t> path) {
  if (path.empty()) return std::nullopt;
  const PbField* field = iwa_first_field(fields, path.front());
  if (field == nullptr) return std::nullopt;
  if (path.size() == 1) return field->value;
  const std::string* bytes = pb_bytes(field->value);
  if (bytes == nullptr) return std::nullopt;
  // The parsed message is local to this call, so the result has to be a copy rather than a pointer
  // into it.
  const auto nested = iwa_parse_fields_lossless(*bytes);
  if (!nested) return std::nullopt;
  return iwa_get_field_value(*nested, path.subspan(1));
}

IwaResult<void> iwa_set_field_path(PbFields& fields, std::span<const std::uint32_t> path,
                                   std::optional<PbValue> value) {
  if (path.empty()) return std::unexpected("empty field path");
  const std::uint32_t number = path.front();
  if (path.size() == 1) {
    if (value) {
      iwa_set_field(fields, number, std::move(*value));
    } else {
      iwa_remove_field(fields, number);
    }
    return {};
  }
  PbField* field = iwa_first_field(fields, number);
  if (field == nullptr) {
    // Removing something below a missing field is already done, so it succeeds; only setting a
    // value there is an error.
    if (!value) return {};
    return std::unexpected(fmt::format(
        "field {} does not exist, and a message this codec invents would carry only the fields "
        "it was asked for \u2014 copy a style that has one instead",
        number));
  }
  const std::string* bytes = pb_bytes(field->value);
  std::optional<PbFields> nested;
  // Empty bytes skip the parser and start as a message without fields, so a path with one number
  // left can set its first field.
  if (bytes != nullptr) nested = bytes->empty() ? PbFields{} : iwa_parse_fields_lossless(*bytes);
  if (!nested) return std::unexpected(fmt::format("field {} is not a nested message", number));
  // The recursion changes only `nested`. An error returns here, before the write-back, which is
  // what keeps `fields` untouched at every level.
  QV_TRY(iwa_set_field_path(*nested, path.subspan(1), std::move(value)));
  field->value = PbBytes{iwa_encode_fields(*nested)};
  return {};
}

std::vector<IwaKeyedEntry> iwa_keyed_entries(std::span<const PbField> fields) {
  std::vector<IwaKeyedEntry> entries;
  for (const PbField& field : fields) {
    if (auto entry = keyed_entry(field)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::uint32_t iwa_first_keyed_field_number(const PbFields& fields) {
  for (const PbField& field : fields) {
    // A result of 1 can mean a match in field 1 or no match at all.
    if (iwork_field_is_reference_like(field)) return field.number;
  }
  return 1;
}

std::vector<std::uint64_t> iwa_entry_keys(const PbFields& fields, std::uint32_t number) {
  return entry_keys(fields, number, false);
}

std::vector<std::uint64_t> iwa_nonzero_entry_keys(const PbFields& fields, std::uint32_t number) {
  return entry_keys(fields, number, true);
}

IwaReferencesAt iwa_references_at(const PbFields& fields, std::span<const std::uint32_t> numbers) {
  IwaReferencesAt result;
  for (const std::uint32_t number : numbers) {
    const PbField* field = iwa_first_field(fields, number);
    const auto entry = field ? keyed_entry(*field) : std::nullopt;
    // A gap ends the list instead of being skipped: for numbers 1, 2, 3 with field 2 missing, only
    // the key of field 1 is returned and field 3 is not looked at.
    if (!entry || entry->key == 0) {
      result.stopped_early = true;
      break;
    }
    result.keys.push_back(entry->key);
  }
  return result;
}

std::optional<std::string> iwa_readable_text(std::string_view bytes) {
  // The loop below decodes without checking, so validity must be settled first.
  if (bytes.empty() || !core::is_valid_utf8(bytes)) return std::nullopt;
  bool has_alphanumeric = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = core::utf8_sequence_length(bytes, i);
    const char32_t c = core::utf8_decode(bytes, i, length);
    // Tab and newline fall below 0x20, so multi-line text is refused too. The loop runs to the end
    // even after a letter is found, because a later control character still rejects the whole.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
    has_alphanumeric = has_alphanumeric || alphabetic_or_numeric(c);
    i += length;
  }
  if (!has_alphanumeric) return std::nullopt;
  return std::string(bytes);
}

void iwa_collect_text_leaves(const PbFields& fields, std::span<const std::uint32_t> prefix,
                             std::size_t depth, std::vector<IwaTextLeaf>& leaves) {
  // The prefix only labels the results; it is not followed inside `fields`, which is searched from
  // its own top level.
  IwaFieldPath path(prefix.begin(), prefix.end());
  collect_leaves(fields, path, depth, leaves);
}

void iwa_set_float4_fields(PbFields& fields, float first, float second, float third,
                           float fourth) {
  iwa_set_field(fields, 3, PbFixed32{std::bit_cast<std::uint32_t>(first)});
  iwa_set_field(fields, 4, PbFixed32{std::bit_cast<std::uint32_t>(second)});
  iwa_set_field(fields, 5, PbFixed32{std::bit_cast<std::uint32_t>(third)});
  iwa_set_field(fields, 6, PbFixed32{std::bit_cast<std::uint32_t>(fourth)});
}

std::size_t iwa_add_reference_beside(PbFields& fields, std::uint64_t old_id,
                                     std::uint64_t new_id) {
  // Numbers are gathered before anything is added, so the additions cannot disturb the loop or be
  // matched themselves when both ids are equal. Two matches under one number give two additions.
  std::vector<std::uint32_t> numbers;
  for (const PbField& field : fields) {
    if (iwork_field_reference_id(field) == old_id) numbers.push_back(field.number);
  }
  for (const std::uint32_t number : numbers) {
    iwa_put_field(fields, number, iwork_reference_value(new_id));
  }
  return numbers.size();
}

void iwa_recount_fields(PbFields& fields, std::span<const std::uint32_t> prefix,
                        std::span<const std::uint32_t> numbers) {
  IwaFieldPath path(prefix.begin(), prefix.end());
  std::uint64_t count = 0;
  for (const std::uint32_t number : numbers) {
    path.push_back(number);
    if (const auto value = iwa_get_field_value(fields, path)) {
      if (const std::string* bytes = pb_bytes(*value)) {
        // Counts direct fields, each repeat included: nested messages with 3 and 2 fields give 5.
        // A missing or unparsable one adds nothing.
        if (const auto nested = iwa_parse_fields_lossless(*bytes)) count += nested->size();
      }
    }
    path.pop_back();
  }
  // Each pop above restored the bare prefix, so this names its field 10. If the prefix does not
  // lead to a nested message, the write fails and `fields` stays as it was.
  path.push_back(10);
  (void)iwa_set_field_path(fields, path, PbVarint{count});
}

}  // namespace quorvanta::pages_codec
