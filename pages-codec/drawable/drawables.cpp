/*
 * Lists a document's drawables with their frames, media, masks and placements.
 * iwork_list_drawables first has `placements` walk all streams to learn which object holds which
 * drawable, then walks them again to turn each record of a known type into a DrawableRecord, and
 * sorts the result. Payloads are read by field number: an unreadable optional field leaves a
 * default or empty value, while a record whose payload or base cannot be read is left out. The
 * document is not const because looking up masks and attachments by identifier may rebuild its
 * index.
 */
#include "pages-codec/drawable/drawables.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::pages_codec {
namespace {

const PbField* first(const PbFields& fields, std::uint32_t number) {
  return iwa_first_field(fields, number);
}
bool nonzero(const PbFields& fields, std::uint32_t number) {
  return iwa_first_varint(fields, number).value_or(0) != 0;
}
// Reads the 32 bits as they stand, so 0x3F800000 becomes 1.0. A field that is not a 32-bit value
// counts as absent.
std::optional<float> first_float(const PbFields& fields, std::uint32_t number) {
  const PbField* field = first(fields, number);
  const auto bits = field == nullptr ? std::nullopt : pb_fixed32(field->value);
  if (!bits) return std::nullopt;
  return std::bit_cast<float>(*bits);
}
std::optional<std::uint64_t> first_reference(const PbFields& fields, std::uint32_t number) {
  const PbField* field = first(fields, number);
  return field == nullptr ? std::nullopt : iwa_reference_from_field(*field);
}
// Ill-formed UTF-8 counts as absent and is not repaired.
std::optional<std::string> first_text(const PbFields& fields, std::uint32_t number) {
  const PbField* field = first(fields, number);
  const std::string* bytes = field == nullptr ? nullptr : pb_bytes(field->value);
  if (bytes == nullptr || !core::is_valid_utf8(*bytes)) return std::nullopt;
  return *bytes;
}
bool present(const PbFields& fields, std::uint32_t number) { return first(fields, number) != nullptr; }

// The references of every field numbered `number`, in order.
std::vector<std::uint64_t> references(const PbFields& fields, std::uint32_t number) {
  std::vector<std::uint64_t> ids;
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    // A field without a readable reference is dropped and later ones move up: when the second of
    // three is unreadable, the third gets index 1. Callers use that index as the drawable's order.
    if (const auto id = iwa_reference_from_field(field)) ids.push_back(*id);
  }
  return ids;
}

// Tells a point or size from other nested messages: nothing but fields 1 and 2, each a 32-bit
// value. One of the two may be missing. The empty message is refused explicitly, as all_of would
// accept it.
bool point_shaped(const PbFields& fields) {
  if (fields.empty()) return false;
  return std::all_of(fields.begin(), fields.end(), [](const PbField& field) {
    return (field.number == 1 || field.number == 2) && pb_fixed32(field.value).has_value();
  });
}

// Checks that every field has a number and value form that a frame uses; a single foreign field
// rejects the candidate. An empty message would pass, so iwork_find_drawable_base asks for a point
// inside it first.
bool frame_fields(const PbFields& candidate) {
  return std::all_of(candidate.begin(), candidate.end(), [](const PbField& field) {
    switch (field.number) {
      case 1:
      case 2: return pb_bytes(field.value) != nullptr;
      case 3: return pb_varint(field.value).has_value();
      case 4: return pb_fixed32(field.value).has_value();
      default: return false;
    }
  });
}

// The message at a field-1 path of `length` steps, decoded losslessly.
std::optional<PbFields> message_at(const PbFields& root, std::size_t length) {
  // With `length` 0 this is a copy of the root; a step that is missing ends the walk with nothing.
  std::optional<PbFields> current = root;
  for (std::size_t i = 0; i < length && current; ++i) current = iwa_first_message(*current, 1);
  return current;
}

// Several message types can share one kind. The kind numbers are compared literally in `features`
// and iwork_list_drawables, so renumbering here means changing those tests too.
const std::unordered_map<std::uint32_t, DrawableKind>& kind_table() {
  static const std::unordered_map<std::uint32_t, DrawableKind> table = {
      {2011, 0}, {3004, 0}, {3005, 1}, {3006, 2}, {3007, 3}, {3008, 4}, {3009, 5},
      {6000, 6}, {6007, 6}, {5000, 7}, {5021, 7}, {7, 8},    {12, 8},   {2014, 9},
      {2015, 10}, {633, 11}, {2240, 12}};
  return table;
}

