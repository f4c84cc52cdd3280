// Text styles of a document: the style catalogue, the style in force at a
// text position with its nearest name and the properties overridden on the
// way, character formatting of a range through reused or new variations, new
// named paragraph styles made all or nothing, and the stylesheet and theme
// bookkeeping that keeps new styles visible. A document is used by one
// thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/field_paths.h"

namespace quorvanta::pages_codec {

// One text style (a character, paragraph or list style).
struct IworkTextStyle {
  std::optional<std::uint64_t> parent;      // path 1.3.1
  std::optional<std::uint64_t> stylesheet;  // path 1.5.1
  std::string stream;
  std::vector<IwaTextLeaf> texts;
  PbFields fields;
  std::optional<std::string> name;              // path 1.1, when readable
  std::optional<std::string> style_identifier;  // path 1.2, when readable
  std::uint64_t identifier = 0;
  std::uint8_t kind = 0;  // 0 character, 1 paragraph, 2 list style
};

// Every text style, in search order; a payload that does not parse is left out.
std::vector<IworkTextStyle> iwork_style_catalogue(const IworkDocument& document);

// The name of property `field` inside field `group` (11 or 12), or
// "{group}.{field}" when it has none.
std::string iwork_property_name(std::uint32_t group, std::uint32_t field);

// Character formatting; 2 leaves an on/off property as it is.
struct IworkTextStyleSpec {
  std::optional<std::string> font_name;
  std::optional<float> font_size;
  std::optional<std::array<float, 4>> colour;  // red, green, blue, alpha
  std::uint8_t bold = 2;
  std::uint8_t italic = 2;
  std::uint8_t underline = 2;
  std::uint8_t strikethrough = 2;
};

struct IworkParagraphStyleSpec {
  std::optional<std::uint64_t> base;
  std::string name;
  IworkTextStyleSpec character;
  std::uint8_t alignment = 255;  // 255 leaves it as it is
};

enum class IworkStyleStatus : std::uint8_t { None, Unnamed, Named };

struct IworkStyleAt {
  IworkStyleStatus status = IworkStyleStatus::None;
  std::uint64_t named_style = 0;
  std::optional<std::uint64_t> override_count;
  std::vector<std::string> properties;
  std::optional<std::string> name;
  std::uint64_t style = 0;
  bool variation = false;
};

// The style in force at `position` of a storage; table 0 reads the character
// styles, 1 the paragraph styles, 2 the list styles.
IworkResult<IworkStyleAt> iwork_style_at(IworkDocument& document, std::uint64_t storage,
                                         std::uint64_t position, std::uint8_t table);

// Applies the requested style to [start, end): each stretch between the character table's
// entries gets an equal variation reused, or a new one made; the null
// character style is made once when the stylesheet lacks it.
IworkResult<void> iwork_character_style_for_run(IworkDocument& document, std::uint64_t storage,
                                                std::uint64_t start, std::uint64_t end,
                                                const IworkTextStyleSpec& spec);

// Lists `style` in a stylesheet as a child of `parent`.
void iwork_stylesheet_add_style(PbFields& stylesheet, std::uint64_t parent, std::uint64_t style);

// Adds `added` beside `child` among the children of `parent` in the family
// entries (field 5); false, changing nothing, when the parent's entry does not
// list that child.
bool iwork_stylesheet_add_child_beside(PbFields& stylesheet, std::uint64_t parent,
                                       std::uint64_t child, std::uint64_t added);

// A new named paragraph style; on failure the document is as it was.
IworkResult<std::uint64_t> iwork_new_paragraph_style(IworkDocument& document,
                                                     const IworkParagraphStyleSpec& spec);

struct IworkDerivedStyle {
  std::string stream;
  std::string name;
  std::uint64_t identifier = 0;
  std::uint64_t base = 0;
  std::size_t listings = 0;
};
// A copy of style `base` under a new identifier and name, behind the base.
IworkResult<IworkDerivedStyle> iwork_derive_style(IworkDocument& document, std::uint64_t base,
                                                  const std::string& name);

IworkResult<void> iwork_set_style_properties(IworkDocument& document, std::uint64_t style,
                                             const IworkTextStyleSpec& spec,
                                             std::uint8_t alignment);
// Writes one value at `path` of a style and refreshes its override count.
IworkResult<void> iwork_set_style_property(IworkDocument& document, std::uint64_t style,
                                           const IwaFieldPath& path, PbValue value);

// Where a new preset goes: behind the last reference of a group, or into the
// group that lists an anchor style.
struct IworkPresetPlacement {
  bool beside = false;
  std::uint32_t group = 0;
  std::uint64_t anchor = 0;
  static IworkPresetPlacement in_group(std::uint32_t group) { return {false, group, 0}; }
  static IworkPresetPlacement beside_style(std::uint64_t anchor) { return {true, 0, anchor}; }
};
IworkResult<void> iwork_register_style_preset(IworkDocument& document, std::uint64_t style,
                                              IworkPresetPlacement placement);

}  // namespace quorvanta::pages_codec
