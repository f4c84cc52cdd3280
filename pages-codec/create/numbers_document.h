// The object set of a new, empty Numbers spreadsheet: one sheet holding one
// empty table with its data lists, header buckets and tiles, the shared styles
// (listed in the stylesheet together with the table's styles), the theme, the
// calculation engine and the document object. One seed drawn from the random
// source feeds the table's identifier maps, drawable and model; the table's
// UUID text is a second draw. Identifiers never depend on either.
#pragma once

#include <cstdint>
#include <string_view>

#include "pages-codec/create/new_objects.h"
#include "pages-codec/document/object_store.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkNumbersDocumentType = 1;
inline constexpr std::uint32_t kIworkNumbersSheetType = 2;
inline constexpr std::uint32_t kIworkNumbersSheetStyleType = 12050;
inline constexpr std::uint32_t kIworkNumbersThemeType = 12009;

// The builder of a new spreadsheet whose sheet `sheet_name` holds the empty
// table `table_name` of `rows` x `columns` cells.
IworkDocumentBuilder iwork_create_numbers_document(
    std::string_view sheet_name, std::string_view table_name, std::uint64_t rows,
    std::uint64_t columns, const IworkRandomSource& source = iwork_system_random);

// The default spreadsheet ("Sheet 1" holding "Table 1" of 22 x 7), opened.
IworkResult<IworkDocument> iwork_new_numbers_document(
    const IworkRandomSource& source = iwork_system_random);

}  // namespace quorvanta::pages_codec
