// Pages documents for the reader tests: a new document from the codec with
// its body text, named paragraph styles, character runs, list styles with
// their levels, number formats and starts, hyperlinks, tables on pages or
// inline, pictures and shapes, text boxes, footnotes and page headers and
// footers; the storages and shapes come from the codec's builders, the
// parts it has no builder for are hand-made archives.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/error/utf8.h"

#include "pages-codec/create/pages_document.h"
#include "pages-codec/create/placeholder_builders.h"
#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/message_types.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/package/package_zip.h"
#include "pages-codec/table/place_tables.h"
#include "pages-codec/text/pages_outline.h"
#include "pages-codec/text/styles.h"
#include "pages-codec/text/text_storage.h"
#include "pages-codec/text/text_units.h"
#include "tests/engines/documents/pages/reader/pages_reader_test_support.h"

namespace quorvanta::engines::documents::pages_test {

using pages_codec::PbField;
using pages_codec::PbFields;

inline PbField varint_field(std::uint32_t number, std::uint64_t value) {
  return {number, pages_codec::PbVarint{value}};
}
inline PbField bytes_field(std::uint32_t number, std::string value) {
  return {number, pages_codec::PbBytes{std::move(value)}};
}
inline PbField message_field(std::uint32_t number, const PbFields& fields) {
  return bytes_field(number, pages_codec::iwa_encode_fields(fields));
}
inline PbField reference_field(std::uint32_t number, std::uint64_t id) {
  return message_field(number, {varint_field(1, id)});
}
inline PbField float_field(std::uint32_t number, float value) {
  return {number, pages_codec::PbFixed32{std::bit_cast<std::uint32_t>(value)}};
}

// Character formatting: a font name, and bold and italic (2 leaves them as they are).
inline pages_codec::IworkTextStyleSpec text_look(std::optional<std::string> font,
                                                 std::uint8_t bold = 2, std::uint8_t italic = 2) {
  pages_codec::IworkTextStyleSpec spec;
  spec.font_name = std::move(font);
  spec.bold = bold;
  spec.italic = italic;
  return spec;
}

// The UTF-16 position of `needle` in `text`.
inline std::uint64_t utf16_at(std::string_view text, std::string_view needle) {
  const auto found = text.find(needle);
  EXPECT_NE(found, std::string_view::npos) << needle;
  return pages_codec::iwork_utf16_length(text.substr(0, found));
}

class PagesDocumentBuilder {
 public:
  PagesDocumentBuilder() : document_(new_pages_document()) {
    const auto outline = pages_codec::iwork_pages_outline(document_);
    EXPECT_TRUE(outline && outline->body_storage);
    body_ = outline->body_storage.value_or(0);
  }

  pages_codec::IworkDocument& document() { return document_; }
  std::uint64_t body() const { return body_; }

  void set_text(std::string_view text) {
    const auto set = pages_codec::iwork_set_storage_text(document_, body_, text);
    ASSERT_TRUE(set.has_value()) << pages_codec::iwork_error_message(set.error());
  }

  std::uint64_t paragraph_style(const std::string& name,
                                pages_codec::IworkTextStyleSpec character = {}) {
    pages_codec::IworkParagraphStyleSpec spec;
    spec.name = name;
    spec.character = std::move(character);
    const auto made = pages_codec::iwork_new_paragraph_style(document_, spec);
    EXPECT_TRUE(made.has_value()) << pages_codec::iwork_error_message(made.error());
    return made.value_or(0);
  }

  void apply(std::uint64_t start, std::uint64_t end, std::uint64_t style) {
    const auto applied =
        pages_codec::iwork_apply_style_to_range(document_, body_, start, end, style);
    ASSERT_TRUE(applied.has_value()) << pages_codec::iwork_error_message(applied.error());
  }

  void character(std::uint64_t start, std::uint64_t end,
                 const pages_codec::IworkTextStyleSpec& spec) {
    const auto applied =
        pages_codec::iwork_character_style_for_run(document_, body_, start, end, spec);
    ASSERT_TRUE(applied.has_value()) << pages_codec::iwork_error_message(applied.error());
  }

  // A list style whose label type per level (field 11) is `labels`, with
  // the number formats of field 15 (3 roman numerals, 9 letters, …).
  std::uint64_t list_style(const std::string& name, const std::vector<std::uint64_t>& labels,
                           const std::vector<std::uint64_t>& formats = {}) {
    PbFields fields{message_field(1, {bytes_field(1, name)})};
    for (const std::uint64_t label : labels) fields.push_back(varint_field(11, label));
    for (const std::uint64_t format : formats) fields.push_back(varint_field(15, format));
    return add_object(pages_codec::kIworkListStyleType, fields);
  }

  // A variation of list style `parent` that says nothing of its own, as the
  // app makes for a list that was restyled.
  std::uint64_t list_variation(std::uint64_t parent) {
    return add_object(pages_codec::kIworkListStyleType,
                      {message_field(1, {reference_field(3, parent), varint_field(4, 1)}), varint_field(10, 0)});
  }

