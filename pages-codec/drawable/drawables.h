// The drawables of an opened document, each with its kind, where it is placed
// (sheet, slide, section template, page, text storage, group, part of another
// drawable, or nowhere), its order, its frame, its references and, for
// images, movies and shapes, the details of their messages, in one fixed
// order. Reads only; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

// 0 shape, 1 image, 2 mask, 3 movie, 4 group, 5 path shape, 6 table,
// 7 to 12 the other drawables (by message type).
using DrawableKind = std::uint8_t;
std::optional<DrawableKind> iwork_drawable_kind(std::uint32_t message_type);

enum class PlacementTag : std::uint32_t {
  Sheet = 0,
  Slide = 1,
  SectionTemplate = 2,
  FloatingOnPage = 3,
  AnchoredInStorage = 4,
  InGroup = 5,
  PartOf = 6,
  Unplaced = 7,
};

struct Placement {
  PlacementTag tag = PlacementTag::Unplaced;
  std::string name;             // Sheet, Slide
  std::uint64_t identifier = 0;  // SectionTemplate, AnchoredInStorage, InGroup, PartOf
  std::uint64_t character = 0;   // AnchoredInStorage
  std::uint32_t page = 0;        // FloatingOnPage, from 0
  bool operator==(const Placement&) const = default;
};

std::string placement_text(const Placement& placement);

using SizePair = std::pair<float, float>;

struct MediaInfo {
  std::optional<std::uint64_t> data_ref;
  std::optional<std::uint64_t> second_ref;
  std::optional<std::string> text_17;
  std::optional<float> float_5;
  std::optional<float> float_7;
  std::optional<std::uint32_t> number_24;
  std::optional<SizePair> size_a;
  std::optional<SizePair> size_b;
  std::optional<std::pair<float, float>> pair_3_4;
  std::uint32_t number_b = 0;
  bool flag_9 = false;
  bool flag_30 = false;
};

struct ImageAdjustment {
  std::string name;
  float value = 0;
  bool operator==(const ImageAdjustment&) const = default;
};

struct MaskFrame {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const MaskFrame&) const = default;
};

struct ImageInfo {
  std::optional<std::uint64_t> mask_ref;
  std::vector<ImageAdjustment> adjustments;
  std::vector<std::string> variants;
  std::optional<MaskFrame> mask_frame;
  bool mask_offset = false;
  bool mask_shaped = false;
  bool has_field_10 = false;
  bool path_19_cropped = false;
  bool flag_22 = false;
};

struct PathSourceInfo {
  std::uint8_t variant = 0;
  std::optional<std::pair<float, float>> size;
  std::uint64_t count = 0;
  bool flag_1 = false;
  bool flag_2 = false;
};

struct DrawableRecord {
  std::uint64_t id = 0;
  std::uint32_t message_type = 0;
  DrawableKind kind = 0;
  std::string stream;
  Placement placement;
  std::uint64_t order = 0;
  float x = 0, y = 0, width = 0, height = 0;
  std::uint32_t frame_3 = 0;
  float frame_4 = 0;
  std::vector<std::uint32_t> base_path;
  std::optional<std::uint64_t> parent;
  std::optional<std::uint64_t> base_ref_6;
  std::vector<std::uint64_t> base_refs_9;
  std::optional<std::string> base_text_4;
  std::optional<std::string> base_text_8;
  bool base_flag_5 = false;
  bool base_flag_7 = false;
  std::optional<std::uint64_t> own_ref;
  std::optional<std::uint64_t> storage_ref;
  std::vector<std::uint64_t> children;
  std::vector<std::string> features;
  std::optional<MediaInfo> media;
  std::optional<ImageInfo> image;
  std::optional<PathSourceInfo> path_source;
};

// Every drawable, sorted by stream, placement text, order and identifier.
std::vector<DrawableRecord> iwork_list_drawables(IworkDocument& document);

// The field-1 path from a drawable message to its base, searching `depth`
// messages at most; nothing when there is none.
std::optional<std::vector<std::uint32_t>> iwork_find_drawable_base(const PbFields& message,
                                                                  std::size_t depth);

// Field `number` read as a point ((0, 0) when unreadable) or as a size pair.
std::pair<float, float> iwa_point_field(const PbFields& message, std::uint32_t number);
std::optional<SizePair> iwa_size_field(const PbFields& message, std::uint32_t number);

// The identifier a reference names: a nested message whose first field 1 is
// a varint.
std::optional<std::uint64_t> iwa_reference_from_field(const PbField& field);
std::optional<std::uint64_t> iwa_reference_from_bytes(std::string_view bytes);

std::optional<PathSourceInfo> iwork_path_source_info(const PbFields& source);

// Whether a path is the plain rectangle (0, 0, width, height).
bool iwork_path_is_frame_rect(const PbFields& path, float width, float height);
// Whether a bezier path variant is the frame of `size`; nothing when unknown.
std::optional<bool> iwork_bezier_is_frame(const std::optional<std::pair<float, float>>& size,
                                          const PbFields& variant);

}  // namespace quorvanta::pages_codec
