/*
 * Decodes the attribute tables of a text storage into positioned entries and moves those entries
 * when a stretch of the text is replaced. iwork_check_text_edit reports the first thing that
 * stands in the way; iwork_apply_text_edit does not repeat that check, so a caller runs it first
 * on the same storage and edit. Applying takes one table at a time through decoding, a mapping
 * chosen by its anchoring, a clean-up and re-encoding, and puts the new text into the storage at
 * the end. Positions count UTF-16 units, and a TextEditSummary gathers what was moved, added or
 * removed.
 */
#include "pages-codec/text/attribute_tables.h"

#include <algorithm>

#include "core/error/utf8.h"
#include "pages-codec/text/text_units.h"

namespace quorvanta::pages_codec {
namespace {

// Gives nothing both for a value that is not length-delimited and for bytes that do not parse
// losslessly.
std::optional<PbFields> parse_nested(const PbValue& value) {
  const std::string* bytes = pb_bytes(value);
  if (bytes == nullptr) return std::nullopt;
  return iwa_parse_fields_lossless(*bytes);
}

// The table at a storage field when it is length-delimited and parses.
std::optional<PbFields> parse_table(const PbField& field) { return parse_nested(field.value); }

PbFields without_field_one(const PbFields& fields) {
  PbFields rest;
  rest.reserve(fields.size());
  for (const PbField& field : fields) {
    if (field.number != 1) rest.push_back(field);
  }
  return rest;
}

// The position lives twice, in field 1 and in `index`, and both must change together: encoding
// writes the field, while sorting and mapping read `index`. Not for range entries, whose field 1
// holds a message.
void set_position(AttributeEntry& entry, std::uint64_t position) {
  iwa_replace_or_append_field(entry.fields, 1, PbVarint{position});
  entry.index = position;
}

bool sorted_by_index(const std::vector<AttributeEntry>& entries) {
  return std::is_sorted(
      entries.begin(), entries.end(),
      [](const AttributeEntry& a, const AttributeEntry& b) { return a.index < b.index; });
}

bool contains(const std::vector<std::uint64_t>& sorted, std::uint64_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// `level` chooses how field 2 is read: as a plain varint or as a reference to an object. A run
// without a readable value still appears, with has_value false, since it ends the run before it.
std::vector<AttributeRun> runs_of(const PbFields& table, bool level) {
  std::vector<AttributeRun> runs;
  const AttributeTable decoded = iwork_decode_attribute_table(table, IworkAnchoring::Run);
  runs.reserve(decoded.entries.size());
  for (const AttributeEntry& entry : decoded.entries) {
    AttributeRun run{entry.index, false, 0};
    if (level) {
      if (const auto value = iwa_first_varint(entry.fields, 2)) {
        run.has_value = true;
        run.value = *value;
      }
    } else if (const auto object = iwork_entry_object(entry.fields)) {
      run.has_value = true;
      run.value = *object;
    }
    runs.push_back(run);
  }
  return runs;
}

// Paragraph fill of a complete table: every new paragraph start without an
// entry gets a copy of the entry before it, without an object reference.
void fill_paragraph_starts(std::vector<AttributeEntry>& kept,
                           const std::vector<std::uint64_t>& new_starts, TextEditSummary& summary) {
  // A length-delimited field 2 is taken for an object reference and dropped, so the copy does not
  // point at the source's object; a varint there is kept.
  const auto copy_of = [](const AttributeEntry& source, std::uint64_t position) {
    AttributeEntry copy = source;
    set_position(copy, position);
    const PbField* value = iwa_first_field(copy.fields, 2);
    if (value != nullptr && pb_bytes(value->value) != nullptr) iwa_remove_field(copy.fields, 2);
    return copy;
  };
  // Merges two ascending lists. Entries at 0 and 10 with starts 0, 4 and 10 give 0, 4 and 10, the
  // one at 4 copied from 0. filled.back() may itself be a copy, so several new paragraphs in a row
  // take after the same earlier entry.
  if (sorted_by_index(kept)) {
    std::vector<AttributeEntry> filled;
    filled.reserve(kept.size() + new_starts.size());
    std::size_t k = 0;
    for (const std::uint64_t start : new_starts) {
      while (k < kept.size() && kept[k].index < start) filled.push_back(std::move(kept[k++]));
      if (k < kept.size() && kept[k].index == start) continue;
      if (filled.empty()) continue;  // nothing before this start
      filled.push_back(copy_of(filled.back(), start));
      ++summary.added;
    }
    while (k < kept.size()) filled.push_back(std::move(kept[k++]));
    kept = std::move(filled);
    return;
  }
  for (const std::uint64_t start : new_starts) {
    const bool present = std::any_of(kept.begin(), kept.end(),
                                     [&](const AttributeEntry& e) { return e.index == start; });
    if (present) continue;
    // For entries out of order, the copy goes right after the last one in table order that has a
    // smaller position; the others keep their order.
    for (std::size_t i = kept.size(); i-- > 0;) {
      if (kept[i].index < start) {
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(i) + 1, copy_of(kept[i], start));
        ++summary.added;
        break;
      }
    }
  }
}

// Maps the positioned entries of one table for the edit.
std::vector<AttributeEntry> map_entries(std::vector<AttributeEntry> entries,
                                        IworkAnchoring anchoring, const TextEdit& edit,
                                        std::uint64_t old_len, std::uint64_t new_len,
                                        const std::vector<std::uint64_t>& new_starts,
                                        TextEditSummary& summary) {
  const std::uint64_t start = edit.start;
  const std::uint64_t old_end = edit.start + edit.removed;
  const std::uint64_t new_end = edit.start + edit.inserted;
  // Used for positions at or past old_end, which are at least edit.removed, so the subtraction
  // does not wrap.
  const auto shifted = [&](std::uint64_t x) { return x - edit.removed + edit.inserted; };
  std::vector<AttributeEntry> kept;
  kept.reserve(entries.size());
  for (AttributeEntry& entry : entries) {
    const std::uint64_t x = entry.index;
    std::uint64_t mapped = x;
    bool keep = true;
    switch (anchoring) {
      case IworkAnchoring::Paragraph:
        // An entry at the end of the text goes with the end. The old_len test keeps the entry at 0
        // of an empty text in place; otherwise inserting 5 units would move it to 5 and the first
        // paragraph would lose it.
        if (old_len > 0 && x == old_len) {
          mapped = new_len;
        } else {
          // With start 5, removed 3 and inserted 2, an entry at 6 goes to 5 and one at 8 to 7. It
          // survives if a new paragraph begins there or it lands on the end, so the entry of a
          // paragraph joined to the one before is dropped.
          mapped = x <= start ? x : x < old_end ? start : shifted(x);
          keep = mapped == new_len || contains(new_starts, mapped);
        }
        break;
      case IworkAnchoring::Run:
        // With start 5, removed 3 and inserted 2, runs at 6 and 8 both go to 7. A run that begins
        // at `start` or inside the replaced text begins after the inserted text, which so takes
        // the value of the run before. The run at 0 has none before it and stays.
        mapped = x == 0 ? 0 : x >= old_end ? shifted(x) : x >= start ? new_end : x;
        break;
      case IworkAnchoring::Anchor:
        if (x < start) {
          mapped = x;
        } else if (x < old_end) {
          // The anchored character is among the removed ones. iwork_check_text_edit reports such
          // an edit as AnchoredObject.
          keep = false;
        } else {
          mapped = shifted(x);
        }
        break;
      case IworkAnchoring::Range:
        break;
    }
    if (!keep) {
      ++summary.removed;
      continue;
    }
    if (mapped != x) {
      set_position(entry, mapped);
      ++summary.moved;
    }
    // Entries that land on one position are reduced to one. For runs the later one wins, because
    // the earlier has no text left; for the other kinds the first is kept.
    if (!kept.empty() && kept.back().index == mapped) {
      ++summary.removed;
      if (anchoring == IworkAnchoring::Run) kept.back() = std::move(entry);
      continue;
    }
    kept.push_back(std::move(entry));
  }
  return kept;
}

// Maps the range entries of one table for the edit.
std::vector<AttributeEntry> map_ranges(std::vector<AttributeEntry> entries, const TextEdit& edit,
                                       TextEditSummary& summary) {
  const std::uint64_t start = edit.start;
  const std::uint64_t old_end = edit.start + edit.removed;
  const std::uint64_t new_end = edit.start + edit.inserted;
  // Also maps range ends, which are exclusive. With start 5, removed 3 and inserted 2, start 6
  // length 4 becomes start 7 length 2. Start 2 length 3 becomes start 2 length 5: a range that
  // ends where the edit starts grows over the inserted text.
  const auto map = [&](std::uint64_t x) {
    return x >= old_end ? x - edit.removed + edit.inserted : x >= start ? new_end : x;
  };
  std::vector<AttributeEntry> kept;
  kept.reserve(entries.size());
  for (AttributeEntry& entry : entries) {
    const auto range = iwork_entry_range(entry.fields);
    if (!range) {
      kept.push_back(std::move(entry));
      continue;
    }
    const auto [s, l] = *range;
    const std::uint64_t e = s + l;
    if (e == 0) {
      ++summary.removed;
      continue;
    }
    // A start at 0 is pinned, so replacing the beginning of the text does not push the range off
    // it: with start 0, removed 3 and inserted 2, start 0 length 3 becomes start 0 length 2
    // instead of vanishing.
    const std::uint64_t s2 = s == 0 ? 0 : map(s);
    const std::uint64_t e2 = map(e);
    if (e2 <= s2) {
      ++summary.removed;
      continue;
    }
    if (s2 != s || e2 - s2 != l) {
      PbField* field = iwa_first_field(entry.fields, 1);
      // Rewrites the two numbers and leaves the message's other fields as they were. `field` is
      // not null, since iwork_entry_range has just read it.
      PbFields message = parse_nested(field->value).value_or(PbFields{});
      iwa_replace_or_append_field(message, 1, PbVarint{s2});
      iwa_replace_or_append_field(message, 2, PbVarint{e2 - s2});
      field->value = PbBytes{iwa_encode_fields(message)};
      entry.index = s2;
      ++summary.moved;
    }
    kept.push_back(std::move(entry));
  }
  return kept;
}

// Run tables: entries past the end go (but the one at 0), then adjacent equal
// values merge into the first.
void trim_runs(std::vector<AttributeEntry>& kept, std::uint64_t new_len, TextEditSummary& summary) {
  std::vector<AttributeEntry> trimmed;
  trimmed.reserve(kept.size());
  std::string last_value;
  for (AttributeEntry& entry : kept) {
    // The entry at 0 stays even when the new text is empty and 0 is itself the end.
    if (entry.index != 0 && entry.index >= new_len) {
      ++summary.removed;
      continue;
    }
    std::string value = iwa_encode_fields(without_field_one(entry.fields));
    // An entry with nothing but a position encodes to an empty value, which equals the initial
    // last_value; without the emptiness test a first run of that kind would be dropped.
    if (!trimmed.empty() && value == last_value) {
      ++summary.removed;
      continue;
    }
    last_value = std::move(value);
    trimmed.push_back(std::move(entry));
  }
  kept = std::move(trimmed);
}

bool is_table_number(std::uint32_t number) { return iwork_is_attribute_table_field(number); }

}  // namespace

// Field 1 of a range entry is a message of start and length. Without a start there is no range; an
// absent length counts as 0.
std::optional<std::pair<std::uint64_t, std::uint64_t>> iwork_entry_range(const PbFields& entry) {
  const PbField* field = iwa_first_field(entry, 1);
  if (field == nullptr) return std::nullopt;
  const auto range = parse_nested(field->value);
  if (!range) return std::nullopt;
  const auto start = iwa_first_varint(*range, 1);
  if (!start) return std::nullopt;
  return std::pair{*start, iwa_first_varint(*range, 2).value_or(0)};
}

// A field that does not parse, or has no position for this anchoring, lands in `others` unchanged,
// so re-encoding does not lose it. The anchoring must be the table's own, since range entries keep
// their start one level deeper.
AttributeTable iwork_decode_attribute_table(const PbFields& table, IworkAnchoring anchoring) {
  AttributeTable decoded;
  decoded.entries.reserve(table.size());
  for (const PbField& field : table) {
    if (auto fields = parse_nested(field.value)) {
      std::optional<std::uint64_t> index;
      if (anchoring == IworkAnchoring::Range) {
        if (const auto range = iwork_entry_range(*fields)) index = range->first;
      } else {
        index = iwa_first_varint(*fields, 1);
      }
      if (index) {
        decoded.entries.push_back({std::move(*fields), *index});
        decoded.entry_field = field.number;
        continue;
      }
    }
    decoded.others.push_back(field);
  }
  return decoded;
}

PbFields iwork_encode_table_entries(const std::vector<AttributeEntry>& entries,
                                    const PbFields& others, std::uint32_t entry_field) {
  PbFields table = others;
  table.reserve(others.size() + entries.size());
  for (const AttributeEntry& entry : entries) {
    table.push_back({entry_field, PbBytes{iwa_encode_fields(entry.fields)}});
  }
  return table;
}

// A reference is a message with one varint in field 1 and nothing else; a message with more fields
// is not taken for one.
std::optional<std::uint64_t> iwork_entry_object(const PbFields& entry) {
  const PbField* field = iwa_first_field(entry, 2);
  if (field == nullptr) return std::nullopt;
  const auto reference = parse_nested(field->value);
  if (!reference || reference->size() != 1 || (*reference)[0].number != 1) return std::nullopt;
  return pb_varint((*reference)[0].value);
}

// Reads position and object straight from the bytes, without building field lists. The walk goes
// on after both are found, so a malformed tail still voids the entry, while an unreadable object
// just leaves it without one.
std::optional<IworkEntryView> iwork_read_entry_view(std::string_view entry) {
  if (entry.empty()) return std::nullopt;
  PbCursor cursor{entry, 0};
  std::optional<std::uint64_t> position;
  std::optional<std::uint64_t> object;
  bool seen_one = false;
  bool seen_two = false;
  while (!cursor.at_end()) {
    const auto view = iwa_read_field_view(cursor);
    if (!view || !view->shortest) return std::nullopt;
    // The seen flags let the first field 1 and the first field 2 decide even if their wire type is
    // wrong; a later one does not stand in for them.
    if (view->number == 1 && !seen_one) {
      seen_one = true;
      if (view->wire_type == 0) position = view->scalar;
    } else if (view->number == 2 && !seen_two) {
      seen_two = true;
      if (view->wire_type != 2 || view->bytes.empty()) continue;
      PbCursor inner{view->bytes, 0};
      const auto reference = iwa_read_field_view(inner);
      if (reference && reference->shortest && inner.at_end() && reference->number == 1 &&
          reference->wire_type == 0) {
        object = reference->scalar;
      }
    }
  }
  if (!position) return std::nullopt;
  return IworkEntryView{*position, object};
}

std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> iwork_table_references(
    std::string_view table) {
  std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> references;
  PbCursor cursor{table, 0};
  while (!cursor.at_end()) {
    const auto view = iwa_read_field_view(cursor);
    // A malformed field voids the whole answer, including pairs already gathered; a
    // length-delimited field that is no entry is passed over.
    if (!view || !view->shortest) return {};
    if (view->wire_type != 2) continue;
    if (const auto entry = iwork_read_entry_view(view->bytes)) {
      references.emplace_back(entry->object, entry->position);
    }
  }
  return references;
}

std::vector<AttributeRun> iwork_attribute_runs(const PbFields& table) {
  return runs_of(table, false);
}

std::vector<AttributeRun> iwork_paragraph_data_runs(const PbFields& table) {
  return runs_of(table, true);
}

// Results follow the order of iwork_attribute_tables(), then storage and table order, so the first
// need not have the lowest position.
std::vector<IworkAnchorInRange> iwork_anchors_in_range(const PbFields& storage, std::uint64_t start,
                                                       std::uint64_t removed) {
  std::vector<IworkAnchorInRange> found;
  if (removed == 0) return found;
  for (const IworkAttributeTableInfo& info : iwork_attribute_tables()) {
    if (info.anchoring != IworkAnchoring::Anchor) continue;
    for (const PbField& field : storage) {
      if (field.number != info.field) continue;
      const auto table = parse_table(field);
      if (!table) continue;
      for (const AttributeEntry& entry :
           iwork_decode_attribute_table(*table, IworkAnchoring::Anchor).entries) {
        // Comparing the difference avoids computing start + removed, which could wrap for large
        // values.
        if (entry.index >= start && entry.index - start < removed) {
          found.push_back({entry.index, info.field, iwork_entry_object(entry.fields)});
        }
      }
    }
  }
  return found;
}

// A section's run starts right after its break character, so that character is looked for at
// run.start - 1 and must be one of the section characters of `text`. With start 10 and removed 5,
// runs at 11 to 15 qualify; one at 10 does not, since its break is at 9.
std::vector<IworkSectionInRange> iwork_section_breaks_in_range(const PbFields& storage,
                                                               std::string_view text,
                                                               std::uint64_t start,
                                                               std::uint64_t removed) {
  std::vector<IworkSectionInRange> found;
  std::optional<std::vector<std::uint64_t>> marks;
  for (const PbField& field : storage) {
    if (field.number != 17) continue;
    const auto table = parse_table(field);
    if (!table) continue;
    if (!marks) marks = iwork_section_character_positions(text);
    for (const AttributeRun& run : iwork_attribute_runs(*table)) {
      // The section at 0 has no break before it, and run.start - 1 would wrap.
      if (run.start == 0) continue;
      const std::uint64_t mark = run.start - 1;
      if (mark < start || mark - start >= removed || !contains(*marks, mark)) continue;
      found.push_back({run.start, run.has_value ? std::optional(run.value) : std::nullopt});
    }
  }
  return found;
}

// Empty fields and those that are not length-delimited pass. Entries inside a table are not parsed
// here; decoding carries a broken one along in `others`.
std::optional<std::uint32_t> iwork_check_table_fields(const PbFields& storage) {
  for (const PbField& field : storage) {
    if (!is_table_number(field.number)) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr || bytes->empty()) continue;
    if (!iwa_parse_fields_lossless(*bytes)) return field.number;
  }
  return std::nullopt;
}

