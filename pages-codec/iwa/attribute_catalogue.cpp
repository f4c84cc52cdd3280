/*
 * Keeps the catalogue rows in one compile-time array and derives from it a second array that turns
 * a storage field number into a row index. Listing hands out a view of the rows, while a lookup
 * goes through the index and returns a pointer into the same rows. Both arrays are constants with
 * static storage, so those views and pointers stay valid for the whole run and no set-up call is
 * needed.
 */
#include "pages-codec/iwa/attribute_catalogue.h"

#include <array>

namespace quorvanta::pages_codec {
namespace {

using enum IworkAnchoring;

// Each row needs its own field number between 5 and 28: a repeated number would take over the slot
// of the earlier row. The array size must change with the rows, because a left-over row would have
// field 0 and break the compile-time index.
constexpr std::array<IworkAttributeTableInfo, 22> kTables = {{
    {"table_para_style", "TSWP.ParagraphStyleArchive (2022)", 5, Paragraph},
    {"table_para_data", "{first, second} \u2014 the list level and its flags", 6, Paragraph},
    {"table_list_style", "TSWP.ListStyleArchive (2023)", 7, Paragraph},
    {"table_char_style", "TSWP.CharacterStyleArchive (2021)", 8, Run},
    {"table_attachment",
     "TSWP.DrawableAttachmentArchive (2003), TSWP.NumberAttachmentArchive (2043) \u2026", 9,
     Anchor},
    {"table_smartfield",
     "TSWP.HyperlinkFieldArchive (2032) and the other smart fields, 2031\u20132042", 11, Run},
    {"table_layout_style", "TSWP.ColumnStyleArchive (2024)", 12, Paragraph},
    {"table_para_starts", "{first, second} \u2014 paragraph-start bookkeeping", 14, Paragraph},
    {"table_bookmark", "TSWP.BookmarkFieldArchive (2035)", 15, Run},
    {"table_footnote", "TSWP.FootnoteReferenceAttachmentArchive (2008)", 16, Anchor},
    {"table_section", "TP.SectionArchive / TSWP.SectionPlaceholderArchive (10011)", 17, Paragraph},
    {"table_rubyfield", "TSWP.RubyFieldArchive (2042)", 18, Run},
    {"table_language", "a BCP-47 string", 19, Run},
    {"table_dictation", "a dictation metadata string", 20, Run},
    {"table_insertion", "TSWP.ChangeArchive (2060), kind = insertion", 21, Run},
    {"table_deletion", "TSWP.ChangeArchive (2060), kind = deletion", 22, Run},
    {"table_highlight", "TSWP.HighlightArchive (2013) \u2014 a comment anchor", 23, Run},
    {"table_para_bidi", "{first, second} \u2014 writing direction", 24, Paragraph},
    {"table_overlapping_highlight", "TSWP.HighlightArchive (2013), as explicit ranges", 25, Range},
    {"table_pencil_annotation", "TSWP.PencilAnnotationArchive (2016)", 26, Range},
    {"table_tatechuyoko", "TSWP.TateChuYokoFieldArchive (10023)", 27, Run},
    {"table_drop_cap_style", "TSWP.DropCapStyleArchive (10024)", 28, Paragraph},
}};

// Field number - 5 to the row, -1 for 10 and 13.
constexpr std::array<int, 24> slots() {
  std::array<int, 24> slot{};
  slot.fill(-1);
  for (std::size_t row = 0; row < kTables.size(); ++row) {
    // For example, table_smartfield is row 5 with field 11, so slot 6 receives 5.
    slot[kTables[row].field - 5] = static_cast<int>(row);
  }
  return slot;
}
constexpr std::array<int, 24> kSlots = slots();

}  // namespace

std::span<const IworkAttributeTableInfo> iwork_attribute_tables() { return kTables; }

const IworkAttributeTableInfo* iwork_attribute_table(std::uint32_t field) {
  // Tested before the subtraction because `field` is unsigned: 3 - 5 would wrap to a huge index.
  // The highest field, 28, lands in the last slot, 23.
  if (field < 5 || field > 28) return nullptr;
  const int row = kSlots[field - 5];
  return row < 0 ? nullptr : &kTables[static_cast<std::size_t>(row)];
}

}  // namespace quorvanta::pages_codec
