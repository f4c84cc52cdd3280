/*
 * Turns JSON text into an OcrPage in two stages: a generic tree is read first, then small typed
 * readers walk it from the page down to blocks, lines, tokens and points. Record lets the struct
 * readers take objects and positional arrays alike, by giving each field a fixed index. Records
 * hold pointers into the tree, so the tree has to outlive them, while the finished page owns its
 * data. A broken rule is reported as a JsonReadError with a position, which the public function
 * turns into text.
 */
#include "ocr/ocr_page_json.h"

#include <fmt/format.h>

#include <array>
#include <initializer_list>
#include <limits>
#include <span>

#include "core/error/result.h"
#include "core/json/json_tree.h"
#include "core/json/strict_object.h"

namespace quorvanta::ocr {
namespace {

using core::JsonReadError;
using core::JsonValue;
using Type = JsonValue::Type;

// A value, or the broken rule with its position in the input.
template <class T>
using Read = std::expected<T, JsonReadError>;

// Deeper nesting than this many arrays and objects is refused.
constexpr std::size_t kMaxNesting = 127;

// Accepts 0 to 4294967295; a negative number, a larger one or one held as Float is a type error,
// not clamped or rounded.
Read<std::uint32_t> read_u32(const JsonValue& value) {
  if (value.type == Type::Integer && value.integer >= 0 &&
      value.integer <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value.integer);
  }
  return std::unexpected(core::json_type_error(value, "u32"));
}

// The tree can hold a whole number as Integer or as Unsigned, so both have to be looked at; only
// the signed one needs the test against zero.
Read<std::uint64_t> read_u64(const JsonValue& value) {
  if (value.type == Type::Integer && value.integer >= 0) return static_cast<std::uint64_t>(value.integer);
  if (value.type == Type::Unsigned) return value.unsigned_integer;
  return std::unexpected(core::json_type_error(value, "u64"));
}

// Whole numbers are welcome too, so a coordinate may be written 12 or 12.0. Beyond 2^53 the
// conversion to double may round.
Read<double> read_f64(const JsonValue& value) {
  switch (value.type) {
    case Type::Integer: return static_cast<double>(value.integer);
    case Type::Unsigned: return static_cast<double>(value.unsigned_integer);
    case Type::Float: return value.number;
    default: return std::unexpected(core::json_type_error(value, "f64"));
  }
}

Read<std::string> read_text(const JsonValue& value) {
  if (value.type == Type::String) return value.text;
  return std::unexpected(core::json_type_error(value, "a string"));
}

// A record's fields, found either by name in an object or by position in an
// array. Unknown members are skipped; a repeated field is refused.
class Record {
 public:
  // `expected` is used only in error texts. In an array, position i is field i and the length must
  // match exactly: for a point [1, 2] passes, while [1, 2, 3] gives "invalid length 3, expected
  // struct Point with 2 elements".
  static Read<Record> open(const JsonValue& value, std::span<const std::string_view> fields,
                           std::string_view expected) {
    Record record(value, fields);
    if (value.type == Type::Array) {
      if (value.items.size() != fields.size()) {
        return std::unexpected(JsonReadError{
            fmt::format("invalid length {}, expected {} with {} elements", value.items.size(), expected,
                        fields.size()),
            value.position});
      }
      for (std::size_t i = 0; i < fields.size(); ++i) record.found_[i] = &value.items[i];
      return record;
    }
    if (value.type != Type::Object) return std::unexpected(core::json_type_error(value, expected));
    for (const core::JsonMember& member : value.members) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (member.key != fields[i]) continue;
        // The slot points at the value, so it is non-null even when the first occurrence held a
        // JSON null, and the repeat is still caught.
        if (record.found_[i] != nullptr) {
          return std::unexpected(
              JsonReadError{fmt::format("duplicate field `{}`", member.key), member.key_position});
        }
        record.found_[i] = &member.value;
      }
    }
    return record;
  }

  // The field's value, or null when an object lacks it.
  const JsonValue* find(std::size_t index) const { return found_[index]; }

  // Fails only for a field missing from an object, as an array has had its length checked. A field
  // that is present but null passes here and is left to the typed reader.
  Read<const JsonValue*> require(std::size_t index) const {
    if (found_[index] != nullptr) return found_[index];
    return std::unexpected(JsonReadError{fmt::format("missing field `{}`", fields_[index]), value_->position});
  }

 private:
  Record(const JsonValue& value, std::span<const std::string_view> fields) : value_(&value), fields_(fields) {}

  // Kept for the position of a "missing field" error, which has no value of its own to point at.
  const JsonValue* value_;
  // Views the caller's array, which must live as long as the record.
  std::span<const std::string_view> fields_;
  // Nine slots fit the longest list, that of OcrPage. A tenth field there needs a larger array,
  // because open() and find() index it without a bounds check.
  std::array<const JsonValue*, 9> found_{};
};

