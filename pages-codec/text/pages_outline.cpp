/*
 * Builds a flat outline of a parsed document by following numbered fields and object references
 * from one root object. One pass indexes each archive's first message by identifier, and the
 * readers then resolve references through that index, while storage text is looked up in the
 * document itself. Sections are read first, because the header and footer reader walks the
 * sections already in the outline. References that do not resolve are mostly skipped or leave
 * default values, so damaged parts shrink the outline rather than fail it. Only a missing root
 * object yields nothing.
 */
#include "pages-codec/text/pages_outline.h"

#include <algorithm>
#include <bit>
#include <map>

#include "core/error/utf8.h"
#include "pages-codec/iwa/field_helpers.h"
#include "pages-codec/iwa/message_types.h"
#include "pages-codec/text/attribute_tables.h"
#include "pages-codec/text/text_units.h"

namespace quorvanta::pages_codec {
namespace {

// The first indexed object of this type is the root; the whole outline hangs from its fields.
constexpr std::uint32_t kDocumentType = 10000;
constexpr std::uint32_t kNumberAttachmentType = 2043;

// The fallback covers an absent field and one that is not a varint. A stored varint overrides it,
// so a stored 0 turns off a flag whose fallback is true.
bool read_bool(const PbFields& fields, std::uint32_t number, bool fallback) {
  const PbField* field = iwa_first_field(fields, number);
  const auto value = field == nullptr ? std::nullopt : pb_varint(field->value);
  return value ? *value != 0 : fallback;
}

std::uint64_t read_number(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  return field == nullptr ? 0 : pb_varint(field->value).value_or(0);
}

// The fallback applies only to an absent field. A present field that is neither fixed32 nor
// fixed64 reads as 0, so a scale with fallback 1.0 can still come out as 0. A fixed64 value is
// taken as a double and narrowed, which can lose precision.
float read_float(const PbFields& fields, std::uint32_t number, float fallback) {
  const PbField* field = iwa_first_field(fields, number);
  if (field == nullptr) return fallback;
  if (const auto bits = pb_fixed32(field->value)) return std::bit_cast<float>(*bits);
  if (const auto bits = pb_fixed64(field->value)) {
    return static_cast<float>(std::bit_cast<double>(*bits));
  }
  return 0;
}

// An absent field, a field that holds no bytes and an empty string all give the same empty result;
// callers that must tell them apart need present().
std::string read_text(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  const std::string* bytes = field == nullptr ? nullptr : pb_bytes(field->value);
  return bytes == nullptr ? std::string() : core::utf8_lossy(*bytes);
}

// Looks only for the number, so a field of any wire type or value counts, even a varint 0.
bool present(const PbFields& fields, std::uint32_t number) {
  return iwa_first_field(fields, number) != nullptr;
}

std::uint64_t count(const PbFields& fields, std::uint32_t number) {
  return static_cast<std::uint64_t>(std::count_if(
      fields.begin(), fields.end(), [&](const PbField& f) { return f.number == number; }));
}

// The pointer refers into the index, so it is good only while the index lives and that entry is
// neither erased nor replaced. Null means the identifier has no indexed object.
const IworkIndexedObject* find(const IworkObjectIndex& index, std::uint64_t identifier) {
  const auto it = index.find(identifier);
  return it == index.end() ? nullptr : &it->second;
}

// The (position, object) entries of a storage's table field, when it is
// length-delimited and parses.
std::optional<std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>>> table_entries(
    const PbFields& storage, std::uint32_t number, IworkAnchoring anchoring, bool non_empty) {
  const PbField* field = iwa_first_field(storage, number);
  const std::string* bytes = field == nullptr ? nullptr : pb_bytes(field->value);
  // Nothing means the table could not be used; an empty vector means it was read and had no
  // recognised entries. With non_empty set, a zero-length field also counts as unusable and never
  // reaches the parser.
  if (bytes == nullptr || (non_empty && bytes->empty())) return std::nullopt;
  const auto table = iwa_parse_fields_lossless(*bytes);
  if (!table) return std::nullopt;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> entries;
  for (const AttributeEntry& entry : iwork_decode_attribute_table(*table, anchoring).entries) {
    // Entries without a readable object reference are kept with an empty second part; each caller
    // decides whether to drop them.
    entries.emplace_back(entry.index, iwork_entry_object(entry.fields));
  }
  return entries;
}

// The text of text storage `identifier` as the store finds it, or nothing.
std::optional<std::string> storage_text(const IworkDocument& document, std::uint64_t identifier) {
  // This searches the document rather than the index, so the index's rule for duplicate
  // identifiers plays no part here. The type is checked on the first message only, and a storage
  // of another type gives nothing even if its fields would parse.
  const auto found = iwork_find_object_linear(document, identifier);
  if (!found || found->archive->messages.empty() ||
      found->archive->messages.front().type != kIworkTextStorageType) {
    return std::nullopt;
  }
  const auto fields = iwa_parse_fields(found->archive->messages.front().payload);
  if (!fields) return std::nullopt;
  return iwork_storage_text(*fields);
}

IworkObjectIndex build_index(const IworkDocument& document) {
  IworkObjectIndex index;
  for (const auto& [name, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      // An archive without messages is treated as an empty payload and, if that parses, is indexed
      // with type 0.
      const std::string_view payload =
          archive.messages.empty() ? std::string_view() : archive.messages.front().payload;
      auto fields = iwa_parse_fields(payload);
      // An archive that does not parse leaves no entry, and it does not displace an earlier one
      // with the same identifier.
      if (!fields) continue;
      // For a repeated identifier the last archive that parses wins.
      index.insert_or_assign(
          archive.identifier,
          IworkIndexedObject{archive.messages.empty() ? 0 : archive.messages.front().type,
                             std::move(*fields)});
    }
  }
  return index;
}

void read_sections(const IworkObjectIndex& index, const PbFields* body, std::uint64_t length,
                   PagesOutline& outline) {
  // Pairs of start position and section identifier, in table order. Entries without an object are
  // dropped here, before ends are worked out, so they do not bound the section before them.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> list;
  if (body != nullptr) {
    if (const auto entries = table_entries(*body, 17, IworkAnchoring::Paragraph, false)) {
      for (const auto& [position, object] : *entries) {
        if (object) list.emplace_back(position, *object);
      }
    }
  }
  // Reached when there is no body, when table 17 is unusable, or when none of its entries names an
  // object. The sections found through the index then all start at 0, so each but the last gets an
  // empty range and the last one spans the whole text.
  if (list.empty()) {
    for (const std::uint64_t section : iwork_section_ids(index)) list.emplace_back(0, section);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const IworkIndexedObject* object = find(index, list[i].second);
    // A section whose object is missing is left out, yet its position in the list still counts:
    // ordinals keep a gap, and its start still ends the section before it.
    if (object == nullptr) continue;
    const PbFields& f = object->fields;
    PagesSection section;
    for (std::size_t slot = 0; slot < 3; ++slot) {
      // Slots 0, 1 and 2 come from fields 23, 24 and 25.
      section.template_refs[slot] = iwork_reference_field(f, 23 + static_cast<std::uint32_t>(slot));
    }
    section.name = read_text(f, 26);
    section.section_id = list[i].second;
    section.ordinal = i;
    section.start = list[i].first;
    if (i + 1 < list.size()) {
      // The end is exclusive and leaves out the one unit before the next section, where the
      // section break sits. With starts 0 and 120 and a length of 300, the sections are 0 to 119
      // and 120 to 300. The test for 0 keeps the unsigned subtraction from wrapping.
      section.end = list[i + 1].first == 0 ? 0 : list[i + 1].first - 1;
    } else {
      section.end = length;
    }
    // Keeps end at or after start. Two sections both starting at 50 would give the first an end of
    // 49, which is raised to 50; a last section starting past the text length is handled the same
    // way.
    section.end = std::max(section.end, section.start);
    section.number20 = read_number(f, 20);
    section.number21 = read_number(f, 21);
    section.number22 = read_number(f, 22);
    section.flag17 = read_bool(f, 17, false);
    section.flag18 = read_bool(f, 18, false);
    section.flag19 = read_bool(f, 19, false);
    section.flag28 = read_bool(f, 28, false);
    section.has_field30 = present(f, 30);
    section.has_field31 = present(f, 31);
    outline.sections.push_back(std::move(section));
  }
}

void read_headers_footers(const IworkDocument& document, const IworkObjectIndex& index,
                          PagesOutline& outline) {
  // Needs outline.sections to be filled already. A template used by several sections or slots is
  // read again for each, so the same storage can appear in several items that differ in section or
  // slot.
  for (const PagesSection& section : outline.sections) {
    for (std::uint8_t slot = 0; slot < 3; ++slot) {
      const auto template_id = section.template_refs[slot];
      if (!template_id) continue;
      const IworkIndexedObject* page_template = find(index, *template_id);
      if (page_template == nullptr) continue;
      for (const std::uint32_t number : {1U, 2U}) {
        for (const auto& [position, storage] :
             iwa_indexed_reference_ids(page_template->fields, number, 0)) {
          // Only positions 0 to 2 are kept, which also makes the later narrowing to eight bits
          // lossless.
          if (position > 2) continue;
          PagesHeaderFooter item;
          // A storage whose text cannot be read still produces an item, with empty text.
          item.text = storage_text(document, storage).value_or(std::string());
          if (const IworkIndexedObject* object = find(index, storage)) {
            if (const auto entries =
                    table_entries(object->fields, 9, IworkAnchoring::Anchor, true)) {
              for (const auto& [at, attachment] : *entries) {
                if (!attachment) continue;
                const IworkIndexedObject* number_object = find(index, *attachment);
                // Table 9 can anchor other kinds of object; only attachments of this type become
                // number fields.
                if (number_object == nullptr || number_object->type != kNumberAttachmentType) {
                  continue;
                }
                PagesNumberField field;
                field.format_text = read_text(number_object->fields, 4);
                field.storage_id = storage;
                field.char_index = at;
                field.attachment_id = *attachment;
                const PbField* inner = iwa_first_field(number_object->fields, 1);
                const std::string* bytes = inner == nullptr ? nullptr : pb_bytes(inner->value);
                // The inner value sits one message deeper: field 1 holds a message whose field 2
                // is the number. If field 1 or that message cannot be read, or field 2 is absent,
                // inner_value keeps its default; a field 2 that is not a varint gives 0.
                if (bytes != nullptr) {
                  if (const auto message = iwa_parse_fields_lossless(*bytes)) {
                    const PbField* value = iwa_first_field(*message, 2);
                    if (value != nullptr) field.inner_value = pb_varint(value->value).value_or(0);
                  }
                }
                field.number2 = read_number(number_object->fields, 2);
                item.number_fields.push_back(std::move(field));
              }
            }
          }
          item.storage_id = storage;
          item.section_ordinal = section.ordinal;
          item.section_id = section.section_id;
          item.template_id = *template_id;
          item.from_field2 = number == 2;
          item.template_slot = slot;
          item.position = static_cast<std::uint8_t>(position);
          outline.headers_footers.push_back(std::move(item));
        }
      }
    }
  }
}

void read_object_lists(const IworkObjectIndex& index, const PbFields& document,
                       PagesOutline& outline) {
  for (const std::uint64_t identifier : iwa_reference_ids(document, 48)) {
    const IworkIndexedObject* object = find(index, identifier);
    if (object == nullptr) continue;
    const PbFields& f = object->fields;
    // The values are matched to the struct's members by position, so reordering members of the
    // same type there would silently swap values here.
    outline.field48_objects.push_back({read_text(f, 1), identifier, count(f, 2), count(f, 3),
                                       read_bool(f, 4, false), read_bool(f, 5, false),
                                       present(f, 6)});
  }
  // This list is two steps away: field 47 names a holder object, and the holder's field 1 lists
  // the objects to read.
  if (const auto list = iwork_reference_field(document, 47)) {
    if (const IworkIndexedObject* holder = find(index, *list)) {
      for (const std::uint64_t identifier : iwa_reference_ids(holder->fields, 1)) {
        const IworkIndexedObject* object = find(index, identifier);
        if (object == nullptr) continue;
        outline.field47_objects.push_back({iwork_reference_field(object->fields, 1),
                                           iwa_reference_ids(object->fields, 2), identifier,
                                           read_number(object->fields, 3)});
      }
    }
  }

  // Reverses the links of type 2240 objects: the key is the object named by field 2, the value is
  // the naming object with its field 3 references. It is built before the next loop so that each
  // type 2051 object finds its referrer in one lookup. If two objects name the same target, the
  // one visited later replaces the earlier.
  std::map<std::uint64_t, std::pair<std::uint64_t, std::vector<std::uint64_t>>> referrers;
  for (const auto& [identifier, object] : index) {
    if (object.type != 2240) continue;
    if (const auto named = iwork_reference_field(object.fields, 2)) {
      referrers[*named] = {identifier, iwa_reference_ids(object.fields, 3)};
    }
  }
  for (const auto& [identifier, object] : index) {
    if (object.type != 2051) continue;
    PagesType2051Object item;
    const auto referrer = referrers.find(identifier);
    if (referrer != referrers.end()) {
      item.referrer = referrer->second.first;
      item.linked = iwork_objects_text_and_number(index, referrer->second.second);
    }
    item.name = read_text(object.fields, 1);
    item.entry_refs = iwa_reference_entries(object.fields, 3);
    item.identifier = identifier;
    item.number2 = read_number(object.fields, 2);
    outline.type2051_objects.push_back(std::move(item));
  }
  // False sorts before true, so objects without a referrer come first, then each group runs by
  // identifier. Object 9 without a referrer precedes object 7 with one.
  std::stable_sort(outline.type2051_objects.begin(), outline.type2051_objects.end(),
                   [](const PagesType2051Object& a, const PagesType2051Object& b) {
                     return std::pair(a.referrer.has_value(), a.identifier) <
                            std::pair(b.referrer.has_value(), b.identifier);
                   });
}

void read_footnotes_and_bookmarks(const IworkDocument& document, const IworkObjectIndex& index,
                                  PagesOutline& outline) {
  // Every indexed text storage is scanned, not just the body, so notes and bookmarks anchored in
  // other storages are listed too.
  for (const auto& [identifier, object] : index) {
    if (object.type != kIworkTextStorageType) continue;
    if (const auto entries = table_entries(object.fields, 16, IworkAnchoring::Anchor, false)) {
      for (const auto& [at, attachment] : *entries) {
        PagesFootnote footnote;
        // An entry without an object is still recorded, with tag 0 and value 0, so a real value of
        // 0 can be told from a missing one by the tag.
        footnote.tag = attachment ? 1 : 0;
        footnote.value = attachment.value_or(0);
        footnote.anchor_storage_id = identifier;
        footnote.char_index = at;
        const IworkIndexedObject* holder = attachment ? find(index, *attachment) : nullptr;
        // If the attachment does not resolve, the footnote keeps its anchor and value, while its
        // storage, text and mark stay at their defaults.
        if (holder != nullptr) {
          const auto storage = iwork_reference_field(holder->fields, 2);
          footnote.has_storage = storage.has_value();
          footnote.storage_id = storage.value_or(0);
          if (storage) footnote.text = storage_text(document, *storage).value_or(std::string());
          const PbField* mark = iwa_first_field(holder->fields, 3);
          if (mark != nullptr && pb_bytes(mark->value) != nullptr) {
            footnote.mark = core::utf8_lossy(*pb_bytes(mark->value));
          }
        }
        outline.footnotes.push_back(std::move(footnote));
      }
    }
    if (const auto entries = table_entries(object.fields, 15, IworkAnchoring::Run, false)) {
      for (const auto& [at, value] : *entries) {
        // Unlike footnotes, entries without a value are skipped here, so the tag is always 1.
        if (value) outline.bookmarks.push_back({identifier, at, 1, *value});
      }
    }
  }
  // Orders notes by storage and then position, whatever order the index was walked in. The sort is
  // stable, so notes at the same position keep their table order.
  std::stable_sort(outline.footnotes.begin(), outline.footnotes.end(),
                   [](const PagesFootnote& a, const PagesFootnote& b) {
                     return std::pair(a.anchor_storage_id, a.char_index) <
                            std::pair(b.anchor_storage_id, b.char_index);
                   });
  std::stable_sort(outline.bookmarks.begin(), outline.bookmarks.end(),
                   [](const PagesBookmark& a, const PagesBookmark& b) {
                     return std::tuple(a.storage_id, a.char_index, a.tag, a.value) <
                            std::tuple(b.storage_id, b.char_index, b.tag, b.value);
                   });
}

}  // namespace

std::optional<std::uint64_t> iwork_reference_field(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  return field == nullptr ? std::nullopt : iwork_field_reference_id(*field);
}

std::optional<PagesOutline> iwork_pages_outline(const IworkDocument& document) {
  const IworkObjectIndex index = build_index(document);
  const auto archive = std::find_if(index.begin(), index.end(), [](const auto& entry) {
    return entry.second.type == kDocumentType;
  });
  // The one case in which the caller gets no outline; failures further on only leave gaps in it.
  if (archive == index.end()) return std::nullopt;
  const PbFields& d = archive->second.fields;
  // Stays empty when field 7 is absent or does not resolve. The settings reads below then return
  // their fallbacks, so flags such as 2, 3 and 12 come out true.
  PbFields settings;
  if (const auto reference = iwork_reference_field(d, 7)) {
    if (const IworkIndexedObject* object = find(index, *reference)) settings = object->fields;
  }
  const PbFields& s = settings;

  PagesOutline outline;
  const PbField* layout = iwa_first_field(s, 1);
  // True only for a stored varint 0. An absent field 1, or one of another wire type, gives false,
  // because an empty optional never equals 0.
  outline.page_layout = layout != nullptr && pb_varint(layout->value) == 0U;
  outline.body_storage = iwork_reference_field(d, 4);
  outline.paper_name = read_text(d, 44);
  outline.field43_text = read_text(d, 43);
  outline.settings_text21 = read_text(s, 21);
  outline.settings_text25 = read_text(s, 25);
  outline.field42_number = read_number(d, 42);
  outline.page_width = read_float(d, 30, 0);
  outline.page_height = read_float(d, 31, 0);
  // Margins 0 to 3 come from fields 32 to 35, in that order.
  for (std::uint32_t i = 0; i < 4; ++i) outline.page_margins[i] = read_float(d, 32 + i, 0);
  outline.page_inset36 = read_float(d, 36, 0);
  outline.page_inset37 = read_float(d, 37, 0);
  outline.page_scale = read_float(d, 38, 1.0F);
  outline.settings_flag34 = read_bool(s, 34, false);
  outline.document_flag21 = read_bool(d, 21, false);
  outline.settings_flag2 = read_bool(s, 2, true);
  outline.settings_flag3 = read_bool(s, 3, true);
  outline.document_flag39 = read_bool(d, 39, false);
  outline.settings_flag18 = read_bool(s, 18, false);
  outline.field16_count = count(d, 16);
  outline.settings_number14 = read_number(s, 14);
  outline.document_flag40 = read_bool(d, 40, false);
  outline.has_field17 = present(d, 17);
  outline.settings_flag12 = read_bool(s, 12, true);
  outline.settings_flag13 = read_bool(s, 13, true);
  outline.settings_flag15 = read_bool(s, 15, true);
  outline.settings_flag16 = read_bool(s, 16, true);
  outline.settings_flag17 = read_bool(s, 17, true);
  for (std::uint32_t i = 0; i < 4; ++i) outline.settings_numbers30[i] = read_number(s, 30 + i);

  std::uint64_t length = 0;
  const PbFields* body = nullptr;
  if (outline.body_storage) {
    // Measured in UTF-16 units, as the end of the last section. An unreadable body text counts as
    // length 0, and the clamp in read_sections then keeps that section's end at its start.
    length = iwork_utf16_length(storage_text(document, *outline.body_storage).value_or(""));
    if (const IworkIndexedObject* object = find(index, *outline.body_storage)) {
      // Points into the index, which stays unchanged until this function returns. The object's
      // type is not checked here, so the section table can be read even when the text lookup
      // refused the storage.
      body = &object->fields;
    }
  }
  // This call must come before read_headers_footers, which would find no sections and add nothing.
  // The two readers after that do not depend on earlier results.
  read_sections(index, body, length, outline);
  read_headers_footers(document, index, outline);
  read_object_lists(index, d, outline);
  read_footnotes_and_bookmarks(document, index, outline);
  return outline;
}

}  // namespace quorvanta::pages_codec
