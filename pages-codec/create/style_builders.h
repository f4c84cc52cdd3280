// Default styles and small messages of new documents: the list style
// "text-0-liststyle-None", the table style "table-0-tableStyle", shape and
// media style presets, the default-style references, the slide message, an
// empty text storage and the path elements of shapes. Every value is fixed;
// callers choose identifiers, message types and components. Pure functions
// except the preset builders, which push into a builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_objects.h"
#include "pages-codec/iwa/message_types.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkColumnStyleType = 2024;
inline constexpr std::uint32_t kIworkShapeStyleType = 2025;
inline constexpr std::uint32_t kIworkMediaStyleType = 3016;
inline constexpr std::uint32_t kIworkTableStyleType = 6003;
inline constexpr std::uint32_t kIworkCellStyleType = 6004;

// The list style "text-0-liststyle-None": 29 fields.
PbFields iwork_list_style_none_fields(std::uint64_t stylesheet);

// The table style "table-0-tableStyle": header, override count 31, 31 properties.
PbFields iwork_table_style_fields(std::uint64_t stylesheet);

// A shape style preset "{stem}-preset-{number}" (type 2025) pushed with the
// builder's next identifier into component `component`; the pair is appended
// to `entries`. Only the stem "textbox-style" gets a stroke.
std::uint64_t iwork_add_shape_style_preset(std::size_t component, std::uint64_t stylesheet,
                                           IworkDocumentBuilder& builder,
                                           IworkStyleEntries& entries, std::string_view stem,
                                           std::uint64_t number);

// A media style preset (type 3016), pushed and registered the same way.
std::uint64_t iwork_add_media_style_preset(std::size_t component, std::uint64_t stylesheet,
                                           IworkDocumentBuilder& builder,
                                           IworkStyleEntries& entries, std::string_view stem,
                                           std::uint64_t number);

// Field 110 = {1: ref list style "None", 7: ref paragraph style "Body"}, each
// present only when the entries name it.
PbField iwork_default_style_references(const IworkStyleEntries& entries);

// The slide of a new presentation: 3 fields, 4 with a second reference.
PbFields iwork_slide_fields(std::uint64_t first, bool has_second, std::uint64_t second);

// An empty text storage over stylesheet S, paragraph style P and list style L.
PbFields iwork_empty_storage_fields(std::uint64_t stylesheet, std::uint64_t paragraph_style,
                                    std::uint64_t list_style);

// Path elements: a point (field 2), a one-point element (field 1) and a
// curve element of three points (field 1, kind 4).
PbField iwa_point_field(float x, float y);
PbField iwa_path_element_field(std::uint64_t kind, float x, float y);
PbField iwa_curve_element_field(float x1, float y1, float x2, float y2, float x3, float y3);

}  // namespace quorvanta::pages_codec
