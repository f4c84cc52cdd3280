// What formatting reads of a text storage's text, kept with the document
// between calls: the text's UTF-16 length and, once asked, where its
// paragraphs start. Styling a range then costs the same however long the
// text is. The facts are trusted only while the document's generation is the
// one they were kept at, so the document bytes never depend on them; a
// writer that changed the document but left the storage's text as it was
// carries them over to the new generation. A document is used by one thread
// at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/text/text_units.h"

namespace quorvanta::pages_codec {

struct IworkStorageTextFacts {
  // The UTF-16 length of the joined field-3 text (iwork_storage_text_length).
  std::uint64_t length = 0;
  // iwork_paragraph_starts of that text; filled when first asked for.
  std::optional<std::vector<std::uint64_t>> paragraph_starts;
};

// The facts of the first object `storage`, with its paragraph starts when
// `with_paragraphs`: the kept ones while current, else read again and kept.
// Nothing when that object is not a text storage whose fields all read. The
// pointer is valid until the next call on the document.
const IworkStorageTextFacts* iwork_storage_text_facts(IworkDocument& document,
                                                      std::uint64_t storage, bool with_paragraphs);

// After a change to the document that left the text of `storage` (its
// field-3 pieces, and which object answers to the identifier) as it was:
// facts that were current at generation `before` become current at the
// document's generation now.
void iwork_keep_storage_text_facts(IworkDocument& document, std::uint64_t storage,
                                   std::uint64_t before);

// The paragraph ranges of a text from its starts and UTF-16 length: the
// range that holds `start` begins the result's first member and the first
// range ending at or after `end` ends its second (each `start` or `end`
// itself when there is none); never reversed.
IworkUnitRange iwork_widen_to_paragraphs(const std::vector<std::uint64_t>& starts,
                                         std::uint64_t length, std::uint64_t start,
                                         std::uint64_t end);

}  // namespace quorvanta::pages_codec
