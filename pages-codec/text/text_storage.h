// Text storages of an opened document: reading a storage's text, its
// paragraphs with their list levels and styles, and its link runs; replacing
// a range of the text (checked first, so a refused edit changes nothing) and
// writing paragraph, character and list styles over ranges. Positions count
// UTF-16 code units. A document is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/message_types.h"
#include "pages-codec/text/attribute_tables.h"
#include "pages-codec/text/style_references.h"

namespace quorvanta::pages_codec {

// One run of a smart-field table (a hyperlink and its kin).
struct IworkSmartFieldRun {
  std::string text;                   // the storage text the run covers
  std::optional<std::string> target;  // field 2 of the referred object (a link's address)
  std::uint64_t storage = 0;
  std::uint64_t field = 0;  // the referred smart-field object
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t type = 0;  // its message type; 0 when it is missing
  bool operator==(const IworkSmartFieldRun&) const = default;
};

// The report of a replacement.
struct IworkTextEdit {
  TextEditSummary adjustment;
  std::uint64_t storage = 0;
  std::uint64_t start = 0;
  std::uint64_t removed = 0;
  std::uint64_t inserted = 0;
};

// The parsed message of text storage `storage`.
IworkResult<PbFields> iwork_object_fields(IworkDocument& document, std::uint64_t storage);
// What formatting reads of text storage `storage`, without copying its
// payload: the UTF-16 length of its text (when `with_length`), its first
// field 2, and the bytes of its first field `table` when that is
// length-delimited (a view valid until the document changes). Failures are
// those of iwork_object_fields.
struct IworkStorageParts {
  std::uint64_t length = 0;
  PbFields head;
  std::optional<std::string_view> table;
};
IworkResult<IworkStorageParts> iwork_storage_parts(IworkDocument& document, std::uint64_t storage,
                                                   std::uint32_t table, bool with_length);
// Its text.
IworkResult<std::string> iwork_text_storage_text(IworkDocument& document, std::uint64_t storage);

// The smart-field runs of every storage, in storage then entry order.
std::vector<IworkSmartFieldRun> iwork_list_link_runs(IworkDocument& document);

// The paragraphs of object `storage`, in text order.
IworkResult<std::vector<IworkParagraph>> iwork_list_paragraphs(IworkDocument& document,
                                                               std::uint64_t storage);

// Replaces [start, end) by `text`, every attribute table following; a
// reversed range is the empty range at `start`.
IworkResult<IworkTextEdit> iwork_replace_text_range(IworkDocument& document, std::uint64_t storage,
                                                    std::uint64_t start, std::uint64_t end,
                                                    std::string_view text);
// Replaces the whole text.
IworkResult<IworkTextEdit> iwork_set_storage_text(IworkDocument& document, std::uint64_t storage,
                                                  std::string_view text);

// Makes text style `style` (character, paragraph or list) apply to
// [start, end); paragraph and list styles cover whole paragraphs.
IworkResult<void> iwork_apply_style_to_range(IworkDocument& document, std::uint64_t storage,
                                             std::uint64_t start, std::uint64_t end,
                                             std::uint64_t style);

// The run-table write: `object` in force over [start, end) of a text of
// `length` units, the value after `end` kept, equal neighbours merged.
void iwork_set_run_value(PbFields& table, std::uint64_t start, std::uint64_t end,
                         std::uint64_t object, std::uint64_t length);
// The paragraph-table write: every paragraph start gets an entry; those in
// [start, end) refer to `object`; the paragraph after the range keeps its value.
void iwork_set_paragraph_value(PbFields& table, std::uint64_t start, std::uint64_t end,
                               std::uint64_t object,
                               const std::vector<std::uint64_t>& paragraph_starts,
                               std::uint64_t length);

}  // namespace quorvanta::pages_codec
