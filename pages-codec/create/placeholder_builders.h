// The text box of a template-slide placeholder: an empty text storage and the
// rectangular shape that shows it, and the placeholder wrapper around the
// shape. Rectangles are in points, stored as single-precision floats; the
// shape's path is in its own coordinates (origin at its top-left corner).
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>

#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkPlaceholderType = 7;

// An empty text storage of kind `kind` over stylesheet S, paragraph style P
// and list style L: one paragraph, no text field.
PbFields iwork_text_storage_fields(std::uint64_t kind, std::uint64_t stylesheet,
                                   std::uint64_t paragraph_style, std::uint64_t list_style);

// A rectangle shape under `parent` with style `style`, showing `storage`.
PbFields iwork_shape_fields(std::uint64_t parent, std::uint64_t style, std::uint64_t storage,
                            float x, float y, float width, float height);

// {1: the shape above, 2: placeholder kind}.
PbFields iwork_placeholder_fields(std::uint64_t parent, std::uint64_t style, std::uint64_t storage,
                                  float x, float y, float width, float height, std::uint64_t kind);

}  // namespace quorvanta::pages_codec
