// Adding a new table to an opened document: the container that will show it
// (a Numbers sheet or a page of a Pages document) resolved from a target
// text, the drawable's reference added to that container, and the table
// itself created, placed, registered and filled from A1. The document is used
// by one thread for a call; a failed addition leaves the document as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/package/metadata_files.h"
#include "pages-codec/table/cell_storage.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkPageListType = 10010;

struct DrawableOnSlide {
  std::uint64_t slide = 0;
  bool operator==(const DrawableOnSlide&) const = default;
};
struct DrawableOnSheet {
  std::uint64_t sheet = 0;
  bool operator==(const DrawableOnSheet&) const = default;
};
struct DrawableOnPage {
  std::optional<std::uint64_t> z_order;
  std::uint64_t page_list = 0;
  std::uint64_t page = 0;  // from 0
  bool operator==(const DrawableOnPage&) const = default;
};
using DrawableTarget = std::variant<DrawableOnSlide, DrawableOnSheet, DrawableOnPage>;

// The slides of a presentation as the slide model lists them: (slide
// identifier, second number), in slide order. Documents of other kinds have
// none.
using IworkSlideList = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// A slide (by identifier or number, presentations only), a sheet (by name,
// or identifier when the text is a number) or a page ("page 2" or "2",
// counted from 1). Without `slides`, a presentation's come from its slide model.
IworkResult<DrawableTarget> iwork_resolve_drawable_target(IworkDocument& document,
                                                          std::string_view text,
                                                          const IworkSlideList& slides = {});

// Lists drawable `drawable` in the target's container (and the z-order list).
IworkResult<void> iwork_put_drawable(IworkDocument& document, const DrawableTarget& target,
                                     std::uint64_t drawable);

// The varint at `path` of `fields`, or nothing.
std::optional<std::uint64_t> iwa_varint_at_path(const PbFields& fields,
                                                std::span<const std::uint32_t> path);

// Adds an empty table of `rows` × `columns` called `name` on `target`;
// answers the identifier of its table info (drawable). The caller runs it
// inside iwork_edit_with_rollback.
IworkResult<std::uint64_t> iwork_add_table(IworkDocument& document, std::string_view target,
                                           std::string_view name, float x, float y,
                                           std::uint64_t rows, std::uint64_t columns,
                                           const IworkRandomSource& source = iwork_system_random,
                                           const IworkSlideList& slides = {});

// The Pages writer's table step: a table of at least one row and column and
// at most 255 columns added and filled with `cells` from A1, all or nothing.
IworkResult<std::uint64_t> add_table_edit(IworkDocument& document, std::string_view target,
                                          std::string_view name,
                                          const std::vector<std::vector<CellValue>>& cells,
                                          std::uint64_t rows, std::uint64_t columns, float x,
                                          float y,
                                          const IworkRandomSource& source = iwork_system_random);

}  // namespace quorvanta::pages_codec
