// What adding a table to an opened document decides before and after the
// table's objects exist: whether its name is free, which of the document's
// own styles it borrows (never invented ones), and the owner entries that
// make its tables known to the calculation engine. The document is used by
// one thread for a call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pages-codec/create/new_tables.h"
#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/table/table_model.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkStylePresetType = 6247;

// The first table (ascending identifier) named `key`, or, when the key is a
// decimal identifier, with that identifier.
std::optional<IworkTable> iwork_table_named(IworkDocument& document, std::string_view key);

// The table style "table-0-tableStyle" with the cell styles
// "tableCell-0-{name}" and text styles "text-0-paragraphstyle-{name}", or
// nothing when one is missing.
std::optional<IworkTableStyleSet> iwork_named_table_styles(
    const IworkDocument& document, std::span<const std::string_view> cell_names,
    std::span<const std::string_view> text_names);

// The styles a new table borrows: those of the first table model when there
// is one, else of the first style preset, else by name.
std::optional<IworkTableStyleSet> iwork_choose_table_styles(IworkDocument& document);

// The refusal of a new table's name when a table already goes by it.
std::optional<IworkError> iwork_table_name_refusal(IworkDocument& document, std::string_view name);

// The refusal when a document has no styles to lend a new table.
IworkError iwork_no_table_styles_error();

// An owner entry (type 4008) without fields 11 and 12; `kind` is 35 for a
// table's owner identity and 1 for its derived identity.
PbFields iwork_owner_entry(std::uint64_t upper, std::uint64_t lower, std::uint64_t number,
                           std::uint64_t kind);

// Registers every table whose owner identity has no entry yet with the
// calculation engine; answers how many (0 without an engine).
IworkResult<std::uint64_t> iwork_register_table_owners(
    IworkDocument& document, const IworkRandomSource& source = iwork_system_random);

}  // namespace quorvanta::pages_codec
