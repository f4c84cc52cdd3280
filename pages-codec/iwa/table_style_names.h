// The names of the styles every table of a new document is drawn with: the
// 17 cell-style slots of a table style and the 9 paragraph styles of table
// text, in creation order, and the style identifiers made from them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvanta::pages_codec {

// Number of cell-style slots of a table style.
inline constexpr std::size_t kIworkTableStyleSlots = 17;

inline constexpr std::string_view kIworkTableStyleSlotNames[kIworkTableStyleSlots] = {
    "bodyStyle",
    "headerRowStyle",
    "headerColumnStyle",
    "footerRowStyle",
    "categoryLevel1Row",
    "categoryLevel2Row",
    "categoryLevel3Row",
    "categoryLevel4Row",
    "categoryLevel5Row",
    "labelLevel1Row",
    "labelLevel2Row",
    "labelLevel3Row",
    "labelLevel4Row",
    "labelLevel5Row",
    "pivotBodySummaryRow",
    "pivotBodySummaryColumn",
    "pivotHeaderColumnSummary"};

// The names of the nine table-text paragraph styles, in creation order.
inline constexpr std::string_view kIworkTableTextStyleNames[] = {
    "Table Body",    "Table Header",  "Table Header Column", "Table Footer", "Table Label 1",
    "Table Label 2", "Table Label 3", "Table Label 4",       "Table Label 5"};

// The same slots and roles as older documents name them.
inline constexpr std::string_view kIworkOlderCellStyleNames[kIworkTableStyleSlots] = {
    "bodyStyle",         "headerRowStyle",    "headerColumnStyle", "footerRowStyle",
    "categoryLevel1Row", "categoryLevel2Row", "categoryLevel3Row", "categoryLevel4Row",
    "categoryLevel5Row", "groupLevel1Style",  "groupLevel2Style",  "groupLevel3Style",
    "groupLevel4Style",  "groupLevel5Style",  "pivotHeaderStyle",  "pivotValueStyle",
    "pivotTotalStyle"};
inline constexpr std::string_view kIworkOlderTextStyleNames[] = {
    "Table Body",    "Table Header",  "Table Header",  "Table Footer", "Table Group 1",
    "Table Group 2", "Table Group 3", "Table Group 4", "Table Group 5"};

// "tableCell-0-bodyStyle" for the slot "bodyStyle".
inline std::string iwork_cell_style_identifier(std::string_view slot) {
  return "tableCell-0-" + std::string(slot);
}

// "text-0-paragraphstyle-Table Body" for the role "Table Body".
inline std::string iwork_table_text_style_identifier(std::string_view role) {
  return "text-0-paragraphstyle-" + std::string(role);
}

}  // namespace quorvanta::pages_codec
