// A pandoc Lua filter that gives every table a Markdown pipe form: cells that
// hold lists, several paragraphs or nested tables become one line each, and
// a line break in a cell becomes "<br>". It also unwraps divs, whose tags
// the Markdown writer would otherwise keep.
#pragma once

#include <string_view>

namespace quorvanta::engines::documents {

// The filter's source. It writes the number of tables it joined into the
// file kJoinedTablesFile of pandoc's working folder.
extern const std::string_view kTableCellsFilter;
inline constexpr std::string_view kJoinedTablesFile = "joined-tables";

}  // namespace quorvanta::engines::documents
