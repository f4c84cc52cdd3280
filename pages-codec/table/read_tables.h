// The tables of an opened document: read all, fill the text of rich-text
// cells, look cells up, show values as text and select one table by name, by
// sheet and name, or by identifier. Runs on the caller's thread over a
// document the caller owns for the call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/table/table_model.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkSheetType = 2;
inline constexpr std::uint32_t kIworkTableInfoType = 6000;
inline constexpr std::uint32_t kIworkOwnerRecordType = 4008;

// Calls visit(archive, stream, fields) for every object whose first message
// has `type`, in store order, with its parsed payload; objects that do not
// parse are passed over. Parsed payloads are kept with the document by their
// bytes, so a run of calls parses each payload once.
void iwork_each_parsed_object(
    const IworkDocument& document, std::uint32_t type,
    const std::function<void(const IwaArchive&, const std::string&, const PbFields&)>& visit);

// The same walk for callers that want only a value derived from each
// payload: visit(archive, stream, value) with the value Fact::derive gives
// the parsed payload. The values are kept with the document by the bytes
// they came from (one set per Fact), so a run of calls derives each once.
template <class Fact, class Visit>
void iwork_each_object_fact(const IworkDocument& document, std::uint32_t type, Visit&& visit);

// Every table that decodes, ascending by identifier. Never fails.
std::vector<IworkTable> iwork_read_tables(IworkDocument& document);

// The same tables shared rather than copied. What a read decoded is kept with
// the document (IworkDocument::derived), and a later read decodes again only
// the tables whose info, sheet name or objects read no longer have the bytes
// they had; a view stays as it was whatever happens to the document later.
std::vector<IworkTableView> iwork_read_table_views(IworkDocument& document);

// The same tables as outlines: all but the data lists (strings, formats,
// controls, formulas, list_5), the cells and the warnings of reading them,
// which stay empty. Enough to name, select or register a table; kept apart
// from the whole reads, and cheap to read again after a cell edit.
std::vector<IworkTableView> iwork_read_table_outlines(IworkDocument& document);

// The one table an outline stands for, decoded whole as it is now and kept
// with the whole reads. Only what the table's own objects give is certain:
// its base owner UID and the columns of its source may differ from what
// iwork_read_table_views gives, which looks at the owner entries and the
// other tables. Nothing when that table no longer decodes.
IworkTableView iwork_read_whole_table(IworkDocument& document, const IworkTable& outline);

// Fills the text of the table's rich-text cells in place; a cell whose text
// cannot be reached keeps empty text.
void iwork_fill_rich_text_cells(IworkDocument& document, IworkTable& table);

// A copy of the value at (row, column), or Empty.
CellValue iwork_table_cell_at(const IworkTable& table, std::uint64_t row, std::uint64_t column);

std::string iwork_cell_display_text(const CellValue& value);
std::string iwork_cell_number_text(const IworkDecimal& decimal);
// Seconds counted from 2001-01-01 00:00:00 UTC as YYYY-MM-DDTHH:MM:SSZ.
std::string iwork_cell_date_text(double seconds);

struct TableByName {
  std::string_view name;
};
struct TableBySheetAndName {
  std::string_view sheet;
  std::string_view name;
};
struct TableByIdentifier {
  std::uint64_t identifier = 0;
};
using TableSelector = std::variant<TableByName, TableBySheetAndName, TableByIdentifier>;

// An optional "+" and one or more ASCII digits whose value fits 64 bits, as
// that value; any other text (empty, "+", "-12", an overflow) gives nothing.
std::optional<std::uint64_t> iwork_decimal_identifier(std::string_view text);

// The selector as messages show it.
std::string iwork_table_selector_text(const TableSelector& selector);

// The identifier of the one table the selector means; Invalid "no table …"
// when none does, Refused naming the candidates when several do.
IworkResult<std::uint64_t> iwork_find_table(IworkDocument& document, const TableSelector& selector);

namespace detail {
template <class Fact>
struct KeptObjectFacts {
  struct Object {
    bool filled = false;
    IwaPayload payload;
    std::optional<typename Fact::Value> value;  // nothing: the payload does not parse
  };
  std::unordered_map<std::uint32_t, std::unordered_map<std::uint64_t, Object>> by_type;
};
}  // namespace detail

template <class Fact, class Visit>
void iwork_each_object_fact(const IworkDocument& document, std::uint32_t type, Visit&& visit) {
  auto& kept = document.derived.get<detail::KeptObjectFacts<Fact>>().by_type[type];
  for (const IworkFoundObject& found : iwork_objects_of_type(document, type)) {
    const IwaArchive& archive = *found.archive;
    const IwaPayload& payload = archive.messages.front().payload;
    auto& object = kept[archive.identifier];
    if (!object.filled || object.payload != payload) {
      object.filled = true;
      object.payload = payload;
      const auto fields = iwa_parse_fields(payload);
      object.value =
          fields ? std::optional<typename Fact::Value>(Fact::derive(*fields)) : std::nullopt;
    }
    if (object.value) visit(archive, *found.stream, *object.value);
  }
}

}  // namespace quorvanta::pages_codec
