/*
 * Turns a target text into a slide, sheet or page, builds a table's objects in one insertion, and
 * then makes the container refer to the table's drawable. The order matters: the target, name and
 * styles are settled before the insertion begins, the objects are committed before anything refers
 * to them, and the package metadata and owner registration follow. Steps after the commit can
 * still fail with the document already changed, so the outer edit function wraps the whole
 * sequence, cell filling included, in a rollback.
 */
#include "pages-codec/table/place_tables.h"

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/error/utf8.h"
#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_tables.h"
#include "pages-codec/iwa/field_paths.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/keynote/slide_model.h"
#include "pages-codec/table/create_tables.h"
#include "pages-codec/table/edit_cells.h"
#include "pages-codec/table/field_reads.h"
#include "pages-codec/table/read_tables.h"
#include "pages-codec/table/table_lookups.h"

namespace quorvanta::pages_codec {
namespace {

using field_reads::first_bytes;
using field_reads::first_varint;

// Returns a view into the caller's text, so it must not outlive that text. A text of nothing but
// spaces becomes empty.
std::string_view trim(std::string_view text) {
  // The range from tab to carriage return also covers line feed, vertical tab and form feed.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Puts the same reference under each given field number and stores the object once, so a slide's
// two fields change together.
IworkResult<void> add_reference(IworkDocument& document, std::uint64_t object,
                                std::span<const std::uint32_t> numbers, std::uint64_t drawable) {
  auto fields = iwork_lookup_object(document, object);
  if (!fields) return std::unexpected(fields.error());
  for (const std::uint32_t number : numbers) {
    iwa_put_field(*fields, number, iwork_reference_value(drawable));
  }
  return iwork_update_object_message(document, object, *fields);
}

// The seed of a new table's identifiers: the first 16 hexadecimal digits of
// a fresh UUID.
std::uint64_t table_seed(const IworkRandomSource& source) {
  const std::string uuid = iwork_random_uuid(source);
  std::uint64_t value = 0;
  int digits = 0;
  for (const char c : uuid) {
    if (c == '-') continue;
    // Sixteen hexadecimal digits fill the 64 bits exactly; a seventeenth would push the first one
    // out.
    if (digits == 16) break;
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // Text that is not hexadecimal, or that is too short at the end, yields a fixed seed, so this
    // function has no failure for callers to handle.
    if (digit < 0) return 0x9E3779B97F4A7C15ULL;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    ++digits;
  }
  return digits == 16 ? value : 0x9E3779B97F4A7C15ULL;
}

// The objects iwork_put_drawable gives a reference to the drawable.
std::vector<std::uint64_t> drawable_holders(const DrawableTarget& target) {
  // Must name the same objects that iwork_put_drawable changes, because iwork_add_table updates
  // the metadata for exactly this list. A holder added there has to be added here too.
  if (const auto* slide = std::get_if<DrawableOnSlide>(&target)) return {slide->slide};
  if (const auto* sheet = std::get_if<DrawableOnSheet>(&target)) return {sheet->sheet};
  const auto& page = std::get<DrawableOnPage>(target);
  std::vector<std::uint64_t> holders{page.page_list};
  if (page.z_order) holders.push_back(*page.z_order);
  return holders;
}

}  // namespace

std::optional<std::uint64_t> iwa_varint_at_path(const PbFields& fields,
                                                std::span<const std::uint32_t> path) {
  // A path that ends in a value of another wire type gives nothing, just like a missing one.
  const auto value = iwa_get_field_value(fields, path);
  return value ? pb_varint(*value) : std::nullopt;
}

// Tries slides, then sheets, then pages, and the first match wins. A sheet called "page 2"
// therefore hides the second page, and a number that matches a slide never reaches the sheets.
IworkResult<DrawableTarget> iwork_resolve_drawable_target(IworkDocument& document,
                                                          std::string_view text,
                                                          const IworkSlideList& slides) {
  const auto number = iwork_decimal_identifier(text);
  // 2.
  if (number) {
    // An empty list means the caller supplied none, so the slides are read from the document.
    const IworkSlideList listed =
        slides.empty() ? iwork_presentation_slide_identifiers(document) : slides;
    for (const auto& [slide, second] : listed) {
      // Either number of the pair selects the slide, but the target holds its identifier.
      if (slide == *number || second == *number) return DrawableOnSlide{slide};
    }
  }
  // 3.
  for (const auto& [stream, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      // The first message's type decides whether an archive is a sheet; those that are empty or do
      // not parse are passed over.
      if (archive.messages.empty() || archive.messages.front().type != 2) continue;
      const auto fields = iwa_parse_fields(archive.messages.front().payload);
      if (!fields) continue;
      const std::string* name = first_bytes(*fields, 1);
      const std::string text_name = name == nullptr ? std::string() : core::utf8_lossy(*name);
      // The null test keeps a sheet without a name from matching an empty text; such a sheet can
      // still be chosen by identifier. Name and identifier are tested together for each sheet, so
      // the earlier sheet wins if the text fits one by name and another by identifier.
      if ((name != nullptr && text_name == text) || (number && archive.identifier == *number)) {
        return DrawableOnSheet{archive.identifier};
      }
    }
  }
  // 4.
  std::string_view page = text;
  // Makes "page 2" and "2" equivalent; further spaces around the number are trimmed below.
  if (page.size() >= 5 && page.starts_with("page ")) page.remove_prefix(5);
  const auto index = iwork_decimal_identifier(trim(page));
  const auto nothing = [&] {
    return iwork_invalid(
        fmt::format("no slide, sheet or page {} to put a drawable on", core::debug_quote(text)));
  };
  if (!index) return std::unexpected(nothing());
  // Refused before the subtraction at the end, where 0 would wrap to a huge page number.
  if (*index == 0)
    return std::unexpected(iwork_invalid("pages are counted from one, so there is no page 0"));
  const auto page_list = iwork_first_object_of_type(document, kIworkPageListType);
  if (!page_list) return std::unexpected(nothing());
  std::optional<std::uint64_t> z_order;
  // The z-order list is optional: if object 1 or the path is missing, the target carries none and
  // placing skips that step.
  if (const auto root = iwork_lookup_object(document, 1)) {
    static constexpr std::uint32_t kPath[] = {20, 1};
    z_order = iwa_varint_at_path(*root, kPath);
  }
  // Pages are stored from zero, so "page 2" becomes 1. Whether the page list already has an entry
  // for that page is left to iwork_put_drawable.
  return DrawableOnPage{z_order, *page_list, *index - 1};
}

// Slides and sheets need one object update, a page up to two. A failure on the second leaves the
// page list already changed, so callers need a rollback around this.
IworkResult<void> iwork_put_drawable(IworkDocument& document, const DrawableTarget& target,
                                     std::uint64_t drawable) {
  if (const auto* slide = std::get_if<DrawableOnSlide>(&target)) {
    static constexpr std::uint32_t kNumbers[] = {7, 42};
    return add_reference(document, slide->slide, kNumbers, drawable);
  }
  if (const auto* sheet = std::get_if<DrawableOnSheet>(&target)) {
    static constexpr std::uint32_t kNumbers[] = {2};
    return add_reference(document, sheet->sheet, kNumbers, drawable);
  }
  const auto& page = std::get<DrawableOnPage>(target);
  auto fields = iwork_lookup_object(document, page.page_list);
  if (!fields) return std::unexpected(fields.error());
  // A page lists each drawable in a message of its own that holds the
  // reference, as the app writes it.
  const PbValue listed{PbBytes{iwa_encode_fields(PbFields{{1, iwork_reference_value(drawable)}})}};
  bool placed = false;
  for (PbField& field : *fields) {
    if (field.number != 1) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    auto entry = iwa_parse_fields(*bytes);
    // An entry without a page number counts as page 0, so it serves as the first page's entry.
    if (!entry || first_varint(*entry, 1).value_or(0) != page.page) continue;
    iwa_put_field(*entry, 4, listed);
    // The entry was parsed into a copy, so it must be encoded back into the field. Replacing the
    // value in place keeps the entry's position in the list.
    field.value = PbBytes{iwa_encode_fields(*entry)};
    placed = true;
    break;
  }
  // A page with no entry yet gets one holding its number and this drawable.
  if (!placed) {
    const PbFields entry{{1, PbVarint{page.page}}, {4, listed}};
    iwa_put_field(*fields, 1, PbBytes{iwa_encode_fields(entry)});
  }
  if (auto stored = iwork_update_object_message(document, page.page_list, *fields); !stored) {
    return stored;
  }
  if (page.z_order) {
    static constexpr std::uint32_t kNumbers[] = {1};
    return add_reference(document, *page.z_order, kNumbers, drawable);
  }
  return {};
}

// Expects to run inside a rollback, as the steps after the commit return errors without undoing
// anything. The result is the drawable's identifier, not the model's.
IworkResult<std::uint64_t> iwork_add_table(IworkDocument& document, std::string_view target,
                                           std::string_view name, float x, float y,
                                           std::uint64_t rows, std::uint64_t columns,
                                           const IworkRandomSource& source,
                                           const IworkSlideList& slides) {
  // 1.
  const auto placement = iwork_resolve_drawable_target(document, target, slides);
  if (!placement) return std::unexpected(placement.error());
  // 2, 3.
  if (auto refusal = iwork_table_name_refusal(document, name)) return std::unexpected(*refusal);
  const auto styles = iwork_choose_table_styles(document);
  if (!styles) return std::unexpected(iwork_no_table_styles_error());
  // 4.
  auto template_object = iwork_first_object_of_type(document, kIworkTableModelType);
  // The template object only decides where the model and identifier maps are filed: beside an
  // existing table model if there is one, otherwise beside the calculation engine.
  if (!template_object) template_object = iwork_find_calculation_engine(document);
  if (!template_object) {
    return std::unexpected(IworkError::Refused{
        "this document has neither a table nor a calculation engine, so there is nowhere to put "
        "a table's model \u2014 the app keeps both in the engine's component"});
  }
  // 5, 6. A drawable on a sheet or slide has that container for its parent;
  // one on a page is filed beside the page list.
  std::optional<std::uint64_t> parent;
  std::uint64_t container = 0;
  if (const auto* slide = std::get_if<DrawableOnSlide>(&*placement)) {
    parent = container = slide->slide;
  } else if (const auto* sheet = std::get_if<DrawableOnSheet>(&*placement)) {
    parent = container = sheet->sheet;
  } else {
    container = std::get<DrawableOnPage>(*placement).page_list;
  }
  // New objects gather in the insertion until the commit, so an error up to there returns without
  // committing any of them.
  IworkInsertion insertion = iwork_insertion_begin(document);
  auto table = iwork_create_table(insertion, parent.has_value(), parent.value_or(0), name, x, y,
                                  rows, columns, *styles, table_seed(source), source);
  if (!table) return std::unexpected(table.error());
  // 7.
  if (auto placed =
          iwork_insertion_add_object(insertion, *template_object, table->identifier_maps,
                                     kIworkIdentifierMapsType, table->identifier_maps_fields);
      !placed) {
    return std::unexpected(placed.error());
  }
  if (auto placed = iwork_insertion_add_object(insertion, *template_object, table->model,
                                               kIworkTableModelType, table->model_fields);
      !placed) {
    return std::unexpected(placed.error());
  }
  // Unlike the model, the drawable is filed with the container that shows it.
  if (auto placed = iwork_insertion_add_object(insertion, container, table->drawable,
                                               kIworkTableDrawableType, table->drawable_fields);
      !placed) {
    return std::unexpected(placed.error());
  }
  // 8.
  if (auto committed = iwork_insert_new_object(std::move(insertion), source); !committed) {
    // The insertion was moved into the commit and must not be used after it.
    return std::unexpected(committed.error());
  }
  // 9 to 11. The insertion left the metadata current; placing the drawable
  // only adds references to it, so the upkeep looks at those alone unless one
  // needs declaring.
  const bool metadata_was_current = document.metadata_current;
  if (auto put = iwork_put_drawable(document, *placement, table->drawable); !put) {
    return std::unexpected(put.error());
  }
  bool current = metadata_was_current;
  for (const std::uint64_t holder : drawable_holders(*placement)) {
    // The flag is passed along from holder to holder: with a page list and a z-order list, the
    // second update starts from the state the first one left.
    iwork_update_package_metadata_after_edit(document, holder, {table->drawable}, current);
    current = document.metadata_current;
  }
  // Comes last, when the table's objects are stored and its drawable is listed in the container.
  if (auto registered = iwork_register_table_owners(document, source); !registered) {
    return std::unexpected(registered.error());
  }
  return table->drawable;
}

// The size checks run before the rollback begins, so a refused size never touches the document.
// Zero rows or columns are refused, 255 columns pass and 256 do not; rows have no upper limit
// here.
IworkResult<std::uint64_t> add_table_edit(IworkDocument& document, std::string_view target,
                                          std::string_view name,
                                          const std::vector<std::vector<CellValue>>& cells,
                                          std::uint64_t rows, std::uint64_t columns, float x,
                                          float y, const IworkRandomSource& source) {
  if (rows == 0 || columns == 0) {
    return std::unexpected(iwork_invalid("a table needs at least one row and one column"));
  }
  if (columns > 255) {
    return std::unexpected(iwork_invalid(fmt::format(
        "{} columns: a new table is capped at {}, the number of cell offsets Numbers writes into "
        "a row",
        columns, 255)));
  }
  // Creation and filling share one rollback, so a failed cell write also takes back the new table.
  return iwork_edit_with_rollback(
      document, [&](IworkDocument& edited) -> IworkResult<std::uint64_t> {
        auto table = iwork_add_table(edited, target, name, x, y, rows, columns, source);
        // Without cells the table stays empty, and a creation error is handed on unchanged.
        if (!table || cells.empty()) return table;
        // Selects the table by identifier, so 1234 gives "+1234" and the filling does not depend
        // on the table's name.
        const std::string selector = fmt::format("+{}", *table);
        // Confirms that the new table can be found by its identifier before any cell is written.
        if (const auto found = iwork_find_table(edited, TableByIdentifier{*table}); !found) {
          return std::unexpected(found.error());
        }
        if (auto written = iwork_set_cells_at(edited, selector, "A1", cells); !written) {
          return std::unexpected(written.error());
        }
        return table;
      });
}

}  // namespace quorvanta::pages_codec
