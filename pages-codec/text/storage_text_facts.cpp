/*
 * Reads a storage's text length and paragraph starts from its first message and keeps them per
 * storage, stamped with the document's generation. A lookup at another generation reads the text
 * again, unless a writer that spared the text has moved the stamp forward. Widening a range to
 * whole paragraphs works on starts of this kind.
 */
#include "pages-codec/text/storage_text_facts.h"

#include <algorithm>
#include <unordered_map>

#include "pages-codec/iwa/message_types.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {
namespace {

struct KeptFacts {
  struct Entry {
    std::uint64_t generation = 0;
    IworkStorageTextFacts facts;
  };
  std::unordered_map<std::uint64_t, Entry> storages;
};

}  // namespace

const IworkStorageTextFacts* iwork_storage_text_facts(IworkDocument& document,
                                                      std::uint64_t storage, bool with_paragraphs) {
  auto& storages = document.derived.get<KeptFacts>().storages;
  if (const auto kept = storages.find(storage);
      kept != storages.end() && kept->second.generation == document.generation &&
      (!with_paragraphs || kept->second.facts.paragraph_starts)) {
    return &kept->second.facts;
  }
  const auto found = iwork_find_object(document, storage);
  if (!found || found->archive->messages.empty() ||
      found->archive->messages.front().type != kIworkTextStorageType) {
    return nullptr;
  }
  // Built apart and stored only once the whole payload has been read, so an unreadable field
  // leaves the kept entry alone. A fresh read without paragraphs replaces any kept starts with
  // none.
  IworkStorageTextFacts facts;
  PbFields pieces;
  PbCursor cursor{found->archive->messages.front().payload, 0};
  while (!cursor.at_end()) {
    const auto view = iwa_read_field_view(cursor);
    if (!view) return nullptr;
    if (view->number != 3 || view->wire_type != 2) continue;
    facts.length += iwork_joined_field_length(view->bytes);
    if (with_paragraphs) pieces.push_back(iwa_field_from_view(*view));
  }
  if (with_paragraphs) facts.paragraph_starts = iwork_paragraph_starts(iwork_storage_text(pieces));
  auto& entry = storages[storage];
  entry.generation = document.generation;
  entry.facts = std::move(facts);
  return &entry.facts;
}

void iwork_keep_storage_text_facts(IworkDocument& document, std::uint64_t storage,
                                   std::uint64_t before) {
  auto& storages = document.derived.get<KeptFacts>().storages;
  // Facts already out of date at `before` stay so, since an earlier change may have altered the
  // text.
  if (const auto kept = storages.find(storage);
      kept != storages.end() && kept->second.generation == before) {
    kept->second.generation = document.generation;
  }
}

// With starts 0, 6, 12 and length 15, the range 7 to 9 widens to 6 to 12, and 7 to 13 widens to 6
// to 15. The binary searches need `starts` ascending.
IworkUnitRange iwork_widen_to_paragraphs(const std::vector<std::uint64_t>& starts,
                                         std::uint64_t length, std::uint64_t start,
                                         std::uint64_t end) {
  std::uint64_t from = start;
  std::uint64_t to = end;
  if (const auto after = std::upper_bound(starts.begin(), starts.end(), start);
      after != starts.begin()) {
    from = *(after - 1);
  }
  // Each paragraph ends where the next starts, the last at the length.
  if (const auto next =
          std::lower_bound(starts.begin() + (starts.empty() ? 0 : 1), starts.end(), end);
      next != starts.end()) {
    to = *next;
  } else if (!starts.empty() && length >= end) {
    to = length;
  }
  // A reversed range such as 13 to 2 finds 12 and 6 here; it becomes the empty range at 12.
  return {from, std::max(to, from)};
}

}  // namespace quorvanta::pages_codec