// The tolerance is 0.0001 of the larger magnitude but at least 0.001: 1000 and 1000.05 match
// (tolerance 0.1), 1 and 1.002 do not. NaN matches nothing.
bool approx(float a, float b) {
  const float tolerance = std::fmax(0.0001F * std::fmax(std::fabs(a), std::fabs(b)), 0.001F);
  return std::fabs(a - b) <= tolerance;
}

// `standard` is the value that counts as unadjusted: 1 for the top level, 0 for the other rows.
struct Adjustment {
  std::uint32_t field;
  const char* name;
  float standard;
};
constexpr Adjustment kAdjustments[] = {
    {1, "exposure", 0},   {2, "saturation", 0}, {3, "contrast", 0},      {4, "highlights", 0},
    {5, "shadows", 0},    {6, "sharpness", 0},  {7, "denoise", 0},       {8, "temperature", 0},
    {9, "tint", 0},       {10, "bottom level", 0}, {11, "top level", 1.0F}, {12, "gamma", 0}};

std::vector<ImageAdjustment> adjustments(const PbFields& own) {
  std::vector<ImageAdjustment> list;
  const auto message = iwa_first_message(own, 14);
  if (!message) return list;
  for (const Adjustment& row : kAdjustments) {
    const auto value = first_float(*message, row.field);
    // Only departures from the standard are listed: a top level of 1.0 is left out, one of 0.9 is
    // kept.
    if (value && std::fabs(*value - row.standard) > FLT_EPSILON) list.push_back({row.name, *value});
  }
  // Field 13 is an on/off number and not a float, so it stands outside the table and is listed
  // with the fixed value 1.0.
  if (nonzero(*message, 13)) list.push_back({"enhance", 1.0F});
  return list;
}

MaskFrame frame_of(const PbFields& frame) {
  const auto [x, y] = iwa_point_field(frame, 1);
  const auto [w, h] = iwa_point_field(frame, 2);
  return {x, y, w, h};
}

// Fills the mask frame, offset and shape of `image` from the mask object. Each early return leaves
// the members not yet reached at their defaults, so an unresolved mask reference is not an error.
void analyse_mask(IworkDocument& document, const PbFields& own, ImageInfo& image) {
  if (!image.mask_ref) return;
  const auto found = iwork_find_object(document, *image.mask_ref);
  if (!found || found->archive->messages.empty()) return;
  const auto mask = iwa_parse_fields(found->archive->messages.front().payload);
  if (!mask) return;
  if (const auto outer = iwa_first_message(*mask, 1)) {
    if (const auto frame = iwa_first_message(*outer, 1)) image.mask_frame = frame_of(*frame);
  }
  if (image.mask_frame) {
    const auto own_outer = iwa_first_message(own, 1);
    const auto own_frame = own_outer ? iwa_first_message(*own_outer, 1) : std::nullopt;
    // Without an image frame to compare against, the mask counts as offset.
    if (!own_frame) {
      image.mask_offset = true;
    } else {
      const auto [w, h] = iwa_point_field(*own_frame, 2);
      const MaskFrame& m = *image.mask_frame;
      const auto close = [](float d) { return std::fabs(d) < 0.01F; };
      // The mask is not offset when it starts at the origin and has the image's size, each within
      // 0.01. For a 200 by 100 image, (0, 0, 200, 100) is not offset, while the same mask with x
      // at 5 is. The image's own position plays no part.
      image.mask_offset = !(close(m.x) && close(m.y) && close(m.width - w) && close(m.height - h));
    }
  }
  const auto source = iwa_first_message(*mask, 2);
  if (!source) return;
  const auto info = iwork_path_source_info(*source);
  if (!info) return;
  // Variant 2 is the one stored in field 5, read below; any other variant counts as shaped without
  // a look at its path.
  if (info->variant != 2) {
    image.mask_shaped = true;
    return;
  }
  const auto variant = iwa_first_message(*source, 5);
  const auto answer = variant ? iwork_bezier_is_frame(info->size, *variant) : std::nullopt;
  // An undecidable outline, with no path or no size, counts as shaped as well.
  image.mask_shaped = !answer || !*answer;
}