  // The numbers lists start again at (the paragraph-start table, field 14):
  // (paragraph start, number), 0 going on counting.
  void list_starts(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& starts) {
    PbFields table;
    for (const auto& [start, number] : starts) {
      table.push_back(message_field(1, {varint_field(1, start), varint_field(2, number), varint_field(3, 0)}));
    }
    set_body_field(14, table);
  }

  // A text box anchored in the body at `character` (a placeholder unit of
  // the text, made U+FFFC): a shape showing a storage of its own.
  void text_box(const std::string& text, std::uint64_t character) {
    const std::uint64_t storage = storage_with(3, text);
    const std::uint64_t shape =
        add_object(2011, pages_codec::iwork_shape_fields(0, 0, storage, 10, 10, 200, 40));
    anchor_inline(shape, character);
  }

  // A footnote whose reference is the placeholder unit at `character`: its
  // storage starts with the note's own mark, as the app writes it.
  void footnote(const std::string& text, std::uint64_t character) {
    const std::uint64_t storage = storage_with(2, "\xEF\xBF\xBC " + text);
    const std::uint64_t note = add_object(2008, {reference_field(2, storage)});
    footnotes_.push_back(message_field(1, {varint_field(1, character), reference_field(2, note)}));
    anchor_positions_.push_back(character);
    set_body_field(16, footnotes_);
  }

  // A page header (or footer) of the body's section: a storage listed by
  // the section's page template.
  void page_margin(const std::string& text, bool footer) {
    const std::uint64_t storage = storage_with(1, text);
    PbFields slots;
    slots.push_back(reference_field(footer ? 2 : 1, storage));
    const std::uint64_t page_template = add_object(10143, slots);
    add_object(10011, {reference_field(23, page_template)});
  }

  // Paragraph list levels: the paragraph-data table (field 6) of the body.
  void levels(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& starts_and_levels) {
    PbFields table;
    for (const auto& [start, level] : starts_and_levels) {
      table.push_back(message_field(1, {varint_field(1, start), varint_field(2, level)}));
    }
    set_body_field(6, table);
  }

  // Smart fields over the body (field 11): each (start, end, type, url).
  struct Field {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t type;
    std::optional<std::string> url;
  };
  void fields(const std::vector<Field>& fields) {
    PbFields table;
    for (const Field& field : fields) {
      PbFields object;
      if (field.url) object.push_back(bytes_field(2, *field.url));
      const std::uint64_t id = add_object(field.type, object);
      table.push_back(message_field(1, {varint_field(1, field.start), reference_field(2, id)}));
      table.push_back(message_field(1, {varint_field(1, field.end)}));
    }
    set_body_field(11, table);
  }

  // A table of text cells on page `page` (from 1); its drawable identifier.
  std::uint64_t page_table(std::uint64_t page, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::vector<pages_codec::CellValue>> cells;
    std::uint64_t columns = 0;
    for (const auto& row : rows) {
      auto& out = cells.emplace_back();
      for (const auto& text : row) {
        pages_codec::CellValue value;
        value.kind = pages_codec::CellValueKind::Text;
        value.text = text;
        out.push_back(value);
      }
      columns = std::max<std::uint64_t>(columns, row.size());
    }
    const auto added =
        pages_codec::iwork_edit_with_rollback(document_, [&](pages_codec::IworkDocument& d) {
          return pages_codec::add_table_edit(d, "page " + std::to_string(page),
                                             "Table " + std::to_string(++tables_), cells,
                                             rows.size(), columns, 54, 54);
        });
    EXPECT_TRUE(added.has_value()) << pages_codec::iwork_error_message(added.error());
    return added.value_or(0);
  }

  // Moves a drawable (a table from its page) into the body at `character`
  // (whose text must be a placeholder of one unit, made U+FFFC by finish()).
  void anchor_inline(std::uint64_t drawable, std::uint64_t character) {
    unlist_from_pages(drawable);
    const std::uint64_t attachment = add_object(2003, {reference_field(1, drawable)});
    anchors_.push_back(
        message_field(1, {varint_field(1, character), reference_field(2, attachment)}));
    anchor_positions_.push_back(character);
  }

  // A table listed on no page and anchored nowhere.
  void unplace(std::uint64_t table) { unlist_from_pages(table); }

  // A drawable of message type `type` (3005 a picture, 2011 a shape).
  void drawable(std::uint32_t type) {
    const PbFields frame{message_field(1, {float_field(1, 1), float_field(2, 2)}),
                         message_field(2, {float_field(1, 30), float_field(2, 40)})};
    add_object(type, {message_field(1, {message_field(1, frame)})});
  }

  // The document's package, with the anchors put in place.
  std::vector<IworkPackageEntry> entries() {
    finish();
    return package_entries(document_);
  }

  std::filesystem::path write_zip(const std::filesystem::path& path) {
    const auto bytes = pages_codec::iwork_package_zip_bytes(entries());
    EXPECT_TRUE(bytes.has_value());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
      std::fwrite(bytes->data(), 1, bytes->size(), file);
      std::fclose(file);
    }
    return path;
  }