std::optional<TextEditConflict> iwork_check_text_edit(const PbFields& storage,
                                                      const TextEdit& edit) {
  using C = TextEditConflict;
  for (const PbField& field : storage) {
    if (pb_bytes(field.value) == nullptr) continue;
    // A length-delimited field numbered 13 or outside 1 to 28 stops the edit; a scalar field with
    // the same number passes.
    if (field.number < 1 || field.number == 13 || field.number > 28) {
      return C{C::UnknownTableField{field.number}};
    }
  }
  // This has to come before the anchor and section checks, which skip a table they cannot parse
  // and so would report no conflict in it.
  if (const auto field = iwork_check_table_fields(storage)) return C{C::UndecodableTable{*field}};
  for (const PbField& field : storage) {
    const std::string* bytes = field.number == 3 ? pb_bytes(field.value) : nullptr;
    if (bytes != nullptr && !core::is_valid_utf8(*bytes)) return C{C::TextNotUtf8{}};
  }
  for (const std::uint32_t change : {21U, 22U}) {
    if (iwa_first_field(storage, change) != nullptr) return C{C::TrackedChanges{change}};
  }
  const auto anchors = iwork_anchors_in_range(storage, edit.start, edit.removed);
  if (!anchors.empty()) {
    return C{
        C::AnchoredObject{anchors.front().index, anchors.front().field, anchors.front().object}};
  }
  if (edit.removed > 0 && iwa_first_field(storage, 17) != nullptr) {
    const auto sections = iwork_section_breaks_in_range(storage, iwork_storage_text(storage),
                                                        edit.start, edit.removed);
    if (!sections.empty()) {
      return C{C::SectionBreak{sections.front().index, sections.front().section}};
    }
  }
  return std::nullopt;
}