MediaInfo image_media(const PbFields& own) {
  MediaInfo media;
  media.data_ref = first_reference(own, 11);
  media.second_ref = first_reference(own, 12);
  // Also the rectangle against which iwork_list_drawables measures the path in field 19; without
  // it no crop is judged.
  media.size_a = iwa_size_field(own, 9);
  media.size_b = iwa_size_field(own, 4);
  media.number_b = static_cast<std::uint32_t>(iwa_first_varint(own, 7).value_or(0));
  return media;
}

// The same members as for an image come from other field numbers here, so the two readers cannot
// be merged by number.
MediaInfo movie_media(const PbFields& own) {
  MediaInfo media;
  media.data_ref = first_reference(own, 14);
  media.second_ref = first_reference(own, 15);
  media.text_17 = first_text(own, 17);
  media.float_5 = first_float(own, 5);
  media.float_7 = first_float(own, 7);
  // Field 24 wins whenever it holds a number, even 0; field 6 is read only in its absence.
  if (const auto n = iwa_first_varint(own, 24)) {
    media.number_24 = static_cast<std::uint32_t>(*n);
  } else if (const auto six = iwa_first_varint(own, 6)) {
    media.number_24 = static_cast<std::uint32_t>(*six);
  }
  media.size_a = iwa_size_field(own, 21);
  media.size_b = iwa_size_field(own, 20);
  const auto f3 = first_float(own, 3);
  const auto f4 = first_float(own, 4);
  // Kept only as a complete pair; one readable half is dropped.
  if (f3 && f4) media.pair_3_4 = std::pair{*f3, *f4};
  media.number_b = static_cast<std::uint32_t>(iwa_first_varint(own, 13).value_or(0));
  media.flag_9 = nonzero(own, 9);
  media.flag_30 = nonzero(own, 30);
  return media;
}

// The same field number stands for different features by kind: 200 is a gallery for kind 1 and a
// 3D object for kind 3. The kind must therefore be tested before the field.
std::vector<std::string> features(DrawableKind kind, const PbFields& own) {
  std::vector<std::string> words;
  if (kind == 1) {
    if (present(own, 200)) words.emplace_back("gallery");
    if (present(own, 300)) words.emplace_back("web video");
    // One of the four fields is enough, and the word is added once however many are present.
    if (present(own, 100) || present(own, 101) || present(own, 102) || present(own, 103)) {
      words.emplace_back("equation");
    }
  } else if (kind == 3) {
    if (present(own, 100)) words.emplace_back("live video");
    if (present(own, 200)) words.emplace_back("3D object");
  } else if (kind == 4) {
    if (present(own, 100)) words.emplace_back("freehand drawing");
  }
  return words;
}

// Drops the folders and every trailing ".iwa": "Index/Slide-12.iwa" becomes "Slide-12".
std::string slide_name(std::string_view stream) {
  const auto slash = stream.rfind('/');
  if (slash != std::string_view::npos) stream.remove_prefix(slash + 1);
  while (stream.ends_with(".iwa")) stream.remove_suffix(4);
  return std::string(stream);
}

// A page's drawable: a message holding the reference in its field 1, as the
// app writes it, or the bare reference older files of ours hold.
std::optional<std::uint64_t> page_drawable_reference(const PbField& item) {
  // The bare form is tried first: its field 1 is the identifier itself. In the wrapping form field
  // 1 is a nested message, opened only when no identifier was read directly.
  if (const auto id = iwa_reference_from_field(item)) return id;
  const std::string* bytes = pb_bytes(item.value);
  const auto listed = bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
  return listed ? first_reference(*listed, 1) : std::nullopt;
}

using PlacementMap = std::unordered_map<std::uint64_t, std::pair<Placement, std::uint64_t>>;

// The first claim stands: a drawable named by two holders keeps the placement and order met first
// in the walk.
void place(PlacementMap& map, std::uint64_t id, const Placement& placement, std::uint64_t order) {
  map.try_emplace(id, placement, order);
}

