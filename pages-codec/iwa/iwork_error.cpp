#include "pages-codec/iwa/iwork_error.h"

#include "pages-codec/iwa/attribute_catalogue.h"

#include <fmt/format.h>

namespace quorvanta::pages_codec {
namespace {

std::string table_name_or(std::uint32_t field, std::string_view fallback) {
  return std::string(iwork_attribute_table_name(field).value_or(fallback));
}

struct MessageOf {
  std::string operator()(const IworkError::Io& e) const { return e.error.message(); }
  std::string operator()(const IworkError::Zip& e) const { return e.text; }
  std::string operator()(const IworkError::Invalid& e) const { return e.text; }
  std::string operator()(const IworkError::MissingObject& e) const {
    return fmt::format("no object with identifier {}", e.identifier);
  }
  std::string operator()(const IworkError::MissingTextStyle& e) const {
    return fmt::format("no text style with identifier {}", e.identifier);
  }
  std::string operator()(const IworkError::TextStyleInUse& e) const {
    return fmt::format("text style {} is still referenced by {} object(s): {}", e.style,
                       e.referrers.size(), fmt::join(e.referrers, ", "));
  }
  std::string operator()(const IworkError::DrawableEditState& e) const {
    return fmt::format("drawable {} carries edit state a replacement would falsify: {}", e.drawable,
                       fmt::join(e.states, "; "));
  }
  std::string operator()(const IworkError::CharacterOutOfRange& e) const {
    return fmt::format(
        "storage {}: character {} is outside its text, which is {} UTF-16 code unit(s) long",
        e.storage, e.index, e.length);
  }
  std::string operator()(const IworkError::SurrogateSplit& e) const {
    return fmt::format(
        "storage {}: character {} is the second half of a surrogate pair \u2014 indices count "
        "UTF-16 code units and an edit may not split one",
        e.storage, e.index);
  }
  std::string operator()(const IworkError::AnchoredObject& e) const {
    const std::string object = e.object ? fmt::format("object {}", *e.object) : "something";
    return fmt::format(
        "storage {}: character {} anchors {} in {}, and deleting it means deleting that object "
        "from the whole document \u2014 which this codec does not do",
        e.storage, e.index, object, e.table);
  }
  std::string operator()(const IworkError::SectionBreak& e) const {
    const std::string section = e.section ? fmt::format("section {}", *e.section) : "a section";
    return fmt::format(
        "storage {}: character {} is the U+0004 that begins {}, and deleting it merges two "
        "sections \u2014 which of the two keeps its page templates, headers, footers, background "
        "and guides is not known, because Pages will not perform the edit for anyone to watch",
        e.storage, e.index, section);
  }
  std::string operator()(const IworkError::UnknownAttributeTable& e) const {
    return fmt::format(
        "storage {}: field {} is not an attribute table this codec knows, and an edit would have "
        "to guess how its entries are anchored",
        e.storage, e.field);
  }
  std::string operator()(const IworkError::UndecodableAttributeTable& e) const {
    return fmt::format(
        "storage {}: field {} ({}) does not decode as an attribute table, so an edit would remap "
        "every other table and leave this one pointing at characters that have moved",
        e.storage, e.field, table_name_or(e.field, "an attribute table"));
  }
  std::string operator()(const IworkError::InvalidUtf8Text& e) const {
    return fmt::format(
        "storage {}: the text is not valid UTF-8, and an edit would write back a lossy reading "
        "of it \u2014 replacing every ill-formed sequence with U+FFFD and moving every index "
        "after it",
        e.storage);
  }
  std::string operator()(const IworkError::TrackedChanges& e) const {
    return fmt::format(
        "storage {} carries {} \u2014 change tracking is on and this text has tracked changes in "
        "it. A tracked deletion keeps its characters, so an edit through one is not a plain "
        "remap, and nothing available here can make the app perform one to be watched",
        e.storage, table_name_or(e.field, "a change table"));
  }
  std::string operator()(const IworkError::ObjectCharacter& e) const {
    return fmt::format(
        "U+{:04X} stands for an object rather than for itself, and this codec will not write "
        "one into text",
        static_cast<std::uint32_t>(e.character));
  }
  std::string operator()(const IworkError::PasswordProtected& e) const {
    const std::string hint = e.hint ? "hint: " + *e.hint : "no hint";
    return fmt::format(
        "the document is password-protected ({}); its object streams are ciphertext and this "
        "codec does not decrypt",
        hint);
  }
  std::string operator()(const IworkError::Refused& e) const { return e.text; }
};

}  // namespace

std::optional<std::string_view> iwork_attribute_table_name(std::uint32_t field) {
  const IworkAttributeTableInfo* table = iwork_attribute_table(field);
  if (table == nullptr) return std::nullopt;
  return table->name;
}

std::string iwork_anchor_table_text(std::uint32_t field) {
  return table_name_or(field, "an anchor table");
}

std::string iwork_error_message(const IworkError& error) {
  return std::visit(MessageOf{}, error.value);
}

}  // namespace quorvanta::pages_codec
