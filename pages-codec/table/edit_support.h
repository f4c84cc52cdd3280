// What the cell editor shares between its parts: the rollback journal of one
// write, saturating sums, string interning in a strings list and the cell
// counts of header objects. Internal to the table layer; one thread at a time.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec::table_edit {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The payloads of the objects a call overwrites, as they were, so that a
// failed call can put the streams back exactly. Only first messages are ever
// rewritten here, and no archive is added or removed.
class Journal {
 public:
  explicit Journal(IworkDocument& document)
      : document_(document), metadata_current_(document.metadata_current) {}

  void save(std::uint64_t identifier) {
    if (saved_.contains(identifier)) return;
    const auto found = iwork_find_object(document_, identifier);
    if (!found || found->archive->messages.empty()) return;
    saved_.emplace(identifier, found->archive->messages.front().payload);
  }

  IworkResult<void> write(std::uint64_t identifier, const PbFields& fields) {
    save(identifier);
    return iwork_update_object_message(document_, identifier, fields);
  }

  IworkResult<void> write_payload(std::uint64_t identifier, std::string payload) {
    save(identifier);
    return iwork_update_object_payload(document_, identifier, std::move(payload));
  }

  void restore() {
    for (auto& [identifier, payload] : saved_) {
      const auto found = iwork_find_object(document_, identifier);
      if (!found || found->archive->messages.empty()) continue;
      // The archive lives in document_.streams, which this journal may change.
      auto* archive = const_cast<IwaArchive*>(found->archive);
      archive->messages.front().payload = std::move(payload);
    }
    saved_.clear();
    iwork_note_payload_change(document_);
    document_.metadata_current = metadata_current_;
  }

 private:
  IworkDocument& document_;
  bool metadata_current_;
  std::map<std::uint64_t, std::string> saved_;
};

// A header object's fields, with the position of the first header of each
// index, so that a call changes the few headers it needs without reading
// them all.
struct HeaderCache {
  PbFields fields;
  std::unordered_map<std::uint64_t, std::size_t> positions;
  // The fields encoded, and where each one starts (with the end behind them),
  // so that a call re-encodes only the headers it changed.
  std::string payload;
  std::vector<std::size_t> offsets;
};
using HeaderCaches = std::map<std::uint64_t, HeaderCache>;

// Takes one reference to the entry of `text` in strings list `list` (key
// `key`), creating the entry when `is_new`.
IworkResult<void> apply_intern(IworkPendingEdits& pending, IworkDocument& document,
                               const std::string& text, std::uint64_t list, std::uint32_t key,
                               bool is_new);

// The key the next new entry of list `list` takes: past its stored next key
// and past every key it holds.
IworkResult<std::uint32_t> next_list_key(IworkPendingEdits& pending, IworkDocument& document,
                                         std::uint64_t list);

// The key of the entry of style list `list` that names `style`, when one does.
IworkResult<std::optional<std::uint32_t>> style_entry_key(IworkPendingEdits& pending,
                                                          IworkDocument& document,
                                                          std::uint64_t list, std::uint64_t style);

// Appends entry `key` with one reference to list `list`: {1: key, 2: 1,
// `number`: reference to `object`}; the list's next key moves past it.
IworkResult<void> add_referring_entry(IworkPendingEdits& pending, IworkDocument& document,
                                      std::uint64_t list, std::uint32_t key, std::uint32_t number,
                                      std::uint64_t object);

// The string index of strings list `list`, built on first use in a call.
IworkResult<IworkStringIndex*> string_index(IworkPendingEdits& pending, IworkDocument& document,
                                            std::uint64_t list);

// Changes the cell counts of header object `header` by index, through `caches`.
IworkResult<void> apply_header_deltas(IworkDocument& document, Journal& journal,
                                      HeaderCaches& caches, std::uint64_t header,
                                      const std::map<std::uint64_t, std::int64_t>& deltas);

// Hands each row's change to the bucket that holds the row (or the first).
IworkResult<void> update_row_headers(IworkDocument& document, Journal& journal,
                                     HeaderCaches& caches,
                                     const std::vector<std::uint64_t>& buckets,
                                     const std::map<std::uint64_t, std::int64_t>& deltas);

}  // namespace quorvanta::pages_codec::table_edit