// Maps each drawable's identifier to its placement and its order within the holder. The page-wide
// order of type 10015 is gathered apart and applied after the walk, because that record may come
// before the records that place the same drawables.
PlacementMap placements(IworkDocument& document) {
  PlacementMap map;
  std::unordered_map<std::uint64_t, std::uint64_t> z_order;
  std::vector<std::uint64_t> z_ids;
  for (const auto& [stream, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (archive.messages.empty()) continue;
      const std::uint32_t type = archive.messages.front().type;
      // Skips other records before their payload is parsed. A type handled in a branch below must
      // be listed here too, or its branch is not reached.
      if (type != 2001 && type != 3008 && type != 10143 && type != 10010 && type != 2 &&
          type != 5 && type != 10015) {
        continue;
      }
      const auto fields = iwa_parse_fields(archive.messages.front().payload);
      if (!fields) continue;
      const DocumentKind kind = document.kind;
      if (type == 2001) {
        const auto table = iwa_first_message(*fields, 9);
        if (!table) continue;
        std::uint64_t position = 0;
        for (const PbField& field : *table) {
          if (field.number != 1) continue;
          // Counted before the entry is checked, so an unreadable entry still uses up a number: if
          // the first of three fails, the others keep orders 1 and 2.
          const std::uint64_t order = position++;
          const std::string* bytes = pb_bytes(field.value);
          const auto entry = bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
          if (!entry) continue;
          const std::uint64_t character = iwa_first_varint(*entry, 1).value_or(0);
          const auto attachment = first_reference(*entry, 2);
          if (!attachment) continue;
          // The table entry names an attachment object, and field 1 of that object names the
          // drawable, hence the second lookup.
          const auto found = iwork_find_object(document, *attachment);
          if (!found || found->archive->messages.empty()) continue;
          const auto attachment_fields = iwa_parse_fields(found->archive->messages.front().payload);
          if (!attachment_fields) continue;
          if (const auto drawable = first_reference(*attachment_fields, 1)) {
            place(map, *drawable,
                  Placement{PlacementTag::AnchoredInStorage, {}, archive.identifier, character, 0},
                  order);
          }
        }
      } else if (type == 3008) {
        const auto ids = references(*fields, 2);
        for (std::size_t i = 0; i < ids.size(); ++i) {
          place(map, ids[i], Placement{PlacementTag::InGroup, {}, archive.identifier, 0, 0}, i);
        }
      } else if (type == 10143 && kind == DocumentKind::Pages) {
        const auto ids = references(*fields, 3);
        for (std::size_t i = 0; i < ids.size(); ++i) {
          place(map, ids[i], Placement{PlacementTag::SectionTemplate, {}, archive.identifier, 0, 0}, i);
        }
      } else if (type == 10010 && kind == DocumentKind::Pages) {
        for (const PbField& field : *fields) {
          if (field.number != 1) continue;
          const std::string* bytes = pb_bytes(field.value);
          const auto page = bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
          if (!page) continue;
          // Kept counting from zero, with 0 when absent; placement_text adds the one.
          const auto index = static_cast<std::uint32_t>(iwa_first_varint(*page, 1).value_or(0));
          std::uint64_t position = 0;
          for (const PbField& item : *page) {
            if (item.number != 4) continue;
            const std::uint64_t order = position++;
            if (const auto id = page_drawable_reference(item)) {
              place(map, *id, Placement{PlacementTag::FloatingOnPage, {}, 0, 0, index}, order);
            }
          }
        }
      } else if (type == 2 && kind == DocumentKind::Numbers) {
        // A sheet without a readable name still places its drawables, under an empty name.
        const std::string name = first_text(*fields, 1).value_or("");
        const auto ids = references(*fields, 2);
        for (std::size_t i = 0; i < ids.size(); ++i) {
          place(map, ids[i], Placement{PlacementTag::Sheet, name, 0, 0, 0}, i);
        }
      } else if (type == 5 && kind == DocumentKind::Keynote) {
        // The slide is named after its stream, not after anything in its payload.
        const std::string name = slide_name(stream);
        const auto ids = references(*fields, 7);
        for (std::size_t i = 0; i < ids.size(); ++i) {
          place(map, ids[i], Placement{PlacementTag::Slide, name, 0, 0, 0}, i);
        }
      } else if (type == 10015 && kind == DocumentKind::Pages) {
        const auto ids = references(*fields, 1);
        for (std::size_t i = 0; i < ids.size(); ++i) {
          // insert_or_assign reports true only for a new key, so `z_ids` holds each identifier
          // once while the last position wins: 7, 8, 7 leaves the list 7, 8 with 7 at position 2.
          if (z_order.insert_or_assign(ids[i], i).second) z_ids.push_back(ids[i]);
        }
      }
    }
  }
  for (const std::uint64_t id : z_ids) {
    const std::uint64_t position = z_order.at(id);
    const auto it = map.find(id);
    if (it != map.end()) {
      // Replaces the order within the holder and keeps the placement.
      it->second.second = position;
    } else {
      // A drawable known only from this list gets a default placement. Being in the map, it no
      // longer falls back to its parent in iwork_list_drawables.
      map.emplace(id, std::pair{Placement{}, position});
    }
  }
  return map;
}

}  // namespace

