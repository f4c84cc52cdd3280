/*
 * Creates the style, text storage and placeholder objects of new documents. Each creating function
 * builds a field list, hands it to push, which assigns the identifier, and returns the identifiers
 * in input order; styles are also named in the shared `entries` list. Since identifiers come from
 * one counter in the builder, the order of calls decides which object gets which number.
 */
#include "pages-codec/create/table_style_helpers.h"

#include <string>

#include "pages-codec/create/placeholder_builders.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/create/theme_builders.h"

namespace quorvanta::pages_codec {
namespace {

// Takes the identifier before the archive is pushed and moves the counter on by one, so two pushes
// never share a number.
std::uint64_t push(IworkDocumentBuilder& builder, std::size_t component, std::uint32_t type,
                   PbFields fields) {
  const std::uint64_t identifier = builder.next_identifier++;
  iwa_push_archive(builder.components, component, identifier, type, std::move(fields));
  return identifier;
}

}  // namespace

// The name in `entries` comes from slots[i], while the object takes its look and its own
// identifier text from slot first_slot + i of the built-in table. The two agree only if `slots` is
// the run of kIworkTableStyleSlotNames that starts at `first_slot`.
std::vector<std::uint64_t> iwork_create_cell_styles(
    IworkDocumentBuilder& builder, std::size_t component, std::span<const std::string_view> slots,
    std::size_t first_slot, std::uint64_t stylesheet, IworkStyleEntries& entries) {
  std::vector<std::uint64_t> identifiers;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::uint64_t identifier = push(builder, component, kIworkCellStyleType,
                                          iwork_table_style_property(first_slot + i, stylesheet));
    entries.emplace_back(iwork_cell_style_identifier(slots[i]), identifier);
    identifiers.push_back(identifier);
  }
  return identifiers;
}

std::vector<std::uint64_t> iwork_create_table_paragraph_styles(
    IworkDocumentBuilder& builder, std::size_t component, std::span<const std::string_view> roles,
    std::uint64_t stylesheet, std::uint64_t list_style, IworkStyleEntries& entries) {
  std::vector<std::uint64_t> identifiers;
  for (const std::string_view role : roles) {
    // The same string goes into the style object and into `entries`, which keeps the two in
    // agreement.
    const std::string name = iwork_table_text_style_identifier(role);
    const std::uint64_t identifier =
        push(builder, component, kIworkParagraphStyleType,
             iwork_build_table_styles(name, role, stylesheet, list_style));
    entries.emplace_back(name, identifier);
    identifiers.push_back(identifier);
  }
  return identifiers;
}

std::vector<std::uint64_t> iwork_create_header_storages(
    IworkDocumentBuilder& builder, std::size_t component, std::size_t first, std::size_t end,
    std::uint64_t stylesheet, std::span<const std::uint64_t> paragraph_styles,
    std::uint64_t list_style) {
  std::vector<std::uint64_t> identifiers;
  // With fewer than two paragraph styles the reference is 0 instead of a read past the end.
  const std::uint64_t header_style = paragraph_styles.size() > 1 ? paragraph_styles[1] : 0;
  // `step` only counts: [2, 5) gives three identical storages, and an empty range gives none.
  for (std::size_t step = first; step < end; ++step) {
    identifiers.push_back(push(builder, component, kIworkTextStorageType,
                               iwork_empty_storage_fields(stylesheet, header_style, list_style)));
  }
  return identifiers;
}

IworkTableStyleSet iwork_create_table_style_set(IworkDocumentBuilder& builder,
                                                std::size_t component, std::uint64_t stylesheet,
                                                std::uint64_t list_style,
                                                IworkStyleEntries& entries) {
  // If the next identifier is 100, the table style takes 100, the 17 cell styles 101 to 117 and
  // the nine text styles 118 to 126.
  IworkTableStyleSet styles;
  styles.table_style =
      push(builder, component, kIworkTableStyleType, iwork_table_style_fields(stylesheet));
  entries.emplace_back("table-0-tableStyle", styles.table_style);
  styles.cell_styles = iwork_create_cell_styles(builder, component, kIworkTableStyleSlotNames, 0,
                                                stylesheet, entries);
  styles.text_styles = iwork_create_table_paragraph_styles(
      builder, component, kIworkTableTextStyleNames, stylesheet, list_style, entries);
  return styles;
}

// Both bands leave a sixteenth of the width free on each side. The title covers 6% to 26% of the
// height and the body 30% to 90%, so they do not overlap; on a 1000 high slide that is 60 to 260
// and 300 to 900.
IworkRect iwork_placeholder_rect(std::uint64_t kind, float width, float height) {
  switch (kind) {
    case 2:
      return {0.0625F * width, 0.06F * height, 0.875F * width, 0.2F * height};
    case 3:
      return {0.0625F * width, 0.3F * height, 0.875F * width, 0.6F * height};
    default:
      return {0.0F, 0.0F, width, height};
  }
}

std::vector<std::uint64_t> iwork_create_template_placeholders(
    IworkDocumentBuilder& builder, std::size_t component, std::span<const std::uint64_t> kinds,
    float width, float height, const IworkPlaceholderInputs& inputs) {
  std::vector<std::uint64_t> identifiers;
  for (const std::uint64_t kind : kinds) {
    // The storage is pushed first because the placeholder refers to it by identifier. Kinds 2 and
    // 3 with next identifier 50 give storages 50 and 52, and placeholders 51 and 53 are returned.
    const std::uint64_t storage = push(
        builder, component, kIworkTextStorageType,
        iwork_text_storage_fields(3, inputs.stylesheet, inputs.paragraph_style, inputs.list_style));
    const IworkRect rect = iwork_placeholder_rect(kind, width, height);
    identifiers.push_back(
        push(builder, component, kIworkPlaceholderType,
             iwork_placeholder_fields(inputs.parent, inputs.shape_style, storage, rect.x, rect.y,
                                      rect.width, rect.height, kind)));
  }
  return identifiers;
}

// Keeps the order of the pairs and any duplicates; no pairs give an empty list. The tile list of a
// table has the same pair type and can be passed as it is.
PbFields iwork_encode_reference_entries(
    std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs) {
  PbFields fields;
  for (const auto& [index, object] : pairs) {
    fields.push_back(iwa_message_from_fields(
        1, PbFields{iwa_varint_field(1, index), iwa_encode_reference(2, object)}));
  }
  return fields;
}

}  // namespace quorvanta::pages_codec