IworkError iwork_text_edit_error(const TextEditConflict& conflict, std::uint64_t storage) {
  using C = TextEditConflict;
  return std::visit(
      [&](const auto& c) -> IworkError {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::UnknownTableField>) {
          return IworkError::UnknownAttributeTable{storage, c.field};
        } else if constexpr (std::is_same_v<T, C::UndecodableTable>) {
          return IworkError::UndecodableAttributeTable{storage, c.field};
        } else if constexpr (std::is_same_v<T, C::TextNotUtf8>) {
          return IworkError::InvalidUtf8Text{storage};
        } else if constexpr (std::is_same_v<T, C::TrackedChanges>) {
          return IworkError::TrackedChanges{storage, c.field};
        } else if constexpr (std::is_same_v<T, C::AnchoredObject>) {
          return IworkError::AnchoredObject{c.object, iwork_anchor_table_text(c.field), storage,
                                            c.index};
        } else {
          // c.index is where the section starts, while the error gives the break character before
          // it. iwork_section_breaks_in_range leaves out index 0, so its results do not wrap here.
          return IworkError::SectionBreak{c.section, storage, c.index - 1};
        }
      },
      conflict.value);
}

// `new_text` is the whole text after the edit, not just the inserted part, and `edit` must
// describe the same change, as the two are not compared. Tables that do not parse are left as they
// are.
TextEditSummary iwork_apply_text_edit(PbFields& storage, const TextEdit& edit,
                                      std::string_view new_text) {
  TextEditSummary summary;
  const std::string old_text = iwork_storage_text(storage);
  const std::uint64_t old_len = iwork_utf16_length(old_text);
  const std::uint64_t new_len = iwork_utf16_length(new_text);
  std::optional<std::vector<std::uint64_t>> old_starts;
  std::optional<std::vector<std::uint64_t>> new_starts;
  const auto old_paragraphs = [&]() -> const std::vector<std::uint64_t>& {
    if (!old_starts) old_starts = iwork_paragraph_starts(old_text);
    return *old_starts;
  };
  const auto new_paragraphs = [&]() -> const std::vector<std::uint64_t>& {
    if (!new_starts) new_starts = iwork_paragraph_starts(new_text);
    return *new_starts;
  };

  std::vector<std::uint32_t> emptied;
  for (PbField& field : storage) {
    const IworkAttributeTableInfo* info = iwork_attribute_table(field.number);
    if (info == nullptr) continue;
    const std::string* stored = pb_bytes(field.value);
    if (stored == nullptr) continue;
    auto table_fields = iwa_parse_fields_lossless(*stored);
    if (!table_fields) continue;
    AttributeTable table = iwork_decode_attribute_table(*table_fields, info->anchoring);
    table_fields.reset();

    // Worked out before the mapping changes the positions: a table that had an entry for every old
    // paragraph start is filled for the new starts below, while a sparse one is not.
    bool complete = false;
    if (info->anchoring == IworkAnchoring::Paragraph && !old_paragraphs().empty()) {
      std::vector<std::uint64_t> indices;
      indices.reserve(table.entries.size());
      for (const AttributeEntry& entry : table.entries) indices.push_back(entry.index);
      std::sort(indices.begin(), indices.end());
      complete = std::all_of(old_paragraphs().begin(), old_paragraphs().end(),
                             [&](std::uint64_t s) { return contains(indices, s); });
    }

    if (info->anchoring == IworkAnchoring::Range) {
      table.entries = map_ranges(std::move(table.entries), edit, summary);
    } else {
      static const std::vector<std::uint64_t> kNone;
      const auto& starts = info->anchoring == IworkAnchoring::Paragraph ? new_paragraphs() : kNone;
      table.entries = map_entries(std::move(table.entries), info->anchoring, edit, old_len, new_len,
                                  starts, summary);
    }
    if (complete && !new_paragraphs().empty()) {
      fill_paragraph_starts(table.entries, new_paragraphs(), summary);
    }
    if (info->anchoring == IworkAnchoring::Run) trim_runs(table.entries, new_len, summary);

    std::string bytes = iwa_encode_fields(
        iwork_encode_table_entries(table.entries, table.others, table.entry_field));
    // A table whose bytes come out the same is not rewritten or listed here. The search keeps a
    // field number that repeats in the storage from being listed twice.
    if (bytes != *stored) {
      if (std::find(summary.changed_tables.begin(), summary.changed_tables.end(), field.number) ==
          summary.changed_tables.end()) {
        summary.changed_tables.push_back(field.number);
      }
      field.value = PbBytes{std::move(bytes)};
    }
    // What is left is one run at 0 with nothing but its position, so it carries no value. The
    // field is removed after the loop, because erasing from `storage` here would invalidate the
    // iteration.
    if (info->anchoring == IworkAnchoring::Run && table.others.empty() &&
        table.entries.size() == 1 && table.entries[0].index == 0 &&
        table.entries[0].fields.size() == 1) {
      emptied.push_back(field.number);
    }
  }
  for (const std::uint32_t number : emptied) iwa_remove_field(storage, number);

  // Every new paragraph start gets a paragraph-style entry.
  if (!new_paragraphs().empty()) {
    for (PbField& field : storage) {
      if (field.number != 5) continue;
      auto table_fields = parse_table(field);
      if (!table_fields) continue;
      AttributeTable table = iwork_decode_attribute_table(*table_fields, IworkAnchoring::Paragraph);
      std::uint64_t added = 0;
      std::vector<AttributeEntry> completed;
      completed.reserve(table.entries.size() + new_paragraphs().size());
      // Such an entry holds a position and no style, unlike the copies fill_paragraph_starts
      // makes. This pass runs after the mapping, so starts that already have an entry by then get
      // no blank one.
      const auto blank = [](std::uint64_t p) {
        return AttributeEntry{PbFields{{1, PbVarint{p}}}, p};
      };
      // Entries at 0 and 10 with starts 0, 4 and 10 gain a blank one at 4, and `added` becomes 1.
      if (sorted_by_index(table.entries)) {
        std::size_t k = 0;
        for (const std::uint64_t p : new_paragraphs()) {
          while (k < table.entries.size() && table.entries[k].index < p) {
            completed.push_back(std::move(table.entries[k++]));
          }
          if (k < table.entries.size() && table.entries[k].index == p) continue;
          completed.push_back(blank(p));
          ++added;
        }
        while (k < table.entries.size()) completed.push_back(std::move(table.entries[k++]));
      } else {
        completed = std::move(table.entries);
        for (const std::uint64_t p : new_paragraphs()) {
          if (std::any_of(completed.begin(), completed.end(),
                          [&](const AttributeEntry& e) { return e.index == p; })) {
            continue;
          }
          const auto at =
              std::partition_point(completed.begin(), completed.end(),
                                   [&](const AttributeEntry& e) { return e.index < p; });
          completed.insert(at, blank(p));
          ++added;
        }
      }
      // The decoded entries may have been moved out by now, but the stored field is untouched, so
      // skipping it loses nothing.
      if (added == 0) continue;
      summary.added += added;
      if (std::find(summary.changed_tables.begin(), summary.changed_tables.end(), 5U) ==
          summary.changed_tables.end()) {
        summary.changed_tables.push_back(5);
      }
      field.value = PbBytes{iwa_encode_fields(
          iwork_encode_table_entries(completed, table.others, table.entry_field))};
    }
  }

  // One field 3 holding the new text.
  bool first = true;
  // The first field 3 keeps its place and later ones go, so no piece of the old text remains
  // beside the new. `first` is captured by reference, so the state survives if the predicate is
  // copied.
  std::erase_if(storage, [&](const PbField& field) {
    if (field.number != 3) return false;
    if (first) {
      first = false;
      return false;
    }
    return true;
  });
  iwa_set_field(storage, 3, PbBytes{std::string(new_text)});
  return summary;
}

}  // namespace quorvanta::pages_codec
