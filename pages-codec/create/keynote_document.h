// The object set of a new, empty Keynote presentation: the stylesheet with
// its styles and presets, the calculation engine, one template slide with
// title, body and full-slide placeholders, one slide, their slide nodes, the
// theme, the show and the document object. Two values are drawn from the
// random source: the seed behind the slide nodes' field 29 and the theme's
// UUID text. Identifiers never depend on either.
#pragma once

#include <cstdint>

#include "pages-codec/create/new_objects.h"
#include "pages-codec/document/object_store.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkKeynoteDocumentType = 1;
inline constexpr std::uint32_t kIworkShowType = 2;
inline constexpr std::uint32_t kIworkSlideNodeType = 4;
inline constexpr std::uint32_t kIworkSlideType = 5;
inline constexpr std::uint32_t kIworkSlideStyleType = 9;
inline constexpr std::uint32_t kIworkKeynoteThemeType = 10;

// A slide node of `slide`; field 29 comes from the seed alone.
PbFields iwork_slide_node_fields(std::uint64_t slide, std::uint64_t seed);

// The builder of a new presentation whose slides are `width` x `height` points.
IworkDocumentBuilder iwork_create_keynote_document(
    float width, float height, const IworkRandomSource& source = iwork_system_random);

// The default presentation (1920 x 1080), opened.
IworkResult<IworkDocument> iwork_new_keynote_document(
    const IworkRandomSource& source = iwork_system_random);

}  // namespace quorvanta::pages_codec
