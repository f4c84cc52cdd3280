// Style, stylesheet and theme messages that every new document shares: the
// paragraph style "Body", the paragraph styles of table text, the 17 cell
// styles of a table style, the block of 26 preset styles, the stylesheet of
// Keynote and Numbers documents and the theme with its 27 preset colours.
// Each builder answers a field list; the caller chooses the identifier and
// the component (the presets block pushes its own objects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_objects.h"
#include "pages-codec/iwa/table_style_names.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkStylesheetType = 401;

// The paragraph style "Body" (type 2022) over stylesheet S and list style L.
PbFields iwork_body_paragraph_style(std::uint64_t stylesheet, std::uint64_t list_style);

// One table-text paragraph style (type 2022).
PbFields iwork_build_table_styles(std::string_view identifier, std::string_view name,
                                  std::uint64_t stylesheet, std::uint64_t list_style);

// The cell style of slot 0 to 16 (type 6004); a slot beyond 16 gives slot 16.
PbFields iwork_table_style_property(std::size_t slot, std::uint64_t stylesheet);

// Creates the 26 preset styles in the stylesheet component, appends their
// pairs to `entries` and answers field 100 referring to them.
PbField iwork_theme_presets(IworkDocumentBuilder& builder, std::size_t component,
                            std::uint64_t stylesheet, IworkStyleEntries& entries);

// The stylesheet of a Keynote or Numbers document (type 401).
PbFields iwork_stylesheet_fields(const IworkStyleEntries& entries);

// The theme: {1: {4: ref S, extra..., 10 x 27 colours}, further...}.
PbFields iwork_theme_fields(std::uint64_t stylesheet, PbFields extra, PbFields further);

}  // namespace quorvanta::pages_codec
