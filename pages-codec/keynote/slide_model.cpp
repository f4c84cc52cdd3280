/*
 * Reads a Keynote document into a SlideModel, and gives slides the placeholders that their
 * template has and they lack. Reading parses the first message of each archive into one map by
 * identifier, then follows references through it from the show to the nodes, their slides and what
 * hangs off those; a reference that leads to no object in the map is mostly skipped in silence.
 * Completing takes its slide list from that model, then changes the document slide by slide. The
 * new identifiers and registrations gather in a SlideBatch, which has to be finished before a
 * second slide of the same stream is entered, and again after the last slide.
 */
#include "pages-codec/keynote/slide_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <set>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "pages-codec/iwa/field_helpers.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/text/text_storage.h"

namespace quorvanta::pages_codec {
namespace {

constexpr std::uint32_t kShowType = 2;
// The order matters: placeholder_role casts a position in this array to a SlideTextRole, and
// read_placeholders lists its results in this order.
constexpr std::array<std::uint32_t, 4> kPlaceholderFields{5, 6, 20, 30};
// Counts the messages looked at: the object's own and up to three field-1 messages nested in it.
constexpr std::size_t kStorageSearchLevels = 4;
constexpr std::size_t kMostCopiedObjects = 256;
// References in a message at level 24 are still rewritten, but nothing nested deeper is searched.
constexpr std::size_t kRemapLevels = 24;

// The objects of one reading and the streams that hold them.
struct Reading {
  // read_objects fills both maps together, so an identifier found in one is in the other.
  SlideMessageMap messages;
  std::map<std::uint64_t, std::string> streams;

