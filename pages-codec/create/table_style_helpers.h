// The styles, header storages and placeholders that new spreadsheets and
// presentations are made with, pushed into a document under construction.
// Each new object takes the builder's next identifier; none of these fails.
// One thread at a time per builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_objects.h"
#include "pages-codec/create/new_tables.h"
#include "pages-codec/iwa/table_style_names.h"

namespace quorvanta::pages_codec {

// One cell style (type 6004) per slot name into component `component`, the
// first of them drawn as slot `first_slot`; each is named
// "tableCell-0-{slot}" in `entries`. Answers the identifiers in slot order.
std::vector<std::uint64_t> iwork_create_cell_styles(
    IworkDocumentBuilder& builder, std::size_t component, std::span<const std::string_view> slots,
    std::size_t first_slot, std::uint64_t stylesheet, IworkStyleEntries& entries);

// One paragraph style (type 2022) per role, named
// "text-0-paragraphstyle-{role}" in `entries`; identifiers in role order.
std::vector<std::uint64_t> iwork_create_table_paragraph_styles(
    IworkDocumentBuilder& builder, std::size_t component, std::span<const std::string_view> roles,
    std::uint64_t stylesheet, std::uint64_t list_style, IworkStyleEntries& entries);

// One empty text storage (type 2001) for each step of [first, end), over the
// stylesheet, the second table paragraph style ("Table Header") and the list
// style. `paragraph_styles` holds the nine table-text styles.
std::vector<std::uint64_t> iwork_create_header_storages(
    IworkDocumentBuilder& builder, std::size_t component, std::size_t first, std::size_t end,
    std::uint64_t stylesheet, std::span<const std::uint64_t> paragraph_styles,
    std::uint64_t list_style);

// The table style "table-0-tableStyle" (type 6003), the 17 cell styles and
// the nine table-text paragraph styles of a new document, pushed in that
// order and named in `entries`.
IworkTableStyleSet iwork_create_table_style_set(IworkDocumentBuilder& builder,
                                                std::size_t component, std::uint64_t stylesheet,
                                                std::uint64_t list_style,
                                                IworkStyleEntries& entries);

// What a template slide's placeholders are drawn with.
struct IworkPlaceholderInputs {
  std::uint64_t stylesheet = 0;
  std::uint64_t paragraph_style = 0;
  std::uint64_t list_style = 0;
  std::uint64_t parent = 0;  // the template slide
  std::uint64_t shape_style = 0;
};

// The placeholder rectangle (x, y, width, height) of `kind` on a slide of
// that size: kind 2 the title band, kind 3 the body, any other the slide.
struct IworkRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const IworkRect&) const = default;
};
IworkRect iwork_placeholder_rect(std::uint64_t kind, float width, float height);

// For each kind a placeholder text storage (type 2001) and the placeholder
// (type 7) showing it; answers the placeholder identifiers in kind order.
std::vector<std::uint64_t> iwork_create_template_placeholders(IworkDocumentBuilder& builder,
                                                              std::size_t component,
                                                              std::span<const std::uint64_t> kinds,
                                                              float width, float height,
                                                              const IworkPlaceholderInputs& inputs);

// One field 1 = {1: index, 2: {1: object}} per pair: the entries of an
// object attribute table.
PbFields iwork_encode_reference_entries(
    std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs);

}  // namespace quorvanta::pages_codec