// A word: the string itself, or an object with that word as its only member
// and null as its value.
template <class E>
Read<E> read_word(const JsonValue& value, std::initializer_list<std::string_view> words,
                  std::string_view expected) {
  const JsonValue* word = &value;
  // Declared outside the branch because `word` may point to it until the end of the function.
  JsonValue named;
  if (value.type == Type::Object) {
    if (value.members.size() != 1 || value.members[0].value.type != Type::Null) {
      return std::unexpected(core::json_type_error(value, expected));
    }
    // Rebuilds the key as a string value with the key's own position, so {"line": null} is matched
    // like "line" and an unknown word is reported where it stands.
    named.type = Type::String;
    named.text = value.members[0].key;
    named.position = value.members[0].key_position;
    word = &named;
  } else if (value.type != Type::String) {
    return std::unexpected(core::json_type_error(value, expected));
  }
  std::size_t index = 0;
  for (const std::string_view candidate : words) {
    // The position in `words` becomes the enumerator, so the list must follow the declaration
    // order from zero: "right_to_left" is third, index 2, which is LineDirection::right_to_left.
    // With std::size_t as E the caller gets the bare index.
    if (candidate == word->text) return static_cast<E>(index);
    ++index;
  }
  return std::unexpected(core::json_variant_error(*word, words));
}

Read<Point> read_point(const JsonValue& value) {
  static constexpr std::array<std::string_view, 2> kFields{"x", "y"};
  const Record record = QV_TRY(Record::open(value, kFields, "struct Point"));
  Point point;
  point.x = QV_TRY(read_f64(*QV_TRY(record.require(0))));
  point.y = QV_TRY(read_f64(*QV_TRY(record.require(1))));
  return point;
}

// Unlike the structs, a quad has no object form. The corners keep their input order, and whether
// they form a sensible box is not checked.
Read<Quad> read_quad(const JsonValue& value) {
  if (value.type != Type::Array) return std::unexpected(core::json_type_error(value, "an array of 4 points"));
  if (value.items.size() != 4) {
    return std::unexpected(JsonReadError{
        fmt::format("invalid length {}, expected an array of 4 points", value.items.size()), value.position});
  }
  Quad quad{};
  for (std::size_t i = 0; i < 4; ++i) quad[i] = QV_TRY(read_point(value.items[i]));
  return quad;
}

Read<Confidence> read_confidence(const JsonValue& value) {
  static constexpr std::array<std::string_view, 2> kFields{"raw", "scale"};
  const Record record = QV_TRY(Record::open(value, kFields, "struct Confidence"));
  Confidence confidence;
  confidence.raw = QV_TRY(read_f64(*QV_TRY(record.require(0))));
  confidence.scale = QV_TRY(read_text(*QV_TRY(record.require(1))));
  return confidence;
}