  // The pointer leads into `messages` and must not outlive this Reading.
  const SlideMapEntry* find(std::uint64_t identifier) const {
    const auto found = messages.find(identifier);
    return found == messages.end() ? nullptr : &found->second;
  }
  const SlideMapEntry* find(const std::optional<std::uint64_t>& identifier) const {
    return identifier ? find(*identifier) : nullptr;
  }
};

Reading read_objects(const IworkDocument& document) {
  Reading reading;
  for (const auto& [stream, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      SlideMapEntry entry;
      // An archive without messages still gets an entry, with no fields, so a reference to it
      // finds an object.
      if (!archive.messages.empty()) {
        auto fields = iwa_parse_fields(archive.messages.front().payload);
        // An object whose first message does not parse gets no entry, and references to it then
        // behave as if it did not exist.
        if (!fields) continue;
        entry.type = archive.messages.front().type;
        entry.fields = std::move(*fields);
      }
      // When an identifier occurs twice, the later readable archive wins, in both maps.
      reading.messages.insert_or_assign(archive.identifier, std::move(entry));
      reading.streams.insert_or_assign(archive.identifier, stream);
    }
  }
  return reading;
}

std::optional<std::uint64_t> strict_reference(const PbFields& fields, std::uint32_t number) {
  // Only the first field with this number is looked at; if it is no strict reference, a later one
  // is not tried.
  const PbField* field = iwa_first_field(fields, number);
  return field == nullptr ? std::nullopt : iwork_field_reference_id(*field);
}

bool flag_of(const PbFields& fields, std::uint32_t number) {
  return iwa_first_varint(fields, number).value_or(0) != 0;
}

// A binary64 field as it is, a binary32 field widened.
std::optional<double> number_of(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  if (field == nullptr) return std::nullopt;
  // The bits are reinterpreted, not converted. A varint gives nothing, so a caller's default then
  // applies as it does for an absent field.
  if (const auto bits = pb_fixed64(field->value)) return std::bit_cast<double>(*bits);
  if (const auto bits = pb_fixed32(field->value)) {
    return static_cast<double>(std::bit_cast<float>(*bits));
  }
  return std::nullopt;
}

std::optional<std::string> text_of(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  const std::string* bytes = field == nullptr ? nullptr : pb_bytes(field->value);
  // A field that is present but empty gives an empty text, which callers can tell from an absent
  // one.
  return bytes == nullptr ? std::nullopt : std::optional(core::utf8_lossy(*bytes));
}

std::vector<std::uint32_t> sorted_unique(std::vector<std::uint32_t> numbers) {
  // std::unique drops only neighbouring duplicates, hence the sort before it: 9, 3, 9 becomes 3,
  // 9.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// The text storage hanging off a message: its field 2 when that names a
// storage, else the same search in its field-1 message, `levels` deep.
std::optional<std::uint64_t> find_storage(const Reading& reading, const PbFields& fields,
                                          std::size_t levels) {
  if (levels == 0) return std::nullopt;
  const auto reference = strict_reference(fields, 2);
  // A field 2 that names an object of another type does not end the search; it goes on in the
  // field-1 message.
  if (const SlideMapEntry* object = reading.find(reference);
      object != nullptr && object->type == kIworkStorageMessageType) {
    return reference;
  }
  const auto nested = iwa_first_message(fields, 1);
  return nested ? find_storage(reading, *nested, levels - 1) : std::nullopt;
}

std::string storage_text(IworkDocument& document, std::uint64_t storage) {
  // A storage whose text cannot be read gives an empty text, the same as one that holds none.
  return iwork_text_storage_text(document, storage).value_or(std::string());
}

std::vector<PlaceholderInfo> read_placeholders(IworkDocument& document, const Reading& reading,
                                               const PbFields& slide) {
  // Field 7 lists the objects the slide owns; each placeholder is looked up in it below to set
  // `owned`.
  const std::vector<std::uint64_t> owned = iwa_reference_ids(slide, 7);
  std::vector<PlaceholderInfo> placeholders;
  for (const std::uint32_t number : kPlaceholderFields) {
    const auto reference = strict_reference(slide, number);
    const SlideMapEntry* object = reading.find(reference);
    // A placeholder field that is absent, not a strict reference or naming an unread object gives
    // no entry, so the result may be shorter than kPlaceholderFields.
    if (object == nullptr) continue;
    PlaceholderInfo info;
    info.field = number;
    info.identifier = *reference;
    // An object of another type is still listed, with its text, but its kind values stay at their
    // defaults.
    if (object->type == kIworkPlaceholderType) {
      info.raw_kind = iwa_first_varint(object->fields, 2).value_or(0);
      // The cap comes before the narrowing: a raw kind of 256 becomes 5, where a plain cast would
      // wrap it to 0. `raw_kind` keeps the full number.
      info.kind = static_cast<std::uint8_t>(std::min<std::uint64_t>(info.raw_kind, 5));
    }
    info.storage = find_storage(reading, object->fields, kStorageSearchLevels);
    if (info.storage) info.text = storage_text(document, *info.storage);
    info.owned = std::find(owned.begin(), owned.end(), info.identifier) != owned.end();
    placeholders.push_back(std::move(info));
  }
  return placeholders;
}

// The text role of the placeholder of `field`.
SlideTextRole placeholder_role(std::uint32_t field) {
  // Field 20 stands at position 2 and gives the role with value 2, so the first four roles have to
  // follow the array's order. `field` must be one of the four; another number would give 4.
  const auto* found = std::find(kPlaceholderFields.begin(), kPlaceholderFields.end(), field);
  return static_cast<SlideTextRole>(found - kPlaceholderFields.begin());
}

std::vector<SlideText> read_texts(IworkDocument& document, const Reading& reading,
                                  const PbFields& slide,
                                  const std::vector<PlaceholderInfo>& placeholders) {
  std::vector<SlideText> texts;
  // Storages already listed. Placeholders come first, then the notes, then the owned drawables, so
  // that a storage reachable in several ways keeps its more specific role.
  std::set<std::uint64_t> used;
  for (const PlaceholderInfo& placeholder : placeholders) {
    if (!placeholder.storage) continue;
    used.insert(*placeholder.storage);
    texts.push_back({placeholder_role(placeholder.field), *placeholder.storage, placeholder.text});
  }
  if (const SlideMapEntry* notes = reading.find(strict_reference(slide, 27))) {
    // The notes storage is taken from field 1 directly, without the type check that find_storage
    // makes.
    if (const auto storage = strict_reference(notes->fields, 1)) {
      used.insert(*storage);
      texts.push_back({SlideTextRole::Notes, *storage, storage_text(document, *storage)});
    }
  }
  for (const std::uint64_t drawable : iwa_reference_ids(slide, 7)) {
    const SlideMapEntry* object = reading.find(drawable);
    if (object == nullptr) continue;
    const auto storage = find_storage(reading, object->fields, kStorageSearchLevels);
    // The insertion fails for a storage seen before. This drops the placeholders listed above,
    // which often stand in field 7 as well, and the second of two drawables that share a storage.
    if (!storage || !used.insert(*storage).second) continue;
    texts.push_back({object->type == kIworkPlaceholderType ? SlideTextRole::OwnedPlaceholder
                                                           : SlideTextRole::OtherDrawable,
                     *storage, storage_text(document, *storage)});
  }
  return texts;
}

// The effect message (field 8 of transition attributes) into `transition`.
void read_effect(SlideTransition& transition, const PbFields& effect) {
  // An absent or empty name leaves the default of `effect` in place.
  if (auto name = text_of(effect, 2); name && !name->empty()) transition.effect = std::move(*name);
  transition.effect_text1 = text_of(effect, 1);
  for (const std::uint32_t number : {3U, 5U}) {
    if (const auto value = number_of(effect, number)) transition.effect_numbers[number] = *value;
  }
  for (const std::uint32_t number : {4U, 11U}) {
    if (const auto value = iwa_first_varint(effect, number)) transition.effect_varints[number] = *value;
  }
  for (const std::uint32_t number : {6U, 16U}) {
    if (const auto value = iwa_first_varint(effect, number)) {
      // A flag of 0 is stored as false, so a missing key means that the field was absent or no
      // varint.
      transition.effect_flags[number] = *value != 0;
    }
  }
  transition.effect_message7 = iwa_first_message(effect, 7);
}

SlideTransition read_attributes(const PbFields& attributes) {
  SlideTransition transition;
  if (const auto effect = iwa_first_message(attributes, 8)) read_effect(transition, *effect);
  transition.unknown_fields =
      sorted_unique(iwa_other_field_numbers(attributes, kIwaTransitionFields));
  // Only values that were read get a key, which keeps an absent field apart from a stored 0.
  for (const std::uint32_t number : {9U, 18U, 19U, 20U}) {
    if (const auto value = number_of(attributes, number)) transition.numbers[number] = *value;
  }
  for (const std::uint32_t number : {10U, 11U, 12U, 13U, 15U, 16U, 17U}) {
    if (const auto value = iwa_first_varint(attributes, number)) transition.varints[number] = *value;
  }
  return transition;
}

SlideTransition read_transition(const PbFields& slide) {
  // The attributes sit two messages deep, field 4 and then field 2. If either is absent or does
  // not parse losslessly, the slide gets a default transition.
  const auto message = iwa_first_message(slide, 4);
  const auto attributes = message ? iwa_first_message(*message, 2) : std::nullopt;
  return attributes ? read_attributes(*attributes) : SlideTransition{};
}

std::vector<SlideBuild> read_builds(const Reading& reading, const PbFields& slide) {
  std::vector<SlideBuild> builds;
  for (const std::uint64_t identifier : iwa_reference_ids(slide, 2)) {
    const SlideMapEntry* object = reading.find(identifier);
    if (object == nullptr) continue;
    SlideBuild build;
    build.identifier = identifier;
    build.drawable = strict_reference(object->fields, 1);
    build.delivery = text_of(object->fields, 2).value_or(std::string());
    // Without readable attributes an empty list stands in, so the lookups below find nothing and
    // the build is still listed.
    const PbFields attributes = iwa_first_message(object->fields, 4).value_or(PbFields{});
    // The effect message has the same layout as in a transition, so the same reader serves both;
    // the attribute maps `numbers` and `varints` are not filled here.
    if (const auto effect = iwa_first_message(attributes, 18)) read_effect(build.effect, *effect);
    build.field4 = iwa_first_varint(attributes, 4);
    build.field20 = iwa_first_varint(attributes, 20);
    build.field21 = iwa_first_varint(attributes, 21);
    // Only presence counts, whatever the wire type or value.
    build.has_field22 = iwa_first_field(attributes, 22) != nullptr;
    build.unknown_fields = sorted_unique(iwa_other_field_numbers(attributes, kIwaBuildFields));
    builds.push_back(std::move(build));
  }
  return builds;
}

// The slide a node names, when the node and the slide are both readable.
const SlideMapEntry* node_slide(const Reading& reading, std::uint64_t node, std::uint64_t& slide) {
  const SlideMapEntry* entry = reading.find(node);
  if (entry == nullptr) return nullptr;
  const auto reference = strict_reference(entry->fields, 2);
  const SlideMapEntry* found = reading.find(reference);
  // `slide` is written only on success; on a null result the caller's value is unchanged.
  if (found != nullptr) slide = *reference;
  return found;
}

void read_show_values(const Reading& reading, const PbFields& show, SlideModel& model) {
  model.theme = strict_reference(show, 2);
  model.show_reference5 = strict_reference(show, 5);
  if (const auto size = iwa_first_message(show, 4)) {
    // A size message without one of its numbers gives 0 for that side, while a missing size
    // message leaves the model's defaults.
    model.width = static_cast<float>(number_of(*size, 1).value_or(0));
    model.height = static_cast<float>(number_of(*size, 2).value_or(0));
  }
  model.flag6 = flag_of(show, 6);
  model.flag8 = flag_of(show, 8);
  model.flag15 = flag_of(show, 15);
  model.flag18 = flag_of(show, 18);
  model.number9 = iwa_first_varint(show, 9).value_or(0);
  // The defaults in this group also apply when the field is present with a wire type its reader
  // does not take.
  model.number10 = number_of(show, 10).value_or(5.0);
  model.number11 = number_of(show, 11).value_or(2.0);
  model.number16 = number_of(show, 16).value_or(900.0);
  // `object7` is set only when the referenced object was read; `object17` below follows the same
  // rule.
  if (const SlideMapEntry* object = reading.find(strict_reference(show, 7))) {
    model.object7 =
        ShowObject7{iwa_reference_ids(object->fields, 1), strict_reference(object->fields, 2),
                    number_of(object->fields, 3).value_or(0)};
  }
  if (const auto reference = strict_reference(show, 17)) {
    if (const SlideMapEntry* object = reading.find(*reference)) {
      model.object17 = ShowObject17{*reference, number_of(object->fields, 1).value_or(0),
                                    iwa_first_varint(object->fields, 2).value_or(0),
                                    iwa_reference_ids(object->fields, 3)};
    }
  }
}

void read_theme_values(const Reading& reading, const PbFields& theme, SlideModel& model) {
  if (const auto message = iwa_first_message(theme, 1)) {
    model.theme_text1_3 = text_of(*message, 3).value_or(std::string());
  }
  model.theme_text3 = text_of(theme, 3).value_or(std::string());
  const SlideMapEntry* object = reading.find(strict_reference(theme, 9));
  if (object == nullptr) return;
  std::vector<std::uint64_t> identifiers = iwa_reference_ids(object->fields, 1);
  // Taken before field 2 adds its identifier, to tell the two sources apart. With 11 and 12 in
  // field 1 and 13 in field 2 this is 2, and only the entry for 13 gets false as its last value.
  // Had field 2 named 12, nothing would be added.
  const std::size_t from_field1 = identifiers.size();
  if (const auto second = strict_reference(object->fields, 2);
      second && std::find(identifiers.begin(), identifiers.end(), *second) == identifiers.end()) {
    identifiers.push_back(*second);
  }
  for (std::size_t i = 0; i < identifiers.size(); ++i) {
    const SlideMapEntry* entry = reading.find(identifiers[i]);
    // An unread entry is left out, but `i` still counts it, so the comparison with `from_field1`
    // holds for those after it.
    if (entry == nullptr) continue;
    model.named_entries.push_back({text_of(entry->fields, 1).value_or(std::string()),
                                   identifiers[i], flag_of(entry->fields, 8), i < from_field1});
  }
}

std::optional<SlideModel> read_model(IworkDocument& document, const Reading& reading) {
  // If several objects have this type, the first in the map's order is the show; without one there
  // is no model.
  const auto show_entry =
      std::find_if(reading.messages.begin(), reading.messages.end(),
                   [](const auto& entry) { return entry.second.type == kShowType; });
  if (show_entry == reading.messages.end()) return std::nullopt;
  const PbFields& show = show_entry->second.fields;
  SlideModel model;
  // Slides.
  const std::vector<std::uint64_t> nodes =
      iwa_first_message(show, 3)
          .transform([](const PbFields& list) { return iwa_reference_ids(list, 2); })
          .value_or(std::vector<std::uint64_t>{});
  // Counts the slides that are not skipped: of three slides with the middle one skipped, the first
  // gets number 1 and the last number 2. Nodes without a readable slide do not count either.
  std::uint64_t shown = 0;
  for (const std::uint64_t node : nodes) {
    KeynoteSlide slide;
    const SlideMapEntry* entry = node_slide(reading, node, slide.identifier);
    if (entry == nullptr) continue;
    // No null test is needed, since node_slide has just found this node in the same map.
    const PbFields& node_fields = reading.find(node)->fields;
    const PbFields& fields = entry->fields;
    slide.node_identifier = node;
    slide.skipped = flag_of(node_fields, 4);
    if (!slide.skipped) slide.number = ++shown;
    slide.node_flag = flag_of(node_fields, 18);
    slide.placeholders = read_placeholders(document, reading, fields);
    // Needs the placeholders read on the line before, as their storages are listed first and then
    // kept from appearing again as drawables.
    slide.texts = read_texts(document, reading, fields, slide.placeholders);
    slide.owned_drawables = iwa_reference_ids(fields, 7);
    slide.references42 = iwa_reference_ids(fields, 42);
    slide.transition = read_transition(fields);
    slide.builds = read_builds(reading, fields);
    slide.build_chunks =
        iwork_collect_build_chunks(reading.messages, iwa_reference_ids(fields, 43));
    slide.template_identifier = strict_reference(fields, 17);
    slide.style_identifier = strict_reference(fields, 1);
    if (const auto stream = reading.streams.find(slide.identifier);
        stream != reading.streams.end()) {
      slide.stream_name = stream->second;
    }
    model.slides.push_back(std::move(slide));
  }
  // Template slides.
  if (const SlideMapEntry* theme = reading.find(strict_reference(show, 2))) {
    for (const std::uint64_t node : iwa_reference_ids(theme->fields, 2)) {
      TemplateSlide slide;
      // Templates hang off nodes just as slides do, so the same lookup serves; a node whose slide
      // is unread is passed over.
      const SlideMapEntry* entry = node_slide(reading, node, slide.identifier);
      if (entry == nullptr) continue;
      const PbFields& fields = entry->fields;
      slide.node_identifier = node;
      slide.name = text_of(fields, 10).value_or(std::string());
      slide.placeholders = read_placeholders(document, reading, fields);
      slide.owned_drawables = iwa_reference_ids(fields, 7);
      slide.references31 = iwa_reference_ids(fields, 31);
      slide.references35 = iwa_reference_ids(fields, 35);
      slide.transition = read_transition(fields);
      model.template_slides.push_back(std::move(slide));
    }
    // Runs only when the theme object was read; otherwise the theme values and the named entries
    // keep their defaults.
    read_theme_values(reading, theme->fields, model);
  }
  read_show_values(reading, show, model);
  return model;
}

// Rewrites every reference message whose identifier `map` holds, `level`
// being the depth of `fields` (the top message is level 1); answers whether
// anything changed.
bool remap_references(PbFields& fields, const std::map<std::uint64_t, std::uint64_t>& map,
                      std::size_t level) {
  bool changed = false;
  for (PbField& field : fields) {
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    // The lossless parse guards texts and other plain bytes: what does not encode back exactly is
    // left alone, and what does can be written back without disturbing its unmapped fields.
    auto nested = iwa_parse_fields_lossless(*bytes);
    if (!nested) continue;
    const auto single = nested->size() == 1 && nested->front().number == 1
                            ? pb_varint(nested->front().value)
                            : std::nullopt;
    if (single) {
      // An identifier outside the map is kept, so the message goes on pointing at the same object
      // as before.
      if (const auto mapped = map.find(*single); mapped != map.end()) {
        field.value = iwork_reference_value(mapped->second);
        changed = true;
      }
    } else if (level < kRemapLevels && remap_references(*nested, map, level + 1)) {
      // The inner message is encoded again before the outer one, so the lengths follow a reference
      // that grows: 5 takes one varint byte, 300 takes two. An unchanged message is not written at
      // all.
      field.value = PbBytes{iwa_encode_fields(*nested)};
      changed = true;
    }
  }
  return changed;
}

// A finished copy under its new identifier, its references already remapped. All copies of a slide
// are made before the first is inserted, so an object that cannot be read stops the work before
// any of them enters the document.
struct SlideCopy {
  std::uint64_t identifier = 0;
  std::uint32_t type = 0;
  PbFields fields;
};

// The copies of consecutive slides, entered into the document slide by slide
// and registered with the package metadata together: the metadata is read
// once per batch rather than once per slide. A batch holds at most one slide
// per stream, so that registering and declaring references for all of them at
// once writes the metadata that one batch per slide writes.
struct SlideBatch {
  std::map<std::string, std::uint64_t> components;             // stream -> its first component
  std::uint64_t next = 0;                                      // the next free identifier
  std::uint64_t last = 0;                                      // the last identifier handed out
  bool recorded = false;                                       // `last` was recorded once
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;  // (component, object)
  std::set<std::string> streams;
};

SlideBatch begin_batch(const IworkDocument& document) {
  SlideBatch batch;
  for (const IworkComponent& component : iwork_list_components(document)) {
    // try_emplace leaves an existing entry alone, so the first component listed for a stream
    // stays.
    batch.components.try_emplace(iwork_component_stream_name(component), component.identifier);
  }
  // Asked once for the whole run; complete_slide moves `next` on itself after each slide.
  batch.next = iwork_next_object_id(document);
  return batch;
}

// Records the last identifier, registers the new objects and declares the
// references they make; the batch is then empty.
IworkResult<void> finish_batch(IworkDocument& document, SlideBatch& batch) {
  // Without streams no slide was changed since the last finish, so there is nothing to write.
  if (batch.streams.empty()) return {};
  if (auto recorded = iwork_record_last_object_id(document, batch.last); !recorded) {
    return recorded;
  }
  if (auto registered = iwork_register_new_objects(document, {}, batch.pairs); !registered) {
    return registered;
  }
  iwork_update_package_metadata(document);
  // `components` and `next` are kept, so the following batch goes on numbering where this one
  // stopped.
  batch.pairs.clear();
  batch.streams.clear();
  batch.recorded = false;
  return {};
}

// Gives one slide the placeholders its template has and it lacks.
IworkResult<void> complete_slide(IworkDocument& document, std::uint64_t slide,
                                 std::uint64_t template_slide, SlideBatch& batch) {
  // 1, 2.
  const auto template_fields = iwork_lookup_object(document, template_slide);
  auto slide_fields = iwork_lookup_object(document, slide);
  // A slide or template that cannot be looked up is left as it is and does not count as a failure.
  if (!template_fields || !slide_fields) return {};
  const std::vector<std::uint32_t> missing =
      iwa_fields_missing_from(kPlaceholderFields, *template_fields, *slide_fields);
  if (missing.empty()) return {};
  // 3.
  const auto found_template = iwork_find_object(document, template_slide);
  if (!found_template) return std::unexpected(IworkError::MissingObject{template_slide});
  const std::string template_stream = *found_template->stream;
  // Marks the border of the copying. Objects in other streams get no copy and no entry in the map,
  // so the copies refer to them by their old identifiers.
  const auto in_template_stream = [&](std::uint64_t identifier) {
    const auto found = iwork_find_object(document, identifier);
    return found && *found->stream == template_stream;
  };
  // 4.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> pairs;
  std::vector<std::uint64_t> work;
  for (const std::uint32_t number : missing) {
    // The result is used without a null test, which relies on `missing` holding only numbers that
    // the template has.
    const PbField* field = iwa_first_field(*template_fields, number);
    const std::string* bytes = pb_bytes(field->value);
    if (bytes == nullptr) continue;
    // Looser than strict_reference: the message may hold further fields or varints in a longer
    // form. The slide gets a strict reference in its place.
    const auto message = iwa_parse_fields(*bytes);
    const auto identifier = message ? iwa_first_varint(*message, 1) : std::nullopt;
    if (!identifier || !in_template_stream(*identifier)) continue;
    pairs.emplace_back(number, *identifier);
    work.push_back(*identifier);
  }
  if (pairs.empty()) return {};
  // 5.
  std::vector<std::uint64_t> collected;
  std::set<std::uint64_t> seen;
  // Walks from the placeholders through all they refer to. `seen` ends cycles and keeps an object
  // reached twice from being copied twice.
  while (!work.empty()) {
    const std::uint64_t identifier = work.back();
    work.pop_back();
    // The template slide itself is never copied, though its placeholders may point back at it; the
    // map below turns such references to the slide.
    if (identifier == template_slide || seen.contains(identifier)) continue;
    if (!in_template_stream(identifier)) continue;
    seen.insert(identifier);
    collected.push_back(identifier);
    // Tested after the push, so 256 objects pass and the 257th fails the slide. Nothing of this
    // slide has been written at that point.
    if (collected.size() > kMostCopiedObjects) {
      return std::unexpected(iwork_invalid(
          fmt::format("layout {}: more than {} objects hang off its placeholders, which is not "
                      "a shape this codec has seen",
                      template_slide, kMostCopiedObjects)));
    }
    const auto fields = iwork_lookup_object(document, identifier);
    if (!fields) continue;
    std::vector<std::uint64_t> references = iwork_plain_references(*fields);
    std::sort(references.begin(), references.end());
    references.erase(std::unique(references.begin(), references.end()), references.end());
    work.insert(work.end(), references.begin(), references.end());
  }
  // 6.
  std::sort(collected.begin(), collected.end());
  const std::uint64_t first = batch.next;
  std::map<std::uint64_t, std::uint64_t> map{{template_slide, slide}};
  for (std::size_t k = 0; k < collected.size(); ++k) map[collected[k]] = first + k;
  // 7.
  std::vector<SlideCopy> copies;
  for (const std::uint64_t identifier : collected) {
    // Used without a test, as the walk took only objects it had found in the template's stream and
    // the document's objects have not changed since.
    const auto found = iwork_find_object(document, identifier);
    const std::uint32_t type =
        found->archive->messages.empty() ? 0 : found->archive->messages.front().type;
    auto fields = iwork_lookup_object(document, identifier);
    if (!fields) return std::unexpected(std::move(fields.error()));
    remap_references(*fields, map, 1);
    copies.push_back({map.at(identifier), type, std::move(*fields)});
  }
  // 8, 9. The first record of a batch proves that the metadata can take
  // the identifiers; the batch's last is recorded when it is finished.
  for (auto& pair : pairs) pair.second = map.at(pair.second);
  // Three copies from 900 end at 902, and the next slide then starts at 903.
  const std::uint64_t last = first + copies.size() - 1;
  if (!batch.recorded) {
    if (auto recorded = iwork_record_last_object_id(document, last); !recorded) return recorded;
    batch.recorded = true;
  }
  batch.next = last + 1;
  batch.last = last;
  // 10.
  for (const auto& [number, identifier] : pairs) {
    iwa_set_field(*slide_fields, number, iwork_reference_value(identifier));
    // The second reference makes the slide own the placeholder: read_placeholders looks in field 7
    // for it. Both changes stay in the local list until the end of the method.
    slide_fields->push_back({7, iwork_reference_value(identifier)});
  }
  // 11. Each copy goes directly behind the slide, in the slide's component.
  const std::string slide_stream = *iwork_find_object(document, slide)->stream;
  // Marks the stream as changed, which makes the caller finish the batch before it enters another
  // slide of this stream.
  batch.streams.insert(slide_stream);
  const auto component = batch.components.find(slide_stream);
  for (const SlideCopy& copy : copies) {
    // The anchor is the slide each time and not the copy before, so a later copy ends up in front
    // of an earlier one.
    if (auto added =
            iwork_insert_object_after(document, slide, copy.identifier, copy.type, copy.fields, {});
        !added) {
      return added;
    }
    if (component != batch.components.end()) {
      batch.pairs.emplace_back(component->second, copy.identifier);
    }
  }
  // The slide's own message is written last, when every object it now refers to is in the
  // document.
  return iwork_update_object_message(document, slide, *slide_fields);
}

}  // namespace

std::vector<BuildChunk> iwork_collect_build_chunks(const SlideMessageMap& map,
                                                   const std::vector<std::uint64_t>& identifiers) {
  std::vector<BuildChunk> chunks;
  for (const std::uint64_t identifier : identifiers) {
    const auto found = map.find(identifier);
    // Identifiers without an entry are skipped; the others keep the order of `identifiers`,
    // repeats included.
    if (found == map.end()) continue;
    const PbFields& fields = found->second.fields;
    // The values are given by position, so their order has to match the members of BuildChunk.
    chunks.push_back({strict_reference(fields, 1), identifier, number_of(fields, 3).value_or(0),
                      number_of(fields, 4).value_or(0), flag_of(fields, 5), flag_of(fields, 6)});
  }
  return chunks;
}

std::optional<SlideModel> iwork_presentation_slide_model(IworkDocument& document) {
  // Another kind of document gives nothing, the same answer as a Keynote document without a show.
  if (document.kind != DocumentKind::Keynote) return std::nullopt;
  return read_model(document, read_objects(document));
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> iwork_presentation_slide_identifiers(
    IworkDocument& document) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> identifiers;
  // Builds the whole model for two numbers per slide, so a caller that holds a model already can
  // take them from there. Without a model the list is empty.
  if (const auto model = iwork_presentation_slide_model(document)) {
    for (const KeynoteSlide& slide : model->slides) {
      identifiers.emplace_back(slide.identifier, slide.node_identifier);
    }
  }
  return identifiers;
}

IworkResult<void> iwork_complete_slide_placeholders(IworkDocument& document) {
  // Read once, before any change. Its identifiers and stream names stay usable below, because
  // completing adds objects and updates slides but removes none.
  const auto model = iwork_presentation_slide_model(document);
  if (!model) return {};
  SlideBatch batch = begin_batch(document);
  for (const KeynoteSlide& slide : model->slides) {
    if (!slide.template_identifier) continue;
    // If two slides share a stream, the copies of the first are registered before the second is
    // entered. A slide that lacked nothing never adds its stream, so it causes no extra finish.
    if (batch.streams.contains(slide.stream_name)) {
      if (auto finished = finish_batch(document, batch); !finished) return finished;
    }
    if (auto completed =
            complete_slide(document, slide.identifier, *slide.template_identifier, batch);
        !completed) {
      // The slides before this one keep their copies, registered.
      (void)finish_batch(document, batch);
      return completed;
    }
  }
  if (auto finished = finish_batch(document, batch); !finished) return finished;
  // Runs even when no slide needed anything, so a document with a show has its package metadata
  // updated on every successful call.
  iwork_update_package_metadata(document);
  return {};
}

}  // namespace quorvanta::pages_codec
