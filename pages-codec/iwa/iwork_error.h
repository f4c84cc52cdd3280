// IworkError: the one failure value of the Pages codec.
//
// Every fallible operation of the codec answers std::expected<T, IworkError>.
// Two variants wrap platform failures (file I/O, the ZIP component), two carry
// a free text (malformed data, a declined request), and the others carry the
// identifiers and numbers of a refused lookup or edit of the document model.
// Each variant has one fixed message (iwork_error_message), which the document
// helper passes on to the user as written. Plain values; safe to copy and to
// move between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/error/io_error.h"

namespace quorvanta::pages_codec {

struct IworkError {
  // Reading or writing a file or directory of a package failed.
  struct Io {
    core::IoError error;
  };
  // Reading or writing a ZIP package failed; the ZIP component's own text.
  struct Zip {
    std::string text;
  };
  // Malformed protobuf, IWA, property-list or package data, a missing part of
  // the document, a bad argument.
  struct Invalid {
    std::string text;
  };
  struct MissingObject {
    std::uint64_t identifier = 0;
  };
  struct MissingTextStyle {
    std::uint64_t identifier = 0;
  };
  struct TextStyleInUse {
    std::uint64_t style = 0;
    std::vector<std::uint64_t> referrers;
  };
  struct DrawableEditState {
    std::uint64_t drawable = 0;
    std::vector<std::string> states;
  };
  // "storage" is a text storage's object identifier, "index" a position in its
  // text in UTF-16 code units, "field" a field number of the storage message.
  struct CharacterOutOfRange {
    std::uint64_t storage = 0;
    std::uint64_t index = 0;
    std::uint64_t length = 0;
  };
  struct SurrogateSplit {
    std::uint64_t storage = 0;
    std::uint64_t index = 0;
  };
  struct AnchoredObject {
    std::optional<std::uint64_t> object;
    std::string table;  // made with iwork_anchor_table_text
    std::uint64_t storage = 0;
    std::uint64_t index = 0;
  };
  struct SectionBreak {
    std::optional<std::uint64_t> section;
    std::uint64_t storage = 0;
    std::uint64_t index = 0;
  };
  struct UnknownAttributeTable {
    std::uint64_t storage = 0;
    std::uint32_t field = 0;
  };
  struct UndecodableAttributeTable {
    std::uint64_t storage = 0;
    std::uint32_t field = 0;
  };
  struct InvalidUtf8Text {
    std::uint64_t storage = 0;
  };
  struct TrackedChanges {
    std::uint64_t storage = 0;
    std::uint32_t field = 0;
  };
  // Text to be written holds a character that stands for an object.
  struct ObjectCharacter {
    char32_t character = 0;
  };
  // The document is encrypted; `hint` is its password hint when it has one.
  struct PasswordProtected {
    std::optional<std::string> hint;
  };
  // A request the codec declines, with the reason and what to do instead.
  struct Refused {
    std::string text;
  };

  // The variants in their fixed order.
  using Variant = std::variant<Io, Zip, Invalid, MissingObject, MissingTextStyle, TextStyleInUse,
                               DrawableEditState, CharacterOutOfRange, SurrogateSplit,
                               AnchoredObject, SectionBreak, UnknownAttributeTable,
                               UndecodableAttributeTable, InvalidUtf8Text, TrackedChanges,
                               ObjectCharacter, PasswordProtected, Refused>;

  // Made implicitly from any one variant, so `return IworkError::MissingObject{id}`
  // and std::unexpected of a variant both read plainly.
  template <class V>
    requires(!std::is_same_v<std::remove_cvref_t<V>, IworkError> &&
             std::is_constructible_v<Variant, V &&>)
  IworkError(V&& variant) : value(std::forward<V>(variant)) {}

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }

  Variant value;
};

template <class T>
using IworkResult = std::expected<T, IworkError>;

// The storage layers (protobuf fields, IWA chunks and records) fail with a
// plain text, which their callers pass on as Invalid.
template <class T>
using IwaResult = std::expected<T, std::string>;

inline IworkError iwork_invalid(std::string text) { return IworkError::Invalid{std::move(text)}; }

// The name of the text-storage attribute table at `field` ("table_para_style"
// for 5, ...), or nothing for a number without one (below 5, 10, 13, above 28).
std::optional<std::string_view> iwork_attribute_table_name(std::uint32_t field);

// The {table} text of AnchoredObject for the attribute table in which the
// anchor was found: its name, or "an anchor table".
std::string iwork_anchor_table_text(std::uint32_t field);

// The variant's message.
std::string iwork_error_message(const IworkError& error);

}  // namespace quorvanta::pages_codec

template <>
struct fmt::formatter<quorvanta::pages_codec::IworkError> : fmt::formatter<std::string_view> {
  auto format(const quorvanta::pages_codec::IworkError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(
        quorvanta::pages_codec::iwork_error_message(error), ctx);
  }
};