 private:
  std::uint64_t add_object(std::uint32_t type, const PbFields& fields) {
    const std::uint64_t id = pages_codec::iwork_next_object_id(document_);
    pages_codec::IwaArchive archive;
    archive.identifier = id;
    archive.messages.push_back(
        pages_codec::IwaMessage{{1}, {}, pages_codec::iwa_encode_fields(fields), type});
    extra_.push_back(std::move(archive));
    document_.streams["Index/ReaderTestObjects.iwa"] = extra_;
    pages_codec::iwork_invalidate_object_index(document_);
    return id;
  }

  // A storage of kind `kind` over the document's stylesheet and body style.
  std::uint64_t storage_with(std::uint64_t kind, const std::string& text) {
    const auto body = pages_codec::iwork_object_fields(document_, body_);
    EXPECT_TRUE(body.has_value());
    const PbFields& fields = body.value();
    const auto stylesheet = pages_codec::iwork_reference_field(fields, 2).value_or(0);
    const auto first_entry = [&](std::uint32_t number) -> std::uint64_t {
      const auto table = pages_codec::iwa_first_message(fields, number);
      const auto entry = table ? pages_codec::iwa_first_message(*table, 1) : std::nullopt;
      return entry ? pages_codec::iwork_reference_field(*entry, 2).value_or(0) : 0;
    };
    PbFields storage = pages_codec::iwork_text_storage_fields(kind, stylesheet, first_entry(5), first_entry(7));
    pages_codec::iwa_set_field(storage, 3, pages_codec::PbBytes{text});
    return add_object(pages_codec::kIworkTextStorageType, storage);
  }

  void set_body_field(std::uint32_t number, const PbFields& table) {
    auto fields = pages_codec::iwork_object_fields(document_, body_);
    ASSERT_TRUE(fields.has_value());
    pages_codec::iwa_remove_field(*fields, number);
    fields->push_back(message_field(number, table));
    ASSERT_TRUE(pages_codec::iwork_update_object_message(document_, body_, *fields).has_value());
  }

  void unlist_from_pages(std::uint64_t drawable) {
    for (auto& [name, archives] : document_.streams) {
      for (auto& archive : archives) {
        if (archive.messages.empty() ||
            archive.messages.front().type != pages_codec::kIworkPageListType)
          continue;
        auto fields = pages_codec::iwa_parse_fields(archive.messages.front().payload);
        ASSERT_TRUE(fields.has_value());
        for (PbField& page : *fields) {
          const std::string* bytes = pages_codec::pb_bytes(page.value);
          if (page.number != 1 || bytes == nullptr) continue;
          auto items = pages_codec::iwa_parse_fields(*bytes);
          ASSERT_TRUE(items.has_value());
          const std::string bare = pages_codec::iwa_encode_fields({varint_field(1, drawable)});
          const std::string listed = pages_codec::iwa_encode_fields({bytes_field(1, bare)});
          std::erase_if(*items, [&](const PbField& item) {
            const std::string* ref = pages_codec::pb_bytes(item.value);
            return item.number == 4 && ref != nullptr && (*ref == bare || *ref == listed);
          });
          page.value = pages_codec::PbBytes{pages_codec::iwa_encode_fields(*items)};
        }
        archive.messages.front().payload = pages_codec::iwa_encode_fields(*fields);
      }
    }
    pages_codec::iwork_note_payload_change(document_);
  }

  // Puts U+FFFC at every anchored position (the text is all below U+10000) and the attachment table
  // (field 9).
  void finish() {
    if (anchor_positions_.empty() || finished_) return;
    finished_ = true;
    auto text = pages_codec::iwork_text_storage_text(document_, body_);
    ASSERT_TRUE(text.has_value());
    std::u32string units;
    for (std::size_t i = 0; i < text->size();) {
      const std::size_t length = core::utf8_sequence_length(*text, i);
      units += core::utf8_decode(*text, i, length);
      i += length;
    }
    for (const std::uint64_t position : anchor_positions_) units.at(position) = U'\uFFFC';
    std::string replaced;
    for (const char32_t c : units) replaced += core::utf8_encode(c);
    auto fields = pages_codec::iwork_object_fields(document_, body_);
    ASSERT_TRUE(fields.has_value());
    pages_codec::iwa_remove_field(*fields, 3);
    fields->push_back(bytes_field(3, replaced));
    if (!anchors_.empty()) {
      pages_codec::iwa_remove_field(*fields, 9);
      fields->push_back(message_field(9, anchors_));
    }
    ASSERT_TRUE(pages_codec::iwork_update_object_message(document_, body_, *fields).has_value());
  }

  pages_codec::IworkDocument document_;
  std::uint64_t body_ = 0;
  std::vector<pages_codec::IwaArchive> extra_;
  std::uint64_t tables_ = 0;
  PbFields anchors_;
  PbFields footnotes_;
  std::vector<std::uint64_t> anchor_positions_;
  bool finished_ = false;
};

}  // namespace quorvanta::engines::documents::pages_test
