// The catalogue of the attribute tables a text storage may carry: for each
// table its name, what its entries point at, the storage field that holds it
// and how its entries are anchored in the text. Constant data; safe on any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvanta::pages_codec {

// How the entries of a table sit in the text.
enum class IworkAnchoring : std::uint8_t {
  // At paragraph starts, holding up to the next entry; an entry without a
  // value stands for "unchanged".
  Paragraph = 0,
  // From the entry's position to the next entry's (a run); an entry without a
  // value ends the run before it.
  Run = 1,
  // The single character that stands for an attached object.
  Anchor = 2,
  // Each entry carries its own explicit range; ranges may overlap.
  Range = 3,
};

struct IworkAttributeTableInfo {
  std::string_view name;
  std::string_view description;
  std::uint32_t field = 0;
  IworkAnchoring anchoring = IworkAnchoring::Paragraph;
};

// The 22 tables in their fixed order.
std::span<const IworkAttributeTableInfo> iwork_attribute_tables();

// The table held in storage field `field` (5 to 28 but 10 and 13), or null.
const IworkAttributeTableInfo* iwork_attribute_table(std::uint32_t field);

// Whether `field` holds an attribute table.
inline bool iwork_is_attribute_table_field(std::uint32_t field) {
  return iwork_attribute_table(field) != nullptr;
}

}  // namespace quorvanta::pages_codec
