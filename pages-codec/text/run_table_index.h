// Indexes of the run tables of text storages, kept with the document: where
// each entry sits in a table's bytes, with its position and the object it
// refers to. Formatting finds the entries around a position by binary search
// and rewrites only the entries it touches instead of decoding the whole
// table on every call. An index is trusted only while the table's bytes equal
// the bytes it was made from, so the document bytes never depend on it; they
// are compared again once the document's generation has moved on. A
// document is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages-codec/document/object_store.h"

namespace quorvanta::pages_codec {

// One field of a table that reads as an entry (iwork_read_entry_view).
struct IworkRunTableEntry {
  std::uint64_t position = 0;
  std::optional<std::uint64_t> object;
  std::size_t offset = 0;  // the field's first byte in the table
  std::size_t body = 0;    // the first byte of the entry message
  std::size_t end = 0;     // one past the field's last byte
};

struct IworkRunTableIndex {
  std::string bytes;  // the table the index was made from
  std::vector<IworkRunTableEntry> entries;
  // Every field reads with its varints in shortest form (true when empty).
  bool lossless = false;
  // Positions never decrease in table order.
  bool sorted = false;
  // Lossless, every field an entry under one field number and positions
  // strictly increasing.
  bool plain = false;
  // Plain with no two neighbours of equal values: the form a run write
  // always leaves. Paragraph writes, whose tables need not have it, clear it.
  bool canonical = false;
  std::uint32_t entry_field = 1;
  // The document generation at which `bytes` last equalled the table (0 for
  // none): while the document is at it, they need no comparing.
  std::uint64_t generation = 0;
};

// An entry message without its fields numbered 1: a view of `entry` when
// only its first field has that number, else built in `scratch`.
std::string_view iwork_entry_value_bytes(std::string_view entry, std::string& scratch);

// The value of the entry a merge last kept, held while the next entry's
// value is read (merges drop an entry whose value equals it).
class IworkKeptEntryValue {
 public:
  // The value of `entry`; valid until the next read.
  std::string_view read(std::string_view entry) { return iwork_entry_value_bytes(entry, scratch_); }
  // Keeps `value`, the last one read, as the kept value.
  void keep(std::string_view value) {
    if (value.data() == scratch_.data()) {
      kept_.swap(scratch_);
      value_ = kept_;
    } else {
      value_ = value;
    }
  }
  std::string_view value() const { return value_; }

 private:
  std::string scratch_;
  std::string kept_;
  std::string_view value_;
};

// The index of `table`, reading the bytes once.
IworkRunTableIndex iwork_make_run_table_index(std::string_view table);

// The kept index of field `number` of storage `storage`, when `table` is
// that field's bytes; made and kept when there is none or the bytes differ.
// A writer that changes the table may change the index to match; it then
// sets the index's generation to 0, or to the document's once the table is
// written back.
IworkRunTableIndex& iwork_run_table_index(IworkDocument& document, std::uint64_t storage,
                                          std::uint32_t number, std::string_view table);
// The entries at or before `position`, counted from the table's start: with
// a sorted index the last of them is the one in force there.
std::size_t iwork_entries_through(const IworkRunTableIndex& index, std::uint64_t position);

}  // namespace quorvanta::pages_codec
