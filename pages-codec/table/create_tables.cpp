/*
 * Finds a table by name or identifier, picks the styles a new table can borrow, and enters tables
 * that lack an owner record into the document's calculation engine. A style set comes from one
 * source at a time: the first table model if there is one, otherwise a style preset, otherwise
 * styles found by their identifiers. Each source gives a complete set or nothing, so slots from
 * two sources are not mixed. Registration works in two stages: it commits two new owner objects
 * per table, then lists those objects in the engine's own message. Lookup failures in the style
 * code come back as nothing, while registration returns the error it met.
 */
#include "pages-codec/table/create_tables.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/iwa/message_types.h"
#include "pages-codec/iwa/table_style_names.h"
#include "pages-codec/table/field_reads.h"
#include "pages-codec/table/read_tables.h"
#include "pages-codec/table/table_lookups.h"

namespace quorvanta::pages_codec {

namespace {

using field_reads::first_bytes;
using field_reads::first_message;
using field_reads::first_reference;
using field_reads::first_varint;

// The model and preset arrays run in parallel: entry n of either one fills slot n of the style
// set. For example, model field 60 and preset field 18 both land in cell slot 4, counting from 0.
// Reordering one array alone would move styles to other slots without any error.
constexpr std::uint32_t kModelCellFields[17] = {18, 19, 20, 21, 60, 61, 62, 63, 64,
                                                71, 72, 73, 74, 75, 87, 88, 89};
constexpr std::uint32_t kModelTextFields[9] = {24, 25, 26, 27, 76, 77, 78, 79, 80};
constexpr std::uint32_t kPresetCellFields[17] = {5,  6,  7,  8,  18, 19, 20, 21, 22,
                                                 28, 29, 30, 31, 32, 33, 34, 35};
constexpr std::uint32_t kPresetTextFields[9] = {1, 2, 3, 4, 23, 24, 25, 26, 27};

// An owner entry's key (missing halves as 0) and entry number.
struct OwnerNumberFact {
  // Both members are optional so that an entry without a key adds nothing to the used keys, and
  // one without a number leaves the highest number alone.
  struct Value {
    std::optional<IworkUid> key;
    std::optional<std::uint64_t> number;
  };
  static Value derive(const PbFields& fields) {
    Value value;
    if (const auto key = first_message(fields, 1)) {
      value.key = IworkUid{first_varint(*key, 1).value_or(0), first_varint(*key, 2).value_or(0)};
    }
    value.number = first_varint(fields, 2);
    return value;
  }
};

// Copies references from an existing table model. A single missing reference gives nothing for the
// whole set, since a skipped slot would shift every later style down by one.
std::optional<IworkTableStyleSet> styles_of_model(IworkDocument& document, std::uint64_t model) {
  const auto fields = iwork_lookup_object(document, model);
  if (!fields) return std::nullopt;
  IworkTableStyleSet set;
  const auto table_style = first_reference(*fields, 3);
  if (!table_style) return std::nullopt;
  set.table_style = *table_style;
  for (const std::uint32_t number : kModelCellFields) {
    const auto style = first_reference(*fields, number);
    if (!style) return std::nullopt;
    set.cell_styles.push_back(*style);
  }
  for (const std::uint32_t number : kModelTextFields) {
    const auto style = first_reference(*fields, number);
    if (!style) return std::nullopt;
    set.text_styles.push_back(*style);
  }
  return set;
}

// Builds the set from one preset, chosen by its field 12. Unlike a model, a preset may leave slots
// out, because defaults stand in for them.
std::optional<IworkTableStyleSet> styles_of_presets(const IworkDocument& document) {
  // (field 12 or nothing, payload), in search order.
  std::vector<std::pair<std::optional<std::uint64_t>, PbFields>> presets;
  for (const auto& [stream, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      // Only an archive's first message decides whether it counts as a preset.
      if (archive.messages.empty() || archive.messages.front().type != kIworkStylePresetType) {
        continue;
      }
      auto fields = iwa_parse_fields(archive.messages.front().payload);
      if (!fields) continue;
      // std::move is only a cast here; the fields are taken when the pair is constructed, after
      // first_varint has returned, so the order of the two arguments does not matter.
      presets.emplace_back(first_varint(*fields, 12), std::move(*fields));
    }
  }
  if (presets.empty()) return std::nullopt;
  // Presets with a field 12 come before those without, and the lowest number wins: of 7, none and
  // 3, the one with 3 is chosen. On a tie, or when none has a number, min_element keeps the first
  // one found.
  const auto chosen =
      std::min_element(presets.begin(), presets.end(), [](const auto& a, const auto& b) {
        if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
        return a.first.has_value() && *a.first < *b.first;
      });
  const PbFields& preset = chosen->second;
  const auto default_cell = first_reference(preset, 5);
  const auto default_text = first_reference(preset, 1);
  const auto table_style = first_reference(preset, 9);
  // These three must be present before the loops run, since the defaults are dereferenced there
  // for each absent slot.
  if (!default_cell || !default_text || !table_style) return std::nullopt;
  IworkTableStyleSet set;
  set.table_style = *table_style;
  for (const std::uint32_t number : kPresetCellFields) {
    set.cell_styles.push_back(first_reference(preset, number).value_or(*default_cell));
  }
  for (const std::uint32_t number : kPresetTextFields) {
    set.text_styles.push_back(first_reference(preset, number).value_or(*default_text));
  }
  return set;
}

}  // namespace

// The key matches a table's name or, when it reads as a decimal identifier, the table's
// identifier. With several matches the first in view order is returned, whichever way it matched.
std::optional<IworkTable> iwork_table_named(IworkDocument& document, std::string_view key) {
  const auto identifier = iwork_decimal_identifier(key);
  const auto named = [&](const IworkTableView& view) {
    return view->name == key || (identifier && view->identifier == *identifier);
  };
  // Names and identifiers decide, so the whole tables are read only for one
  // that answers.
  const std::vector<IworkTableView> outlines = iwork_read_table_outlines(document);
  if (std::ranges::none_of(outlines, named)) return std::nullopt;
  for (const IworkTableView& view : iwork_read_table_views(document)) {
    if (named(view)) {
      // The table is copied out of the view so that filling in the rich text changes only the
      // caller's copy.
      IworkTable table = *view;
      iwork_fill_rich_text_cells(document, table);
      return table;
    }
  }
  return std::nullopt;
}

// Slots follow the order of the given names. One name without a style ends the search with
// nothing, which lets the caller try another list of names.
std::optional<IworkTableStyleSet> iwork_named_table_styles(
    const IworkDocument& document, std::span<const std::string_view> cell_names,
    std::span<const std::string_view> text_names) {
  IworkTableStyleSet set;
  const auto table_style =
      iwork_find_style_by_identifier(document, kIworkTableStyleType, "table-0-tableStyle");
  if (!table_style) return std::nullopt;
  set.table_style = *table_style;
  for (const std::string_view name : cell_names) {
    const auto style = iwork_find_style_by_identifier(document, kIworkCellStyleType,
                                                      iwork_cell_style_identifier(name));
    if (!style) return std::nullopt;
    set.cell_styles.push_back(*style);
  }
  for (const std::string_view name : text_names) {
    const auto style = iwork_find_style_by_identifier(document, kIworkParagraphStyleType,
                                                      iwork_table_text_style_identifier(name));
    if (!style) return std::nullopt;
    set.text_styles.push_back(*style);
  }
  return set;
}

// The order matters: once a table model exists its answer is final, even when it is nothing, and
// neither presets nor names are tried. Without a model, each later source is tried only if the one
// before gave nothing.
std::optional<IworkTableStyleSet> iwork_choose_table_styles(IworkDocument& document) {
  if (const auto model = iwork_first_object_of_type(document, kIworkTableModelType)) {
    return styles_of_model(document, *model);
  }
  if (auto set = styles_of_presets(document)) return set;
  if (auto set = iwork_named_table_styles(document, kIworkTableStyleSlotNames,
                                          kIworkTableTextStyleNames)) {
    return set;
  }
  return iwork_named_table_styles(document, kIworkOlderCellStyleNames, kIworkOlderTextStyleNames);
}

// Nothing means the name is free. The check goes through iwork_table_named, so a name spelled like
// an existing table's decimal identifier is refused too.
std::optional<IworkError> iwork_table_name_refusal(IworkDocument& document, std::string_view name) {
  if (!iwork_table_named(document, name)) return std::nullopt;
  return iwork_invalid(fmt::format(
      "this document already has a table called {}, and two tables of one name is something the "
      "app's own formulas cannot tell apart",
      core::debug_quote(name)));
}

IworkError iwork_no_table_styles_error() {
  return iwork_invalid(
      "this document has no table to borrow styles from, and inventing a table style here would "
      "be a style the document never defined");
}

// Builds the fields shared by both entries of a table. Fields 11 and 12 are left out here; the
// caller sets 12 on the owner entry and 11 on the derived one.
PbFields iwork_owner_entry(std::uint64_t upper, std::uint64_t lower, std::uint64_t number,
                           std::uint64_t kind) {
  const PbFields bounds{iwa_varint_field(1, 32767), iwa_varint_field(2, 2147483647),
                        iwa_varint_field(3, 32767), iwa_varint_field(4, 2147483647)};
  const PbFields range{iwa_message_from_fields(2, bounds), iwa_message_from_fields(3, bounds)};
  PbFields six;
  // The nested message holds empty fields 1 to 5 and 7; number 6 is skipped.
  for (const std::uint32_t n : {1U, 2U, 3U, 4U, 5U, 7U}) six.push_back({n, PbBytes{}});
  PbFields entry{
      iwa_message_from_fields(1, {iwa_varint_field(1, upper), iwa_varint_field(2, lower)}),
      iwa_varint_field(2, number),
      iwa_varint_field(3, kind),
      {4, PbBytes{}},
      {5, PbBytes{}},
      iwa_message_from_fields(6, std::move(six)),
      iwa_message_from_fields(7, range),
      iwa_message_from_fields(8, range),
      iwa_message_from_fields(9, {PbField{1, PbBytes{}}}),
      {10, PbBytes{}}};
  for (const std::uint32_t n : {13U, 14U, 15U, 16U}) entry.push_back({n, PbBytes{}});
  return entry;
}

// Returns how many tables were registered, not how many objects were added: two tables give 2 but
// add four objects. Without an engine, or with no table lacking an entry, it returns 0 before
// anything is inserted.
IworkResult<std::uint64_t> iwork_register_table_owners(IworkDocument& document,
                                                       const IworkRandomSource& source) {
  // 1, 2.
  const auto engine = iwork_find_calculation_engine(document);
  if (!engine) return 0;
  // Owner keys and models decide: cells are not needed.
  const auto lacking = iwork_tables_lacking_entry(iwork_read_table_outlines(document), document);
  if (lacking.empty()) return 0;
  // 3.
  std::set<IworkUid> used;
  std::uint64_t highest = 0;
  iwork_each_object_fact<OwnerNumberFact>(
      document, kIworkOwnerRecordType,
      [&](const IwaArchive&, const std::string&, const OwnerNumberFact::Value& fact) {
        if (fact.key) used.insert(*fact.key);
        if (fact.number) highest = std::max(highest, *fact.number);
      });
  // 4, 5.
  IworkInsertion insertion = iwork_insertion_begin(document);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> added;  // (object, entry number)
  for (const auto& [model, upper, lower] : lacking) {
    // The derived key keeps the lower half and steps the upper half down until the pair is unused.
    // With upper 100 it starts at 65, and takes 64 if 65 is already used with that lower half. The
    // arithmetic is unsigned, so an upper half below 35 wraps around.
    std::uint64_t derived = upper - 35;
    while (used.contains({derived, lower})) --derived;
    // Adding the new keys keeps later tables in this loop from deriving the same one.
    used.insert({derived, lower});
    used.insert({upper, lower});
    PbFields owner = iwork_owner_entry(upper, lower, highest + 1, 35);
    // The two entries are tied together here: the owner's field 12 carries the derived key, and
    // the derived entry's field 11 carries the model's identifier.
    iwa_set_field(
        owner, 12,
        PbBytes{iwa_encode_fields({iwa_varint_field(1, derived), iwa_varint_field(2, lower)})});
    PbFields derived_entry = iwork_owner_entry(derived, lower, highest + 2, 1);
    iwa_set_field(derived_entry, 11, PbBytes{iwa_encode_fields({iwa_varint_field(1, model)})});
    const std::uint64_t first = iwork_insertion_next_id(insertion);
    const std::uint64_t second = iwork_insertion_next_id(insertion);
    if (auto placed =
            iwork_insertion_add_object(insertion, *engine, first, kIworkOwnerRecordType, owner);
        !placed) {
      return std::unexpected(placed.error());
    }
    if (auto placed = iwork_insertion_add_object(insertion, first, second, kIworkOwnerRecordType,
                                                 derived_entry);
        !placed) {
      return std::unexpected(placed.error());
    }
    added.emplace_back(first, highest + 1);
    added.emplace_back(second, highest + 2);
    // Each table uses two numbers. If the highest found was 12, the first table gets 13 and 14 and
    // the next 15 and 16; with no numbered entries, counting starts at 1.
    highest += 2;
  }
  // 6.
  if (auto committed = iwork_insert_new_object(std::move(insertion), source); !committed) {
    return std::unexpected(committed.error());
  }
  // 7.
  auto fields = iwork_lookup_object(document, *engine);
  if (!fields) return std::unexpected(fields.error());
  // Missing nested messages start out empty. These are separate parsed values, so changes must be
  // encoded back from the inside out: numbers into lists, lists into the engine's fields, then the
  // object itself.
  PbFields lists = first_message(*fields, 2).value_or(PbFields{});
  PbFields numbers = first_message(lists, 3).value_or(PbFields{});
  for (const auto& [object, number] : added) {
    iwa_put_field(numbers, 1,
                  PbBytes{iwa_encode_fields({iwa_varint_field(1, number), {2, PbBytes{}}})});
    iwa_put_field(lists, 6, PbBytes{iwa_encode_fields({iwa_varint_field(1, object)})});
  }
  iwa_set_field(lists, 3, PbBytes{iwa_encode_fields(numbers)});
  iwa_set_field(*fields, 2, PbBytes{iwa_encode_fields(lists)});
  if (auto written = iwork_update_object_message(document, *engine, *fields); !written) {
    return std::unexpected(written.error());
  }
  return lacking.size();
}

}  // namespace quorvanta::pages_codec