std::optional<DrawableKind> iwork_drawable_kind(std::uint32_t message_type) {
  const auto& table = kind_table();
  const auto it = table.find(message_type);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// The text is also a sort key in iwork_list_drawables, so rewording it can reorder the list.
// Numbers compare as text there: "floating on page 10" comes before "floating on page 2".
std::string placement_text(const Placement& placement) {
  switch (placement.tag) {
    case PlacementTag::Sheet: return fmt::format("sheet {}", placement.name);
    case PlacementTag::Slide: return fmt::format("slide {}", placement.name);
    case PlacementTag::SectionTemplate: return fmt::format("section template {}", placement.identifier);
    case PlacementTag::FloatingOnPage:
      // Widened before adding, so the largest 32-bit page index does not wrap round to 0.
      return fmt::format("floating on page {}", std::uint64_t{placement.page} + 1);
    case PlacementTag::AnchoredInStorage:
      return fmt::format("anchored in storage {} at character {}", placement.identifier,
                         placement.character);
    case PlacementTag::InGroup: return fmt::format("in group {}", placement.identifier);
    case PlacementTag::PartOf: return fmt::format("part of {}", placement.identifier);
    case PlacementTag::Unplaced: return "unplaced";
  }
  return "unplaced";
}

std::optional<std::uint64_t> iwa_reference_from_bytes(std::string_view bytes) {
  const auto fields = iwa_parse_fields_lossless(bytes);
  if (!fields) return std::nullopt;
  return iwa_first_varint(*fields, 1);
}

std::optional<std::uint64_t> iwa_reference_from_field(const PbField& field) {
  const std::string* bytes = pb_bytes(field.value);
  return bytes == nullptr ? std::nullopt : iwa_reference_from_bytes(*bytes);
}

// A missing message or coordinate reads as 0, so the result does not tell an absent point from the
// origin. iwa_size_field is the strict counterpart for callers that need the difference.
std::pair<float, float> iwa_point_field(const PbFields& message, std::uint32_t number) {
  const auto point = iwa_first_message(message, number);
  if (!point) return {0.0F, 0.0F};
  return {first_float(*point, 1).value_or(0.0F), first_float(*point, 2).value_or(0.0F)};
}

std::optional<SizePair> iwa_size_field(const PbFields& message, std::uint32_t number) {
  const auto size = iwa_first_message(message, number);
  // A message with any field besides the two 32-bit numbers is refused, not read in part.
  if (!size || !point_shaped(*size)) return std::nullopt;
  return SizePair{first_float(*size, 1).value_or(0.0F), first_float(*size, 2).value_or(0.0F)};
}

// Finds the message whose field 1 is a frame and returns the field-1 steps leading to it. If the
// frame sits at 1.1.1 of the payload, two calls descend, the third finds it, and each return adds
// a step, giving {1, 1}. An empty path means the payload itself is the base; nothing means that no
// frame was found within `depth` levels.
std::optional<std::vector<std::uint32_t>> iwork_find_drawable_base(const PbFields& message,
                                                                  std::size_t depth) {
  if (depth == 0) return std::nullopt;
  const auto candidate = iwa_first_message(message, 1);
  if (!candidate) return std::nullopt;
  const auto first_point = iwa_first_message(*candidate, 1);
  bool shaped = first_point && point_shaped(*first_point);
  // A frame may lack its position, so a size in field 2 alone is enough.
  if (!shaped) {
    const auto second = iwa_first_message(*candidate, 2);
    shaped = second && point_shaped(*second);
  }
  // A point alone is not proof: the candidate must hold frame fields and nothing else, otherwise
  // the search goes one level deeper.
  if (shaped && frame_fields(*candidate)) return std::vector<std::uint32_t>{};
  auto inner = iwork_find_drawable_base(*candidate, depth - 1);
  if (!inner) return std::nullopt;
  inner->insert(inner->begin(), 1);
  return inner;
}

// The lowest field present from 3 to 8 decides the variant, numbered from zero: field 5 gives
// variant 2. If that field does not parse as a message the answer is nothing, and higher fields
// are not tried.
std::optional<PathSourceInfo> iwork_path_source_info(const PbFields& source) {
  std::uint32_t number = 0;
  for (std::uint32_t n = 3; n <= 8; ++n) {
    if (present(source, n)) {
      number = n;
      break;
    }
  }
  if (number == 0) return std::nullopt;
  const auto variant = iwa_first_message(source, number);
  if (!variant) return std::nullopt;
  PathSourceInfo info;
  info.variant = static_cast<std::uint8_t>(number - 3);
  // The size is not at one fixed number, so fields 3, 2 and 1 are tried in turn. The shape test
  // keeps a path in field 3 from being taken for a size.
  for (const std::uint32_t n : {3U, 2U, 1U}) {
    const auto candidate = iwa_first_message(*variant, n);
    if (candidate && point_shaped(*candidate)) {
      info.size = std::pair{first_float(*candidate, 1).value_or(0.0F),
                            first_float(*candidate, 2).value_or(0.0F)};
      break;
    }
  }
  // Counts the path's elements without parsing them.
  if (const auto path = iwa_first_message(*variant, 3)) {
    info.count = static_cast<std::uint64_t>(
        std::count_if(path->begin(), path->end(), [](const PbField& f) { return f.number == 1; }));
  }
  info.flag_1 = nonzero(source, 1);
  info.flag_2 = nonzero(source, 2);
  return info;
}

// Recognises the plain rectangle that fills the frame. For 200 by 100 it accepts six elements:
// type 1 at exactly (0, 0), type 2 with x 200, a point at (200, 100), one with y 100, then types 5
// and 1. Sizes are compared through `approx`.
bool iwork_path_is_frame_rect(const PbFields& path, float width, float height) {
  struct Element {
    std::uint64_t type;
    float x, y;
  };
  std::vector<Element> elements;
  for (const PbField& field : path) {
    if (field.number != 1) continue;
    const std::string* bytes = pb_bytes(field.value);
    const auto element = bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
    // Unreadable elements are skipped and do not count towards the six.
    if (!element) continue;
    const auto [x, y] = iwa_point_field(*element, 2);
    elements.push_back({iwa_first_varint(*element, 1).value_or(0), x, y});
    // Gives up at the seventh element, so a long path is not parsed to its end.
    if (elements.size() > 6) return false;
  }
  if (elements.size() != 6) return false;
  return elements[0].type == 1 && elements[0].x == 0.0F && elements[0].y == 0.0F &&
         approx(elements[1].x, width) && elements[1].type == 2 && approx(elements[2].x, width) &&
         approx(elements[2].y, height) && approx(elements[3].y, height) && elements[4].type == 5 &&
         elements[5].type == 1;
}

// Nothing means undecidable, for want of a path or a size, which is different from false;
// analyse_mask treats both as shaped.
std::optional<bool> iwork_bezier_is_frame(const std::optional<std::pair<float, float>>& size,
                                          const PbFields& variant) {
  const auto path = iwa_first_message(variant, 3);
  if (!path || !size) return std::nullopt;
  return iwork_path_is_frame_rect(*path, size->first, size->second);
}

std::vector<DrawableRecord> iwork_list_drawables(IworkDocument& document) {
  // Must be complete before the records are built, as a drawable's holder may be in a later
  // stream.
  const PlacementMap map = placements(document);
  std::vector<DrawableRecord> records;
  for (const auto& [stream, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (archive.messages.empty()) continue;
      const std::uint32_t type = archive.messages.front().type;
      const auto kind = iwork_drawable_kind(type);
      if (!kind) continue;
      const auto message = iwa_parse_fields(archive.messages.front().payload);
      if (!message) continue;
      const auto path = iwork_find_drawable_base(*message, 8);
      // A record of a known type without a recognisable frame is not listed.
      if (!path) continue;
      const auto base = path->empty() ? std::optional<PbFields>(*message) : message_at(*message, path->size());
      if (!base) continue;
      std::optional<PbFields> own;
      // The fields particular to the type sit one step above the base: for path {1, 1} the base is
      // at 1.1 and `own` at 1. With fewer than two steps `own` is the whole payload.
      if (path->size() >= 2) own = message_at(*message, path->size() - 1);
      if (!own) own = *message;

      DrawableRecord record;
      record.id = archive.identifier;
      record.message_type = type;
      record.kind = *kind;
      record.stream = stream;
      record.base_path = *path;
      if (const auto frame = iwa_first_message(*base, 1)) {
        const MaskFrame f = frame_of(*frame);
        record.x = f.x;
        record.y = f.y;
        record.width = f.width;
        record.height = f.height;
        record.frame_3 = static_cast<std::uint32_t>(iwa_first_varint(*frame, 3).value_or(0));
        record.frame_4 = first_float(*frame, 4).value_or(0.0F);
      }

      if (*kind == 1) {
        record.media = image_media(*own);
        ImageInfo image;
        image.mask_ref = first_reference(*own, 5);
        image.adjustments = adjustments(*own);
        const std::pair<std::uint32_t, const char*> variants[] = {
            {12, "thumbnailImageData"}, {13, "originalData"}, {15, "adjustedImageData"},
            {16, "thumbnailAdjustedImageData"}, {17, "enhancedImageData"}};
        for (const auto& [number, name] : variants) {
          if (present(*own, number)) image.variants.emplace_back(name);
        }
        image.has_field_10 = present(*own, 10);
        image.flag_22 = nonzero(*own, 22);
        // Judged only when both the path and the size are readable; otherwise the member keeps its
        // default.
        if (const auto crop = iwa_first_message(*own, 19); crop && record.media->size_a) {
          image.path_19_cropped = !iwork_path_is_frame_rect(*crop, record.media->size_a->first,
                                                            record.media->size_a->second);
        }
        analyse_mask(document, *own, image);
        record.image = std::move(image);
        record.own_ref = first_reference(*own, 3);
      } else if (*kind == 3) {
        record.media = movie_media(*own);
        record.own_ref = first_reference(*own, 19);
      }
      // The path source is in field 3 for kinds 0 and 5, but in field 2 for kind 2.
      if (*kind == 0 || *kind == 5) {
        if (const auto source = iwa_first_message(*own, 3)) record.path_source = iwork_path_source_info(*source);
      } else if (*kind == 2) {
        if (const auto source = iwa_first_message(*own, 2)) record.path_source = iwork_path_source_info(*source);
      }
      // Kinds 1 and 3 got their reference above from other fields, and this condition leaves them
      // alone. Kinds 2, 4 and 6 have none set here.
      if (*kind == 0 || *kind == 5 || *kind >= 7) record.own_ref = first_reference(*own, 2);
      if (type == 3008) record.children = references(*own, 2);
      if (type == 7 || type == 12 || type == 2011 || type == 2014) {
        // The storage reference is in field 2 of the message two steps above the base: for path
        // {1, 1, 1} that is the message at 1. Up to two steps it is the payload itself, and the
        // test keeps the unsigned subtraction from wrapping.
        const std::size_t up = path->size() <= 2 ? 0 : path->size() - 2;
        if (const auto holder = message_at(*message, up)) record.storage_ref = first_reference(*holder, 2);
      }

      record.parent = first_reference(*base, 2);
      record.base_ref_6 = first_reference(*base, 6);
      record.base_refs_9 = references(*base, 9);
      record.base_text_4 = first_text(*base, 4);
      record.base_text_8 = first_text(*base, 8);
      record.base_flag_5 = nonzero(*base, 5);
      record.base_flag_7 = nonzero(*base, 7);

      // A holder that names the drawable outranks the parent the drawable names; the parent serves
      // only when the map has no entry.
      if (const auto it = map.find(archive.identifier); it != map.end()) {
        record.placement = it->second.first;
        record.order = it->second.second;
      } else if (record.parent) {
        record.placement = Placement{PlacementTag::PartOf, {}, *record.parent, 0, 0};
      }
      record.features = features(*kind, *own);
      records.push_back(std::move(record));
    }
  }
  // The placement text is made once per record instead of in each comparison. Each key carries the
  // index of its record, so `records` must stay in place until the sort is done.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) keys.emplace_back(placement_text(records[i].placement), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const DrawableRecord& ra = records[a.second];
    const DrawableRecord& rb = records[b.second];
    // Order of the list: stream, placement text, order within the holder, identifier. Records
    // equal in all four stay in the order they were met.
    if (ra.stream != rb.stream) return ra.stream < rb.stream;
    if (a.first != b.first) return a.first < b.first;
    if (ra.order != rb.order) return ra.order < rb.order;
    return ra.id < rb.id;
  });
  std::vector<DrawableRecord> sorted;
  sorted.reserve(records.size());
  // Each index occurs once among the keys, so no record is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(records[key.second]));
  return sorted;
}

}  // namespace quorvanta::pages_codec
