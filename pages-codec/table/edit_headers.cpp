/*
 * Changes the stored cell counts of row and column headers. A header object is parsed once into a
 * HeaderCache, which keeps its fields, their encoded bytes, the offset of each field in those
 * bytes and the field position of each header index. update_row_headers picks a bucket for each
 * row and passes the grouped changes to apply_header_deltas, which edits the cached fields, renews
 * the bytes and hands them to the journal. Fields, bytes, offsets and positions have to agree
 * whenever a cache is used again.
 */
#include <algorithm>

#include "pages-codec/table/edit_cells.h"
#include "pages-codec/table/edit_support.h"
#include "pages-codec/table/field_reads.h"

namespace quorvanta::pages_codec {
namespace table_edit {
namespace {

using field_reads::first_varint;

// Filed as the index of a header that has no field 1, so that no ordinary row or column number
// finds it.
constexpr std::uint64_t kNoFields = std::numeric_limits<std::uint64_t>::max();

void append_field(std::string& out, const PbField& field) {
  iwa_append_fields(out, PbFields{field});
}

// Encodes the fields one by one to note where each begins. The offsets get one element more than
// there are fields, so field i is the bytes from offsets[i] up to offsets[i + 1], for the last
// field too.
void encode_headers(HeaderCache& cache) {
  cache.payload.clear();
  cache.offsets.clear();
  for (const PbField& field : cache.fields) {
    cache.offsets.push_back(cache.payload.size());
    append_field(cache.payload, field);
  }
  cache.offsets.push_back(cache.payload.size());
}

// The payload after the fields at `changed` (ascending) were changed and
// fields were added behind the old last one.
void reencode_headers(HeaderCache& cache, const std::vector<std::size_t>& changed) {
  // Fields below this count must still stand at their old positions, or the wrong bytes would be
  // copied for them.
  const std::size_t old_count = cache.offsets.size() - 1;
  std::string payload;
  payload.reserve(cache.payload.size() + 64 * (changed.size() + cache.fields.size() - old_count));
  std::vector<std::size_t> offsets;
  offsets.reserve(cache.fields.size() + 1);
  std::size_t copied = 0;  // fields of the old payload taken over so far
  // Copies the old bytes of the fields from copied up to end in one piece. With old offsets 0, 10,
  // 20, 30 and field 1 grown to 12 bytes, field 0 is copied, field 1 is encoded at 10 and field 2
  // is copied with a shift of 2, which gives the offsets 0, 10, 22, 32.
  auto take_over = [&](std::size_t end) {
    // If the new payload is shorter so far, this wraps around, and adding it to an old offset
    // wraps back to the right value.
    const std::size_t shift = payload.size() - cache.offsets[copied];
    for (std::size_t i = copied; i < end; ++i) offsets.push_back(cache.offsets[i] + shift);
    payload.append(cache.payload, cache.offsets[copied],
                   cache.offsets[end] - cache.offsets[copied]);
    copied = end;
  };
  for (const std::size_t position : changed) {
    take_over(position);
    offsets.push_back(payload.size());
    append_field(payload, cache.fields[position]);
    copied = position + 1;
  }
  take_over(old_count);
  for (std::size_t i = old_count; i < cache.fields.size(); ++i) {
    offsets.push_back(payload.size());
    append_field(payload, cache.fields[i]);
  }
  offsets.push_back(payload.size());
  cache.payload = std::move(payload);
  cache.offsets = std::move(offsets);
}

IworkResult<HeaderCache*> header_cache(IworkDocument& document, HeaderCaches& caches,
                                       std::uint64_t header) {
  if (auto it = caches.find(header); it != caches.end()) return &it->second;
  auto fields = iwork_lookup_object(document, header);
  if (!fields) return std::unexpected(fields.error());
  HeaderCache cache{std::move(*fields), {}, {}, {}};
  encode_headers(cache);
  for (std::size_t i = 0; i < cache.fields.size(); ++i) {
    if (cache.fields[i].number != 2) continue;
    const std::string* bytes = pb_bytes(cache.fields[i].value);
    if (bytes == nullptr) continue;
    const auto entry = iwa_parse_fields_lossless(*bytes);
    if (!entry) continue;
    // The first header of an index wins when several carry it. Fields skipped above stay in the
    // cache and are encoded with the rest, but have no position.
    cache.positions.try_emplace(first_varint(*entry, 1).value_or(kNoFields), i);
  }
  return &caches.emplace(header, std::move(cache)).first->second;
}

}  // namespace

IworkResult<void> apply_header_deltas(IworkDocument& document, Journal& journal,
                                      HeaderCaches& caches, std::uint64_t header,
                                      const std::map<std::uint64_t, std::int64_t>& deltas) {
  if (deltas.empty()) return {};
  auto cached = header_cache(document, caches, header);
  if (!cached) return std::unexpected(cached.error());
  HeaderCache& cache = **cached;
  PbFields& fields = cache.fields;
  const std::size_t old_count = fields.size();
  std::vector<std::size_t> changed;
  bool appended = true;  // every new header went behind the old last field
  for (const auto& [index, change] : deltas) {
    const auto position = cache.positions.find(index);
    if (position == cache.positions.end()) {
      // A header that does not exist has no count to lower.
      if (change < 1) continue;
      const PbFields entry{{1, PbVarint{index}},
                           {2, PbFixed32{0}},
                           {3, PbVarint{0}},
                           {4, PbVarint{static_cast<std::uint64_t>(change)}}};
      iwa_put_field(fields, 2, PbBytes{iwa_encode_fields(entry)});
      // The new header follows the last one; headers keep their positions
      // and only fields of other numbers can have moved.
      for (std::size_t i = fields.size(); i-- > 0;) {
        if (fields[i].number == 2) {
          cache.positions.emplace(index, i);
          // A field put before others moves them, so the old offsets stop matching and all fields
          // are encoded again below.
          appended = appended && i + 1 == fields.size();
          break;
        }
      }
      continue;
    }
    if (change == 0) continue;
    PbField& field = fields[position->second];
    // The result is used unchecked because positions only lists headers whose bytes parsed in
    // header_cache or were encoded by this function.
    auto entry = iwa_parse_fields_lossless(*pb_bytes(field.value));
    const std::uint64_t count = first_varint(*entry, 4).value_or(0);
    std::uint64_t updated = 0;
    if (change > 0) {
      updated = saturating_add(count, static_cast<std::uint64_t>(change));
    } else {
      // Negating the smallest 64-bit value directly would overflow, so 1 is added before and
      // after: -3 becomes -(-2) + 1 = 3.
      const std::uint64_t down = static_cast<std::uint64_t>(-(change + 1)) + 1;
      // A count of 5 lowered by 3 gives 2, a count of 2 lowered by 3 gives 0. The header stays in
      // the object even at 0.
      updated = count > down ? count - down : 0;
    }
    iwa_set_field(*entry, 4, PbVarint{updated});
    field.value = PbBytes{iwa_encode_fields(*entry)};
    changed.push_back(position->second);
  }
  if (appended && cache.offsets.size() == old_count + 1) {
    // The changes were made in order of header index, which need not be the order of the fields
    // that reencode_headers walks.
    std::sort(changed.begin(), changed.end());
    reencode_headers(cache, changed);
  } else {
    encode_headers(cache);
  }
  return journal.write_payload(header, cache.payload);
}

IworkResult<void> update_row_headers(IworkDocument& document, Journal& journal,
                                     HeaderCaches& caches,
                                     const std::vector<std::uint64_t>& buckets,
                                     const std::map<std::uint64_t, std::int64_t>& deltas) {
  if (deltas.empty() || buckets.empty()) return {};
  // A bucket that cannot be read holds no header.
  std::vector<const HeaderCache*> held;
  held.reserve(buckets.size());
  for (const std::uint64_t bucket : buckets) {
    const auto cache = header_cache(document, caches, bucket);
    held.push_back(cache ? *cache : nullptr);
  }
  std::map<std::uint64_t, std::map<std::uint64_t, std::int64_t>> by_bucket;
  for (const auto& [row, delta] : deltas) {
    if (delta == 0) continue;
    // A row without a header goes to the first bucket, where a positive change adds one. With
    // buckets 40 and 41, a row found only in 41 goes to 41 and a row found in neither goes to 40.
    // If the first bucket could not be read, applying the change reports that error.
    std::size_t target = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
      if (held[i] != nullptr && held[i]->positions.contains(row)) {
        target = i;
        break;
      }
    }
    by_bucket[buckets[target]][row] += delta;
  }
  // Each bucket is written once with all its rows, and the first failure ends the loop.
  for (auto& [bucket, bucket_deltas] : by_bucket) {
    if (auto applied = apply_header_deltas(document, journal, caches, bucket, bucket_deltas);
        !applied) {
      return applied;
    }
  }
  return {};
}

}  // namespace table_edit

using table_edit::HeaderCaches;
using table_edit::Journal;

IworkResult<void> iwork_update_row_headers(IworkDocument& document,
                                           const std::vector<std::uint64_t>& buckets,
                                           const std::map<std::uint64_t, std::int64_t>& deltas) {
  Journal journal(document);
  HeaderCaches caches;
  return update_row_headers(document, journal, caches, buckets, deltas);
}

IworkResult<void> iwork_apply_header_deltas(IworkDocument& document, std::uint64_t header,
                                            std::map<std::uint64_t, std::int64_t> deltas) {
  Journal journal(document);
  HeaderCaches caches;
  return apply_header_deltas(document, journal, caches, header, deltas);
}

}  // namespace quorvanta::pages_codec