// Item order is kept and one bad item fails the whole list. An empty array gives an empty list,
// but null is refused.
template <class T, class F>
Read<std::vector<T>> read_list(const JsonValue& value, F read_item) {
  if (value.type != Type::Array) return std::unexpected(core::json_type_error(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.items.size());
  for (const JsonValue& item : value.items) items.push_back(QV_TRY(read_item(item)));
  return items;
}

Read<Token> read_token(const JsonValue& value) {
  static constexpr std::array<std::string_view, 3> kFields{"text", "quad", "box_precision"};
  const Record record = QV_TRY(Record::open(value, kFields, "struct Token"));
  Token token;
  token.text = QV_TRY(read_text(*QV_TRY(record.require(0))));
  token.quad = QV_TRY(read_quad(*QV_TRY(record.require(1))));
  token.box_precision =
      QV_TRY(read_word<BoxPrecision>(*QV_TRY(record.require(2)), {"word", "line"}, "enum BoxPrecision"));
  return token;
}

Read<Line> read_line(const JsonValue& value) {
  static constexpr std::array<std::string_view, 5> kFields{"text", "quad", "direction", "confidence", "tokens"};
  const Record record = QV_TRY(Record::open(value, kFields, "struct Line"));
  Line line;
  line.text = QV_TRY(read_text(*QV_TRY(record.require(0))));
  line.quad = QV_TRY(read_quad(*QV_TRY(record.require(1))));
  line.direction = QV_TRY(read_word<LineDirection>(
      *QV_TRY(record.require(2)), {"unknown", "left_to_right", "right_to_left", "top_to_bottom"},
      "enum LineDirection"));
  // The one optional field of a line: left out or null, it stays empty. In the array form its
  // place must still be filled, so null is written there.
  if (const JsonValue* confidence = record.find(3); confidence != nullptr && confidence->type != Type::Null) {
    line.confidence = QV_TRY(read_confidence(*confidence));
  }
  line.tokens = QV_TRY(read_list<Token>(*QV_TRY(record.require(4)), read_token));
  return line;
}

Read<Block> read_block(const JsonValue& value) {
  static constexpr std::array<std::string_view, 3> kFields{"kind", "quad", "lines"};
  const Record record = QV_TRY(Record::open(value, kFields, "struct Block"));
  Block block;
  block.kind = QV_TRY(read_word<BlockKind>(*QV_TRY(record.require(0)), {"text"}, "enum BlockKind"));
  block.quad = QV_TRY(read_quad(*QV_TRY(record.require(1))));
  block.lines = QV_TRY(read_list<Line>(*QV_TRY(record.require(2)), read_line));
  return block;
}

JsonReadError backend_member_error(std::string_view message, const JsonValue& at) {
  return JsonReadError{std::string(message), at.position};
}

// Shared end of both backend forms: `variant` is the index in none, tesseract, vision, `field` the
// value belonging to it or null, and `at` the place blamed when it is missing.
Read<BackendIdentity> backend_variant(std::size_t variant, const JsonValue* field, const JsonValue& at) {
  switch (variant) {
    case 0: return BackendIdentity{NoBackend{}};
    case 1:
      if (field == nullptr) return std::unexpected(backend_member_error("missing field `version`", at));
      return BackendIdentity{TesseractBackend{QV_TRY(read_text(*field))}};
    default:
      if (field == nullptr) return std::unexpected(backend_member_error("missing field `revision`", at));
      const auto revision = read_u64(*field);
      if (!revision) return std::unexpected(revision.error());
      // Starts as a success holding the default NoBackend, which emplace then replaces with the
      // Vision value.
      Read<BackendIdentity> vision(std::in_place);
      vision->emplace<VisionBackend>().revision = *revision;
      return vision;
  }
}

// Takes ["vision", 3] or {"name": "vision", "revision": 3}. The first element or the `name` member
// picks the variant, and that decides which further value is needed.
Read<BackendIdentity> read_backend(const JsonValue& value) {
  if (value.type == Type::Array) {
    if (value.items.empty()) {
      return std::unexpected(JsonReadError{"invalid length 0, expected enum BackendIdentity", value.position});
    }
    const auto variant = QV_TRY(read_word<std::size_t>(value.items[0], {"none", "tesseract", "vision"}, "variant identifier"));
    // The name alone for none, otherwise the name and one value.
    const std::size_t wanted = variant == 0 ? 1 : 2;
    if (value.items.size() != wanted) {
      const std::string_view name = variant == 1   ? "struct variant BackendIdentity::Tesseract"
                                    : variant == 2 ? "struct variant BackendIdentity::Vision"
                                                   : "unit variant BackendIdentity::None";
      // The name is left out of both counts: ["vision"] gives "invalid length 0, expected struct
      // variant BackendIdentity::Vision with 1 elements".
      return std::unexpected(JsonReadError{
          fmt::format("invalid length {}, expected {} with {} elements", value.items.size() - 1, name, wanted - 1),
          value.position});
    }
    return backend_variant(variant, wanted == 2 ? &value.items[1] : nullptr, value);
  }
  if (value.type != Type::Object) return std::unexpected(core::json_type_error(value, "internally tagged enum"));
  const JsonValue* name = nullptr;
  // A full pass for the name comes first because it may stand after the field it governs; going on
  // to the end also catches a second one.
  for (const core::JsonMember& member : value.members) {
    if (member.key != "name") continue;
    if (name != nullptr) {
      return std::unexpected(JsonReadError{"duplicate field `name`", member.key_position});
    }
    name = &member.value;
  }
  if (name == nullptr) return std::unexpected(backend_member_error("missing field `name`", value));
  const auto variant = QV_TRY(read_word<std::size_t>(*name, {"none", "tesseract", "vision"}, "variant identifier"));
  // Only the chosen variant's field is looked up; a `revision` beside "tesseract" is skipped like
  // any unknown member.
  const std::string_view own = variant == 1 ? "version" : variant == 2 ? "revision" : "";
  const JsonValue* field = nullptr;
  if (!own.empty()) {
    for (const core::JsonMember& member : value.members) {
      if (member.key != own) continue;
      if (field != nullptr) {
        return std::unexpected(JsonReadError{fmt::format("duplicate field `{}`", own), member.key_position});
      }
      field = &member.value;
    }
  }
  return backend_variant(variant, field, value);
}

// The numbers given to require() are positions in kFields, and the same order is the array form's
// layout, so moving a name means changing both. Fields are checked in this order, not in input
// order, so with several bad fields the earliest listed is reported. `turn` is not among them: it
// keeps its default 0, and an object member of that name is skipped.
Read<OcrPage> read_page(const JsonValue& value) {
  static constexpr std::array<std::string_view, 9> kFields{
      "page_index", "raster_width", "raster_height", "dpi",    "backend",
      "requested_languages", "blocks", "warnings", "outcome"};
  const Record record = QV_TRY(Record::open(value, kFields, "struct OcrPage"));
  OcrPage page;
  page.page_index = QV_TRY(read_u32(*QV_TRY(record.require(0))));
  page.raster_width = QV_TRY(read_u32(*QV_TRY(record.require(1))));
  page.raster_height = QV_TRY(read_u32(*QV_TRY(record.require(2))));
  page.dpi = QV_TRY(read_u32(*QV_TRY(record.require(3))));
  page.backend = QV_TRY(read_backend(*QV_TRY(record.require(4))));
  page.requested_languages = QV_TRY(read_list<std::string>(*QV_TRY(record.require(5)), read_text));
  page.blocks = QV_TRY(read_list<Block>(*QV_TRY(record.require(6)), read_block));
  page.warnings = QV_TRY(read_list<std::string>(*QV_TRY(record.require(7)), read_text));
  // Must list the words in the order of OcrOutcome, since the index is cast to the enumerator; a
  // word inserted in only one of the two shifts all later outcomes.
  page.outcome = QV_TRY(read_word<OcrOutcome>(
      *QV_TRY(record.require(8)),
      {"complete", "partial", "no_text_detected", "missing_language_pack", "unsupported_language",
       "resource_limit", "cancelled", "invalid_input", "initialization_failure", "engine_failure"},
      "enum OcrOutcome"));
  return page;
}

}  // namespace

std::expected<OcrPage, std::string> parse_ocr_page_json(std::string_view bytes) {
  // Held in a local until read_page is done, because the records point into it. Malformed JSON and
  // too deep nesting end here, before a field is looked at.
  auto tree = core::read_json_tree(bytes, kMaxNesting);
  if (!tree) return std::unexpected(tree.error().text());
  auto page = read_page(*tree);
  if (!page) return std::unexpected(page.error().text());
  return std::move(*page);
}

}  // namespace quorvanta::ocr
