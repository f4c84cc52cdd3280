/*
 * Finds, describes and creates text styles in a Pages document by editing the field lists decoded
 * from its archive payloads. Reading starts from a text position: a table in the storage gives the
 * style object in force, and its parents are walked until one has a name. Formatting a character
 * range splits it where the table changes, then makes or reuses one style variation per stretch. A
 * new paragraph style is a renamed copy of an existing one whose properties are then set. New
 * styles are also entered in the stylesheet and, where there is one, the theme's presets, so
 * messages are read again after each insertion before they are changed.
 */
#include "pages-codec/text/styles.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include <fmt/format.h>

#include "pages-codec/create/new_objects.h"
#include "pages-codec/iwa/field_helpers.h"
#include "pages-codec/iwa/message_types.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/text/attribute_tables.h"
#include "pages-codec/text/run_table_index.h"
#include "pages-codec/text/text_storage.h"
#include "pages-codec/text/text_units.h"

namespace quorvanta::pages_codec {
namespace {

// Serves both as the key in the stylesheet's map and as the identifier inside the style itself.
// find_null_style compares it byte for byte, so a changed spelling would no longer match null
// styles already in documents.
constexpr std::string_view kNullStyle = "character-style-null";
constexpr std::uint32_t kCharacterTableField = 8;

// `group` is the style field that holds a nested property message and `field` the number inside
// that message, so {12, 1} is field 1 within field 12.
struct PropertyName {
  std::uint32_t group;
  std::uint32_t field;
  std::string_view name;
};
constexpr PropertyName kPropertyNames[] = {
    {11, 1, "bold"},
    {11, 2, "italic"},
    {11, 3, "font-size"},
    {11, 5, "font-name"},
    {11, 6, "font-color-null"},
    {11, 7, "font-color"},
    {11, 9, "language"},
    {11, 10, "superscript"},
    {11, 11, "underline"},
    {11, 12, "strikethrough"},
    {11, 13, "capitalisation"},
    {11, 14, "baseline-shift"},
    {11, 15, "kerning"},
    {11, 21, "shadow"},
    {11, 24, "strikethrough-width"},
    {11, 26, "text-background"},
    {11, 27, "tracking"},
    {11, 30, "underline-width"},
    {11, 31, "word-strikethrough"},
    {11, 32, "word-underline"},
    {11, 44, "text-stroke"},
    {11, 46, "text-fill"},
    {12, 1, "alignment"},
    {12, 6, "paragraph-background"},
    {12, 7, "first-line-indent"},
    {12, 8, "hyphenate"},
    {12, 9, "keep-lines-together"},
    {12, 10, "keep-with-next"},
    {12, 11, "left-indent"},
    {12, 14, "page-break-before"},
    {12, 15, "borders"},
    {12, 19, "right-indent"},
    {12, 20, "space-after"},
    {12, 21, "space-before"},
    {12, 25, "tabs"},
    {12, 26, "widow-control"},
    {12, 27, "outline-level"},
    {12, 32, "paragraph-stroke"},
};

// Empty both when the path is absent and when the value there is not a varint, so callers can't
// tell the two apart.
std::optional<std::uint64_t> varint_at(const PbFields& fields,
                                       std::initializer_list<std::uint32_t> path) {
  // The span borrows the initializer list's array, which lives until the caller's full expression
  // ends, so it must not be kept beyond this call.
  const auto value = iwa_get_field_value(fields, std::span(path.begin(), path.size()));
  return value ? pb_varint(*value) : std::nullopt;
}

std::optional<std::string> readable_at(const PbFields& fields,
                                       std::initializer_list<std::uint32_t> path) {
  const auto value = iwa_get_field_value(fields, std::span(path.begin(), path.size()));
  const std::string* bytes = value ? pb_bytes(*value) : nullptr;
  return bytes == nullptr ? std::nullopt : iwa_readable_text(*bytes);
}

// Decodes the first field with this number as a message. Parsing is lossless because some callers
// change the result and encode it back, and fields they don't know must survive that.
std::optional<PbFields> nested_of(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  const std::string* bytes = field == nullptr ? nullptr : pb_bytes(field->value);
  if (bytes == nullptr) return std::nullopt;
  return iwa_parse_fields_lossless(*bytes);
}

bool is_text_style_type(std::uint32_t type) {
  return type == kIworkCharacterStyleType || type == kIworkParagraphStyleType ||
         type == kIworkListStyleType;
}

// The catalogue by identifier, first record winning.
class Catalogue {
 public:
  // Takes its own copy of the styles, so edits made to the document afterwards are not seen here.
  // Code that has written a style needs a new Catalogue to read it back.
  explicit Catalogue(const IworkDocument& document) : styles_(iwork_style_catalogue(document)) {
    for (std::size_t i = 0; i < styles_.size(); ++i) by_id_.try_emplace(styles_[i].identifier, i);
  }
  // The pointer leads into this object's own vector: it outlives changes to the document, but not
  // the Catalogue.
  const IworkTextStyle* find(std::uint64_t identifier) const {
    const auto hit = by_id_.find(identifier);
    return hit == by_id_.end() ? nullptr : &styles_[hit->second];
  }
  const std::vector<IworkTextStyle>& all() const { return styles_; }

 private:
  std::vector<IworkTextStyle> styles_;
  std::unordered_map<std::uint64_t, std::size_t> by_id_;
};

// The fields of the style the catalogue lists under `identifier`: the first
// text style with it in search order whose payload parses.
std::optional<PbFields> catalogue_style(IworkDocument& document, std::uint64_t identifier) {
  // Only the first message of an archive decides its type and supplies the fields, as in
  // iwork_style_catalogue.
  const auto parsed_style = [](const IwaArchive& archive) -> std::optional<PbFields> {
    if (archive.messages.empty() || !is_text_style_type(archive.messages.front().type)) {
      return std::nullopt;
    }
    auto fields = iwa_parse_fields(archive.messages.front().payload);
    return fields ? std::optional(std::move(*fields)) : std::nullopt;
  };
  const auto first = iwork_find_object(document, identifier);
  if (!first) return std::nullopt;
  // The direct lookup usually settles it. The scan below is needed when the object found has
  // another type or a payload that doesn't parse, while a later record with the same identifier
  // would do.
  if (auto fields = parsed_style(*first->archive)) return fields;
  for (const auto& [name, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (archive.identifier != identifier) continue;
      if (auto fields = parsed_style(archive)) return fields;
    }
  }
  return std::nullopt;
}

IworkError style_invalid(std::uint64_t style, const std::string& reason) {
  return iwork_invalid(fmt::format("style {}: {}", style, reason));
}

// Inserts a new character style of `fields` directly behind the stylesheet
// and records it in the package metadata.
IworkResult<void> insert_behind_stylesheet(IworkDocument& document, std::uint64_t stylesheet,
                                           std::uint64_t identifier, const PbFields& fields) {
  IworkInsertion insertion = iwork_insertion_begin(document);
  // The caller chose the identifier beforehand because references to it are built separately, so
  // the insertion has to count on from the next one: for 500 it continues at 501.
  insertion.next_identifier = identifier + 1;
  if (auto added = iwork_insertion_add_object(insertion, stylesheet, identifier,
                                              kIworkCharacterStyleType, fields);
      !added) {
    return added;
  }
  // The success value is dropped, since callers already hold the identifier.
  auto committed = iwork_insert_new_object(std::move(insertion));
  if (!committed) return std::unexpected(std::move(committed.error()));
  return {};
}

// The null character style named by the stylesheet's identifier map (its
// fields 2, then those inside field 8).
std::optional<std::uint64_t> find_null_style(const PbFields& stylesheet) {
  // Each map entry is a message with the key text in field 1 and a reference in field 2, whose own
  // field 1 is the object identifier; hence the path {2, 1} below.
  const auto search = [](const PbFields& fields) -> std::optional<std::uint64_t> {
    for (const PbField& field : fields) {
      if (field.number != 2) continue;
      const std::string* bytes = pb_bytes(field.value);
      if (bytes == nullptr) continue;
      const auto entry = iwa_parse_fields_lossless(*bytes);
      if (!entry) continue;
      const PbField* key = iwa_first_field(*entry, 1);
      const std::string* text = key == nullptr ? nullptr : pb_bytes(key->value);
      if (text == nullptr || *text != kNullStyle) continue;
      // An entry with the right key but no readable reference doesn't end the search; a later one
      // may still match.
      if (const auto style = varint_at(*entry, {2, 1})) return style;
    }
    return std::nullopt;
  };
  // The entries at the top level win over those nested in field 8, which are searched only when
  // the first pass finds nothing.
  if (const auto style = search(stylesheet)) return style;
  if (const auto list = nested_of(stylesheet, 8)) return search(*list);
  return std::nullopt;
}

// The null style found in each stylesheet, with the payload it was found
// in: while that payload is unchanged, the search would find it again.
struct KeptNullStyles {
  // Maps a stylesheet identifier to the payload searched and the null style found there. Comparing
  // payloads means an edited stylesheet drops out by itself, with no explicit invalidation.
  std::unordered_map<std::uint64_t, std::pair<IwaPayload, std::uint64_t>> found;
};

// Returns the stylesheet's null style and creates it on first need. A newly created one is not
// kept here, because the stylesheet has just changed; the next call finds it by searching and
// keeps it then.
IworkResult<std::uint64_t> ensure_null_style(IworkDocument& document, std::uint64_t stylesheet) {
  auto& kept = document.derived.get<KeptNullStyles>().found;
  const auto first = iwork_find_object(document, stylesheet);
  const IwaPayload* payload = !first || first->archive->messages.empty()
                                   ? nullptr
                                   : &first->archive->messages.front().payload;
  if (const auto hit = kept.find(stylesheet);
      payload != nullptr && hit != kept.end() && hit->second.first == *payload) {
    return hit->second.second;
  }
  auto fields = iwork_lookup_object(document, stylesheet);
  if (!fields) return std::unexpected(std::move(fields.error()));
  if (const auto style = find_null_style(*fields)) {
    if (payload != nullptr) kept[stylesheet] = {*payload, *style};
    return *style;
  }

  // Field 1 holds the name in 1, the identifier in 2 and the stylesheet reference in 5, the same
  // places iwork_style_catalogue reads them from. There is no parent reference and no property
  // group, so the style overrides nothing.
  const PbFields message{
      {1, PbBytes{iwa_encode_fields(PbFields{{1, PbBytes{"None"}},
                                             {2, PbBytes{std::string(kNullStyle)}},
                                             {5, iwork_reference_value(stylesheet)}})}}};
  const std::uint64_t style = iwork_next_object_id(document);
  if (auto inserted = insert_behind_stylesheet(document, stylesheet, style, message); !inserted) {
    return std::unexpected(std::move(inserted.error()));
  }
  iwa_put_field(*fields, 1, iwork_reference_value(style));
  // This is the entry find_null_style looks for. Without it, the next call would make a second
  // null style.
  iwa_put_field(*fields, 2,
                PbBytes{iwa_encode_fields(PbFields{{1, PbBytes{std::string(kNullStyle)}},
                                                   {2, iwork_reference_value(style)}})});
  if (auto written = iwork_update_object_message(document, stylesheet, *fields); !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (auto listed = iwork_register_style_preset(document, style, IworkPresetPlacement::in_group(6));
      !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  return style;
}

// Stores the bits of the float, not its rounded value: 12.0 becomes 0x41400000.
void set_fixed32(PbFields& fields, std::uint32_t number, float value) {
  iwa_set_field(fields, number, PbFixed32{std::bit_cast<std::uint32_t>(value)});
}

// Writes the requested style flags and sizes into character properties (used
// for new variations).
void write_style_flags(PbFields& properties, const IworkTextStyleSpec& spec) {
  const std::pair<std::uint8_t, std::uint32_t> flags[] = {
      {spec.bold, 1}, {spec.italic, 2}, {spec.underline, 11}, {spec.strikethrough, 12}};
  for (const auto& [value, number] : flags) {
    // The value 2 means "leave alone". A 0 is written out, because an explicit off has to override
    // a parent that turns the property on.
    if (value != 2) iwa_set_field(properties, number, PbVarint{value});
  }
  if (spec.font_size) set_fixed32(properties, 3, *spec.font_size);
  if (spec.font_name) iwa_set_field(properties, 5, PbBytes{*spec.font_name});
  if (spec.colour) {
    const auto& [r, g, b, a] = *spec.colour;
    const PbFields colour = iwa_encode_colour(r, g, b, a);
    iwa_set_field(properties, 7, PbBytes{iwa_encode_fields(colour)});
    // The same colour goes into field 7 and, one level deeper, into field 46.
    // iwork_character_style_for_run counts the pair as one override, so the two writes belong
    // together.
    iwa_set_field(properties, 46,
                  PbBytes{iwa_encode_fields(PbFields{{1, PbBytes{iwa_encode_fields(colour)}}})});
  }
}

// The first object of the theme types in search order.
const IwaArchive* find_theme(const IworkDocument& document) {
  for (const auto& [name, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (archive.messages.empty()) continue;
      const std::uint32_t type = archive.messages.front().type;
      // The archive is matched on its first message alone, and the pointer returned leads into the
      // document's streams, so it lasts only until they change.
      if (type == 10 || type == 10001 || type == 12009) return &archive;
    }
  }
  return nullptr;
}

bool is_reference_to(const PbField& field, std::uint64_t identifier) {
  return iwork_field_reference_id(field) == identifier;
}

// Adds `added` after the first reference to `child` in the first entry of
// fields numbered `number` (any number when 0) whose first field refers to
// `parent`.
bool add_child(PbFields& stylesheet, std::uint32_t number, std::uint64_t parent,
               std::uint64_t child, std::uint64_t added) {
  for (PbField& field : stylesheet) {
    if (number != 0 && field.number != number) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    auto entry = iwa_parse_fields_lossless(*bytes);
    // Only the front field of an entry can name the parent. An entry for the right parent that
    // lacks the child doesn't stop the search; later entries are still tried.
    if (!entry || entry->empty() || !is_reference_to(entry->front(), parent)) continue;
    for (std::size_t i = 0; i < entry->size(); ++i) {
      if (!is_reference_to((*entry)[i], child)) continue;
      // The new reference takes the child's field number and the place right behind it: an entry
      // of P, A, B with X added beside A becomes P, A, X, B.
      entry->insert(entry->begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    PbField{(*entry)[i].number, iwork_reference_value(added)});
      // `entry` is a decoded copy, so the change reaches the stylesheet only by encoding it back
      // into the field.
      field.value = PbBytes{iwa_encode_fields(*entry)};
      return true;
    }
  }
  return false;
}

}  // namespace

// Lists styles in stream order, then archive order, which is the search order that first-match
// rules elsewhere rely on. Records sharing an identifier are all listed, and a style whose payload
// doesn't parse is left out without an error.
std::vector<IworkTextStyle> iwork_style_catalogue(const IworkDocument& document) {
  std::vector<IworkTextStyle> styles;
  for (const auto& [name, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (archive.messages.empty() || !is_text_style_type(archive.messages.front().type)) {
        continue;
      }
      auto fields = iwa_parse_fields(archive.messages.front().payload);
      if (!fields) continue;
      IworkTextStyle style;
      style.stream = name;
      style.identifier = archive.identifier;
      // Turns the message type into a small number: type 2022 gives kind 1, which
      // iwork_new_paragraph_style takes as a paragraph style.
      style.kind = static_cast<std::uint8_t>(archive.messages.front().type - 2021);
      style.name = readable_at(*fields, {1, 1});
      style.style_identifier = readable_at(*fields, {1, 2});
      style.parent = varint_at(*fields, {1, 3, 1});
      style.stylesheet = varint_at(*fields, {1, 5, 1});
      iwa_collect_text_leaves(*fields, {}, 16, style.texts);
      // Has to stay after the reads above, since the move empties `fields`.
      style.fields = std::move(*fields);
      styles.push_back(std::move(style));
    }
  }
  return styles;
}

// A pair without a name is given by its numbers, so {11, 4} yields "11.4". Unnamed properties thus
// stay distinct when iwork_style_at removes duplicates.
std::string iwork_property_name(std::uint32_t group, std::uint32_t field) {
  for (const PropertyName& entry : kPropertyNames) {
    if (entry.group == group && entry.field == field) return std::string(entry.name);
  }
  return fmt::format("{}.{}", group, field);
}

IworkResult<IworkStyleAt> iwork_style_at(IworkDocument& document, std::uint64_t storage,
                                         std::uint64_t position, std::uint8_t table) {
  IworkStyleAt result;
  // Selects the storage field to read: table 0 is field 8, table 1 is field 5 and any other value
  // is field 7.
  const std::uint32_t number = table == 0 ? 8 : table == 1 ? 5 : 7;
  // The table's bytes, read in place so that the text is never copied; a
  // payload that does not read goes to the general reader for its failure.
  std::string_view table_bytes;
  bool read = false;
  if (const auto found = iwork_find_object(document, storage);
      found && !found->archive->messages.empty()) {
    read = true;
    // Only the first field with this number counts, even if it turns out not to hold bytes, which
    // matches what iwa_first_field does in the fallback below.
    bool seen = false;
    PbCursor cursor{found->archive->messages.front().payload, 0};
    // The scan runs to the end even after the table is found, so that a payload broken further on
    // still goes to the general reader.
    while (read && !cursor.at_end()) {
      const auto view = iwa_read_field_view(cursor);
      if (!view) {
        read = false;
      } else if (view->number == number && !seen) {
        seen = true;
        // Wire type 2 is length-delimited in protobuf. The view points into the document's
        // payload, so the document must not change while it is used.
        if (view->wire_type == 2) table_bytes = view->bytes;
      }
    }
  }
  // Declared outside the block because `table_bytes` may end up viewing a string inside it.
  PbFields fields;
  if (!read) {
    auto parsed = iwork_lookup_object(document, storage);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    fields = std::move(*parsed);
    const PbField* field = iwa_first_field(fields, number);
    const std::string* bytes = field == nullptr ? nullptr : pb_bytes(field->value);
    if (bytes != nullptr) table_bytes = *bytes;
  }
  // The table's entries through its kept index: a run table gives the
  // object of the last entry at or before the position, a paragraph table
  // the last such object.
  if (table_bytes.empty()) return result;
  const IworkRunTableIndex& index = iwork_run_table_index(document, storage, number, table_bytes);
  // A missing table, an empty one and one that doesn't read losslessly all give the default
  // result, not an error.
  if (!index.lossless) return result;
  const bool runs = table == 0;
  std::optional<std::uint64_t> in_force;
  if (index.sorted) {
    // Steps back from the last entry at or before the position. With entries 0 to A, 5 to nothing
    // and 10 to B, position 7 has no style in a run table, where the empty entry ends the run, but
    // A in a paragraph table, where it is skipped.
    for (std::size_t i = iwork_entries_through(index, position); i > 0; --i) {
      const std::optional<std::uint64_t>& object = index.entries[i - 1].object;
      if (runs || object) {
        in_force = object;
        break;
      }
    }
  } else {
    // Unsorted entries can't be searched by halves, so all are visited and the last match in table
    // order wins. For positions 10, 0, 5 and a wanted 7, that is the entry at 5.
    for (const IworkRunTableEntry& entry : index.entries) {
      if (entry.position > position) continue;
      if (runs || entry.object) in_force = entry.object;
    }
  }
  if (!in_force) return result;

  std::uint64_t current = *in_force;
  for (std::size_t visited = 1;; ++visited) {
    const auto style = catalogue_style(document, current);
    if (!style) break;
    // The first style with a name ends the walk before its properties are read, so `properties`
    // lists only what the unnamed styles below it set.
    if (auto name = readable_at(*style, {1, 1})) {
      result.name = std::move(name);
      result.named_style = current;
      break;
    }
    for (const std::uint32_t group : {11U, 12U}) {
      const auto properties = nested_of(*style, group);
      if (!properties) continue;
      for (const PbField& property : *properties) {
        std::string name = iwork_property_name(group, property.number);
        // A property set by both a variation and one of its parents is listed once, in the place
        // nearest the text.
        if (std::find(result.properties.begin(), result.properties.end(), name) ==
            result.properties.end()) {
          result.properties.push_back(std::move(name));
        }
      }
    }
    const auto parent = varint_at(*style, {1, 3, 1});
    // At most 16 styles are visited, which also ends the walk when parent references form a loop.
    if (!parent || visited >= 16) break;
    current = *parent;
  }

  // The walk simply stops at a style it can't read, but a failed lookup of the style in force
  // itself is reported as an error.
  auto own = iwork_lookup_object(document, *in_force);
  if (!own) return std::unexpected(std::move(own.error()));
  const auto flag = iwa_get_field_value(*own, std::array<std::uint32_t, 2>{1, 4});
  // A missing flag or a stored 0 means the style is not a variation.
  result.variation = flag.has_value() && pb_varint(*flag) != std::optional<std::uint64_t>(0);
  if (const PbField* count = iwa_first_field(*own, 10)) {
    result.override_count = pb_varint(count->value);
  }
  result.style = *in_force;
  result.status = result.name ? IworkStyleStatus::Named : IworkStyleStatus::Unnamed;
  return result;
}

IworkResult<void> iwork_character_style_for_run(IworkDocument& document, std::uint64_t storage,
                                                std::uint64_t start, std::uint64_t end,
                                                const IworkTextStyleSpec& spec) {
  const auto parts = iwork_storage_parts(document, storage, kCharacterTableField, true);
  if (!parts) return std::unexpected(parts.error());
  const std::uint64_t length = parts->length;
  // The range is half open and may not be empty. In a storage of length 10, start 3 with end 10
  // passes, while end 3 and end 11 are refused.
  if (end <= start || end > length) {
    return std::unexpected(IworkError::CharacterOutOfRange{storage, std::max(start, end), length});
  }
  const auto stylesheet = varint_at(parts->head, {2, 1});
  if (!stylesheet) {
    return std::unexpected(iwork_invalid(fmt::format("storage {} names no stylesheet", storage)));
  }
  // Has to come before the table is read, because it may insert objects into the document.
  const auto null_style = ensure_null_style(document, *stylesheet);
  if (!null_style) return std::unexpected(std::move(null_style.error()));

  // The stretches between the character table's entries as it was before
  // this call, each with the object in force at its start: the last entry
  // at or before it in table order.
  struct Stretch {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<std::uint64_t> in_force;
  };
  // Filled completely before any style is applied, since applying one changes the table that these
  // stretches are worked out from.
  std::vector<Stretch> stretches;
  {
    // Read again: making the null style may have moved the storage's record.
    const auto now = iwork_storage_parts(document, storage, kCharacterTableField, false);
    if (!now) return std::unexpected(now.error());
    const std::optional<std::string_view> bytes = now->table;
    const IworkRunTableIndex* index =
        !bytes ? nullptr : &iwork_run_table_index(document, storage, kCharacterTableField, *bytes);
    // A static empty vector lets `entries` bind by reference in both cases, without copying the
    // index or referring to a temporary.
    static const std::vector<IworkRunTableEntry> kNone;
    // A table that does not read losslessly has no entries here.
    const std::vector<IworkRunTableEntry>& entries =
        index != nullptr && index->lossless ? index->entries : kNone;
    const bool sorted = index == nullptr || index->sorted;
    std::vector<std::uint64_t> cuts{start};
    if (sorted) {
      // Picks the entries strictly inside the range. With entries at 0, 5 and 10 and a range from
      // 3 to 10, `first` is 1 and `last` is 2, so 5 is the only cut and the stretches are 3 to 5
      // and 5 to 10.
      const std::size_t first = index == nullptr ? 0 : iwork_entries_through(*index, start);
      const std::size_t last = index == nullptr || end == 0
                                   ? first
                                   : std::max(first, iwork_entries_through(*index, end - 1));
      for (std::size_t i = first; i < last && i < entries.size(); ++i) {
        cuts.push_back(entries[i].position);
      }
    } else {
      for (const IworkRunTableEntry& entry : entries) {
        if (entry.position > start && entry.position < end) cuts.push_back(entry.position);
      }
    }
    cuts.push_back(end);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const std::uint64_t a = cuts[i];
      const std::uint64_t b = cuts[i + 1];
      // Two entries at the same position give equal cuts; the empty stretch between them is
      // dropped.
      if (a >= b) continue;
      std::optional<std::uint64_t> in_force;
      if (sorted) {
        // An entry that names no object leaves `in_force` empty, just like text before the first
        // entry. Both cases later build on the null style.
        const std::size_t through = index == nullptr ? 0 : iwork_entries_through(*index, a);
        if (through > 0 && through <= entries.size()) in_force = entries[through - 1].object;
      } else {
        for (const IworkRunTableEntry& entry : entries) {
          if (entry.position <= a) in_force = entry.object;
        }
      }
      stretches.push_back({a, b, in_force});
    }
  }

  // Character styles by payload, first in search order, for reuse.
  std::unordered_map<std::string, std::uint64_t> existing;
  for (const auto& [name, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (!archive.messages.empty() && archive.messages.front().type == kIworkCharacterStyleType) {
        // The encoded payload is the key, so reuse requires exact equality of parent, stylesheet,
        // count and properties.
        existing.try_emplace(archive.messages.front().payload.str(), archive.identifier);
      }
    }
  }

  for (const auto& [a, b, in_force] : stretches) {
    std::uint64_t base = *null_style;
    PbFields properties;
    if (in_force) {
      auto style = iwork_lookup_object(document, *in_force);
      if (!style) return std::unexpected(std::move(style.error()));
      // A variation is not used as a parent. The new one takes over its parent and a copy of its
      // properties, so asking for italic on a bold variation of P gives a bold and italic
      // variation of P, and chains don't grow with each edit.
      if (varint_at(*style, {1, 4}) == std::optional<std::uint64_t>(1)) {
        base = varint_at(*style, {1, 3, 1}).value_or(*null_style);
        properties = nested_of(*style, 11).value_or(PbFields{});
      } else {
        // An ordinary style becomes the parent itself, and the new variation starts with no
        // overrides.
        base = *in_force;
      }
    }
    // Runs after the copy above, so requested values replace inherited ones and the rest stay as
    // they were.
    write_style_flags(properties, spec);
    std::uint64_t count = properties.size();
    // Fields 7 and 46 carry one colour, so they count once: bold plus a colour makes three fields
    // but a count of 2.
    if (iwa_first_field(properties, 7) != nullptr && iwa_first_field(properties, 46) != nullptr) {
      --count;
    }
    // The order of the fields matters beyond layout: the encoded bytes are looked up in
    // `existing`, and another order would miss equal styles made earlier.
    const PbFields candidate{
        {1, PbBytes{iwa_encode_fields(PbFields{{3, iwork_reference_value(base)},
                                               {4, PbVarint{1}},
                                               {5, iwork_reference_value(*stylesheet)}})}},
        {10, PbVarint{count}},
        {11, PbBytes{iwa_encode_fields(properties)}}};
    std::string bytes = iwa_encode_fields(candidate);
    std::uint64_t style = 0;
    if (const auto hit = existing.find(bytes); hit != existing.end()) {
      style = hit->second;
    } else {
      style = iwork_next_object_id(document);
      if (auto inserted = insert_behind_stylesheet(document, *stylesheet, style, candidate);
          !inserted) {
        return inserted;
      }
      // Read anew for each created style, so that entries added for earlier stretches are not
      // overwritten.
      auto sheet = iwork_lookup_object(document, *stylesheet);
      if (!sheet) return std::unexpected(std::move(sheet.error()));
      iwork_stylesheet_add_style(*sheet, base, style);
      if (auto written = iwork_update_object_message(document, *stylesheet, *sheet); !written) {
        return written;
      }
      // Lets later stretches share the style, for example two unstyled stretches on either side of
      // a styled one.
      existing.emplace(std::move(bytes), style);
    }
    if (auto applied = iwork_apply_style_to_range(document, storage, a, b, style); !applied) {
      return applied;
    }
  }
  return {};
}

// Records a style in two places: the plain list in field 1, and the field 5 entry that pairs a
// parent (its field 1) with its children (its field 2). The message is changed in memory only; the
// caller writes it back.
void iwork_stylesheet_add_style(PbFields& stylesheet, std::uint64_t parent, std::uint64_t style) {
  iwa_put_field(stylesheet, 1, iwork_reference_value(style));
  for (PbField& field : stylesheet) {
    if (field.number != 5) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    auto entry = iwa_parse_fields_lossless(*bytes);
    if (!entry || varint_at(*entry, {1, 1}) != std::optional<std::uint64_t>(parent)) continue;
    iwa_put_field(*entry, 2, iwork_reference_value(style));
    field.value = PbBytes{iwa_encode_fields(*entry)};
    return;
  }
  // Reached when no readable entry names this parent, so the style becomes the first child of a
  // new one.
  iwa_put_field(stylesheet, 5,
                PbBytes{iwa_encode_fields(PbFields{{1, iwork_reference_value(parent)},
                                                   {2, iwork_reference_value(style)}})});
}

// Searches only the field 5 entries, and returns false with the stylesheet unchanged if none lists
// `child` under `parent`.
bool iwork_stylesheet_add_child_beside(PbFields& stylesheet, std::uint64_t parent,
                                       std::uint64_t child, std::uint64_t added) {
  return add_child(stylesheet, 5, parent, child, added);
}

// Without a given base it copies the first paragraph style named exactly "Body", or else the first
// that has any name. Having none is refused, because a style is only ever made here from an
// existing one.
IworkResult<std::uint64_t> iwork_new_paragraph_style(IworkDocument& document,
                                                     const IworkParagraphStyleSpec& spec) {
  std::uint64_t base = 0;
  if (spec.base) {
    base = *spec.base;
  } else {
    const std::vector<IworkTextStyle> catalogue = iwork_style_catalogue(document);
    const IworkTextStyle* first = nullptr;
    const IworkTextStyle* body = nullptr;
    for (const IworkTextStyle& style : catalogue) {
      if (style.kind != 1 || !style.name) continue;
      if (first == nullptr) first = &style;
      if (body == nullptr && *style.name == "Body") body = &style;
    }
    if (first == nullptr) {
      return std::unexpected(
          IworkError::Refused{"the document has no paragraph style to make a new one from"});
    }
    base = (body != nullptr ? body : first)->identifier;
  }
  // Deriving and setting properties both write to the document. Running them under one rollback
  // keeps a refused property, such as a colour the base can't take, from leaving a half-finished
  // style behind.
  return iwork_edit_with_rollback(document, [&](IworkDocument& doc) -> IworkResult<std::uint64_t> {
    auto derived = iwork_derive_style(doc, base, spec.name);
    if (!derived) return std::unexpected(std::move(derived.error()));
    if (auto set =
            iwork_set_style_properties(doc, derived->identifier, spec.character, spec.alignment);
        !set) {
      return std::unexpected(std::move(set.error()));
    }
    return derived->identifier;
  });
}

// The copy keeps the base's parent reference, so it becomes a sibling of the base and not its
// child. The name and identifier are edited on a separate field list first, so a failure there
// returns before the document is touched.
IworkResult<IworkDerivedStyle> iwork_derive_style(IworkDocument& document, std::uint64_t base,
                                                  const std::string& name) {
  // `original` points into this copy, which is why it can still be read after the archives below
  // have changed.
  const Catalogue catalogue(document);
  const IworkTextStyle* original = catalogue.find(base);
  if (original == nullptr) return std::unexpected(IworkError::MissingTextStyle{base});
  const std::uint64_t identifier = iwork_next_object_id(document);
  PbFields fields = original->fields;
  if (auto named = iwa_set_field_path(fields, std::array<std::uint32_t, 2>{1, 1}, PbBytes{name});
      !named) {
    return std::unexpected(style_invalid(base, named.error()));
  }
  // The base's own style identifier is removed; otherwise two styles would answer to the same one.
  if (iwa_get_field_value(fields, std::array<std::uint32_t, 2>{1, 2})) {
    if (auto removed = iwa_set_field_path(fields, std::array<std::uint32_t, 2>{1, 2}, std::nullopt);
        !removed) {
      return std::unexpected(style_invalid(base, removed.error()));
    }
  }
  if (auto recorded = iwork_record_last_object_id(document, identifier); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }

  // A copy of the base object right behind it.
  auto& archives = document.streams.at(original->stream);
  // Applies the same test as the catalogue, within the stream where the catalogue found the style,
  // so there is a record to find.
  const auto at = std::find_if(archives.begin(), archives.end(), [&](const IwaArchive& archive) {
    return archive.identifier == base && !archive.messages.empty() &&
           is_text_style_type(archive.messages.front().type);
  });
  // Copied before the insertion, which may move the elements that `at` refers to. Everything
  // except the identifier and the first payload is carried over from the base.
  IwaArchive copy = *at;
  copy.identifier = identifier;
  copy.messages.front().payload = iwa_encode_fields(fields);
  archives.insert(at + 1, std::move(copy));
  // The insertion shifts the records behind it, so the object index has to be dropped before the
  // stylesheet is looked up.
  iwork_invalidate_object_index(document);

  std::size_t listings = 0;
  if (original->stylesheet) {
    // A stylesheet that can't be read is not an error: the style is still created, and `listings`
    // stays 0 to tell the caller it was entered nowhere.
    if (auto sheet = iwork_lookup_object(document, *original->stylesheet)) {
      listings = iwa_add_reference_beside(*sheet, base, identifier);
      if (original->parent &&
          iwork_stylesheet_add_child_beside(*sheet, *original->parent, base, identifier)) {
        ++listings;
      }
      if (listings > 0) {
        if (auto written = iwork_update_object_message(document, *original->stylesheet, *sheet);
            !written) {
          return std::unexpected(std::move(written.error()));
        }
      }
    }
  }
  if (auto listed = iwork_register_style_preset(document, identifier,
                                                IworkPresetPlacement::beside_style(base));
      !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  iwork_update_package_metadata(document);
  return IworkDerivedStyle{original->stream, name, identifier, base, listings};
}

// Writes just the properties that are asked for: a flag of 2, an alignment of 255 and an empty
// optional each mean no change. Every property is written to the document before the next one is
// handled.
IworkResult<void> iwork_set_style_properties(IworkDocument& document, std::uint64_t style,
                                             const IworkTextStyleSpec& spec,
                                             std::uint8_t alignment) {
  const std::pair<std::uint8_t, std::uint32_t> flags[] = {
      {spec.bold, 1}, {spec.italic, 2}, {spec.underline, 11}, {spec.strikethrough, 12}};
  for (const auto& [value, number] : flags) {
    if (value == 2) continue;
    if (auto set = iwork_set_style_property(document, style, {11, number}, PbVarint{value}); !set) {
      return set;
    }
  }
  if (spec.font_size) {
    if (auto set = iwork_set_style_property(
            document, style, {11, 3}, PbFixed32{std::bit_cast<std::uint32_t>(*spec.font_size)});
        !set) {
      return set;
    }
  }
  if (spec.font_name) {
    if (auto set = iwork_set_style_property(document, style, {11, 5}, PbBytes{*spec.font_name});
        !set) {
      return set;
    }
  }
  if (spec.colour) {
    // Built at this point and not at the top, because the steps above have already written the
    // style. Older fields would undo them when the whole message is written below.
    const Catalogue catalogue(document);
    const IworkTextStyle* found = catalogue.find(style);
    if (found == nullptr) return std::unexpected(IworkError::MissingTextStyle{style});
    PbFields fields = found->fields;
    bool changed = false;
    // The places where a style may hold a colour. Those that are absent are skipped and none is
    // added.
    const IwaFieldPath paths[] = {{11, 7}, {11, 23}, {11, 29}, {11, 46, 1}};
    for (const IwaFieldPath& path : paths) {
      const auto value = iwa_get_field_value(fields, path);
      const std::string* bytes = value ? pb_bytes(*value) : nullptr;
      if (bytes == nullptr) continue;
      auto colour = iwa_parse_fields_lossless(*bytes);
      if (!colour) continue;
      // A colour is replaced only if its fields 3, 4 and 5 are all present as fixed32 values; one
      // stored in another form is left as it is.
      bool all_fixed = true;
      for (const std::uint32_t n : {3U, 4U, 5U}) {
        const PbField* component = iwa_first_field(*colour, n);
        if (component == nullptr || !pb_fixed32(component->value)) all_fixed = false;
      }
      if (!all_fixed) continue;
      const auto& [r, g, b, a] = *spec.colour;
      iwa_set_float4_fields(*colour, r, g, b, a);
      if (auto set = iwa_set_field_path(fields, path, PbBytes{iwa_encode_fields(*colour)}); !set) {
        return std::unexpected(style_invalid(style, set.error()));
      }
      changed = true;
    }
    // Flags, size and font may already be written by now. iwork_new_paragraph_style relies on its
    // rollback to take them back.
    if (!changed) {
      return std::unexpected(IworkError::Refused{fmt::format(
          "style {} keeps no colour of its own, and one invented here would make Pages refuse "
          "the document \u2014 copy a style that has one",
          style)});
    }
    // No recount is needed here, unlike in iwork_set_style_property, since existing values were
    // replaced and no property was added.
    if (auto written = iwork_update_object_message(document, style, fields); !written) {
      return written;
    }
  }
  if (alignment != 255) {
    if (auto set = iwork_set_style_property(document, style, {12, 1}, PbVarint{alignment}); !set) {
      return set;
    }
  }
  return {};
}

IworkResult<void> iwork_set_style_property(IworkDocument& document, std::uint64_t style,
                                           const IwaFieldPath& path, PbValue value) {
  const Catalogue catalogue(document);
  const IworkTextStyle* found = catalogue.find(style);
  if (found == nullptr) return std::unexpected(IworkError::MissingTextStyle{style});
  // Works on a copy, so a path that can't be set leaves the document unchanged.
  PbFields fields = found->fields;
  if (auto set = iwa_set_field_path(fields, path, std::move(value)); !set) {
    return std::unexpected(style_invalid(style, set.error()));
  }
  const std::uint32_t groups[] = {11, 12};
  // The value may be a new property in its group, so the recount over both groups has to come
  // before the message is written.
  iwa_recount_fields(fields, {}, groups);
  return iwork_update_object_message(document, style, fields);
}

// Does nothing and still succeeds when there is no theme, no readable field 1 in it, or no preset
// for the anchor style, so callers need not check for a theme first.
IworkResult<void> iwork_register_style_preset(IworkDocument& document, std::uint64_t style,
                                              IworkPresetPlacement placement) {
  const IwaArchive* theme = find_theme(document);
  if (theme == nullptr) return {};
  // Only the identifier is kept; the steps below go by it and not by the pointer into the streams.
  const std::uint64_t theme_id = theme->identifier;
  auto fields = iwork_lookup_object(document, theme_id);
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto base = nested_of(*fields, 1);
  if (!base) return {};
  PbFields presets = nested_of(*base, 110).value_or(PbFields{});
  // A style already listed under any number is left alone, so registering it twice adds no
  // duplicate.
  for (const PbField& field : presets) {
    if (is_reference_to(field, style)) return {};
  }
  if (!placement.beside) {
    iwa_put_field(presets, placement.group, iwork_reference_value(style));
  } else {
    std::optional<std::uint32_t> group;
    for (const PbField& field : presets) {
      // The loop has no early exit, so if the anchor is listed under several numbers, the last one
      // decides where the new style goes.
      if (is_reference_to(field, placement.anchor)) group = field.number;
    }
    if (!group) return {};
    iwa_put_field(presets, *group, iwork_reference_value(style));
  }
  // Encoded from the inside out: the presets into `base`, then `base` into the theme. Both are
  // decoded copies, so leaving out either step would lose the new entry.
  iwa_set_field(*base, 110, PbBytes{iwa_encode_fields(presets)});
  iwa_set_field(*fields, 1, PbBytes{iwa_encode_fields(*base)});
  return iwork_update_object_message(document, theme_id, *fields);
}

}  // namespace quorvanta::pages_codec
