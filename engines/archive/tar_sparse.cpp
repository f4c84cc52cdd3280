/*
 * Reads where the data of a sparse file belongs and plays the file back with its holes as zeros.
 * The map comes either from an old GNU header and its extension blocks, or from PAX records that
 * add_pax_sparse_record collects in a PaxSparse and read_pax_sparse_map turns into segments.
 * check_sparse_map then compares it with the file size and the stored bytes. SparseReader adds
 * offsets and sizes unchecked and moves forward only, so it relies on a map that passes that
 * check.
 */
#include "engines/archive/tar_sparse.h"

#include <algorithm>
#include <array>

#include "engines/archive/archive_errors.h"
#include "engines/archive/saturating.h"
#include "engines/archive/tar_numbers.h"

namespace quorvanta::engines::archive {

namespace {

// The header offsets fit together: four entries of 24 bytes from 386 end at 482, where the
// extension flag sits, and the real size follows it.
constexpr std::size_t kHeaderEntries = 4;
constexpr std::size_t kHeaderMapOffset = 386;
constexpr std::size_t kHeaderExtendedFlag = 482;
constexpr std::size_t kHeaderRealSize = 483;
// 21 entries of 24 bytes fill an extension block up to its flag at 504.
constexpr std::size_t kExtensionEntries = 21;
constexpr std::size_t kExtensionFlag = 504;
constexpr std::size_t kEntryBytes = 24;
// The largest 64-bit number, 18446744073709551615, has 20 digits.
constexpr std::size_t kMaxDigits = 20;

std::unexpected<core::Error> damaged(std::string_view member, const std::filesystem::path& path) {
  return std::unexpected(archive_error(core::ErrorKind::DecodeFailed, path,
                                       "The sparse map of " + std::string(member) + " is damaged."));
}

// Each segment costs its 16 bytes of the working memory, of which the maps
// take at most a sixteenth.
core::Result<void> check_segment_count(std::size_t count, const ArchiveBudget& budget, std::string_view member,
                                       const std::filesystem::path& path) {
  // With a memory budget of 256 MiB the maps may take 16 MiB, which is 1048576 segments.
  if (sat_mul(count, 16) > budget.memory_budget_bytes / 16) {
    return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, path,
                                         "The sparse map of " + std::string(member) +
                                             " is larger than Quorvanta reads."));
  }
  return {};
}

// Empty text is refused too, so a blank line or two commas in a row make the map damaged.
core::Result<std::uint64_t> decimal(std::string_view text, std::string_view member,
                                    const std::filesystem::path& path) {
  auto value = parse_unsigned(text, 10);
  if (!value) return damaged(member, path);
  return *value;
}

// Old GNU entries: offset and size, 12 bytes each; an empty offset ends them.
core::Result<bool> add_gnu_entries(SparseMap& map, std::string_view entries, std::size_t count,
                                   const ArchiveBudget& budget, std::string_view member,
                                   const std::filesystem::path& path) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view entry = entries.substr(i * kEntryBytes, kEntryBytes);
    // A real offset of 0 is not mistaken for the end: in octal it starts with the character "0"
    // and in base-256 with 0x80.
    if (entry[0] == '\0') return false;
    auto offset = tar_numeric_field(entry.substr(0, 12), "sparse offset");
    auto size = tar_numeric_field(entry.substr(12, 12), "sparse size");
    if (!offset || !size) return damaged(member, path);
    map.segments.push_back({*offset, *size});
    // Checked after each entry, so a long chain of extension blocks is stopped one segment past
    // the limit at the latest.
    QV_TRY(check_segment_count(map.segments.size(), budget, member, path));
  }
  return true;
}

}  // namespace

core::Result<void> add_pax_sparse_record(PaxSparse& sparse, std::string_view key,
                                         std::string_view value, const ArchiveBudget& budget,
                                         std::string_view member, const std::filesystem::path& path) {
  // Set before the key is looked at, so a sparse key that is otherwise ignored still marks the
  // member as sparse.
  sparse.any = true;
  if (key == "GNU.sparse.name") {
    sparse.name = std::string(value);
  } else if (key == "GNU.sparse.realsize" || key == "GNU.sparse.size") {
    sparse.real_size = QV_TRY(decimal(value, member, path));
  } else if (key == "GNU.sparse.major") {
    sparse.major = QV_TRY(decimal(value, member, path));
  } else if (key == "GNU.sparse.offset" || key == "GNU.sparse.numbytes") {
    // Offsets and lengths share one list and are paired by position alone, so the order in which
    // the records arrive must be kept.
    sparse.numbers.push_back(QV_TRY(decimal(value, member, path)));
  } else if (key == "GNU.sparse.map") {
    std::string_view rest = value;
    // "0,512,4096,100" adds four numbers, two segments. One trailing comma is accepted, because
    // the rest is then empty and the loop ends.
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      sparse.numbers.push_back(QV_TRY(decimal(rest.substr(0, comma), member, path)));
      QV_TRY(check_segment_count(sparse.numbers.size() / 2, budget, member, path));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return check_segment_count(sparse.numbers.size() / 2, budget, member, path);
}

// Has to run straight after the header was returned and before its payload is read, since the
// extension blocks lie between the two.
core::Result<SparseMap> read_gnu_sparse_map(const TarHeaderBlock& header, TarBlockReader& blocks,
                                            const ArchiveBudget& budget, std::string_view member,
                                            const std::filesystem::path& path) {
  SparseMap map;
  auto real_size = tar_numeric_field(header.field(kHeaderRealSize, 12), "sparse real size");
  if (!real_size) return damaged(member, path);
  map.real_size = *real_size;
  QV_TRY(add_gnu_entries(map, header.field(kHeaderMapOffset, kHeaderEntries * kEntryBytes),
                         kHeaderEntries, budget, member, path));
  bool extended = header.bytes[kHeaderExtendedFlag] != '\0';
  // The flag of each block, not the number of entries it used, decides whether another block
  // follows.
  while (extended) {
    std::array<char, kTarBlockBytes> block{};
    if (auto read = blocks.read_extension_block(block); !read) {
      return std::unexpected(error_from_reader_io(path, read.error()));
    }
    const std::string_view bytes(block.data(), block.size());
    QV_TRY(add_gnu_entries(map, bytes.substr(0, kExtensionEntries * kEntryBytes), kExtensionEntries,
                           budget, member, path));
    extended = block[kExtensionFlag] != '\0';
  }
  return map;
}

core::Result<SparseMap> read_pax_sparse_map(const PaxSparse& sparse, core::ByteReader& payload,
                                            std::uint64_t stored, const ArchiveBudget& budget,
                                            std::string_view member, const std::filesystem::path& path,
                                            std::uint64_t& map_bytes) {
  SparseMap map;
  map_bytes = 0;
  if (!sparse.real_size) return damaged(member, path);
  map.real_size = *sparse.real_size;
  // A copy, because the records are const and the count line is removed from the list further
  // down.
  std::vector<std::uint64_t> numbers = sparse.numbers;
  if (sparse.major == 1) {
    // Decimal lines at the head of the data: the count, then each offset
    // and size, padded with zeros to a whole block.
    std::uint64_t wanted = 1;
    std::string line;
    std::array<char, 1> c{};
    const auto next = [&]() -> core::Result<std::size_t> {
      auto got = payload.read(c);
      if (!got) return std::unexpected(error_from_reader_io(path, got.error()));
      return *got;
    };
    while (numbers.size() < wanted) {
      const std::size_t got = QV_TRY(next());
      ++map_bytes;
      // The map is part of the stored data, so it may not run past the end of it, even if the
      // reader would still deliver bytes.
      if (got == 0 || map_bytes > stored) return damaged(member, path);
      if (c[0] != '\n') {
        // Bounds the line buffer when no newline comes.
        if (line.size() == kMaxDigits) return damaged(member, path);
        line.push_back(c[0]);
        continue;
      }
      numbers.push_back(QV_TRY(decimal(line, member, path)));
      line.clear();
      if (numbers.size() == 1) {
        // The count is checked before it is doubled, so a huge one is refused instead of wrapping
        // to a small target. The cap keeps the cast valid where size_t is narrower than 64 bits.
        QV_TRY(check_segment_count(static_cast<std::size_t>(std::min<std::uint64_t>(numbers[0], SIZE_MAX / 2)),
                                   budget, member, path));
        wanted = 1 + 2 * numbers[0];
      }
    }
    // Without the count the list holds plain offset and size pairs, as it does for the
    // record-based maps.
    numbers.erase(numbers.begin());
    // Reads the filler and counts it: the 17 bytes above become 512. The caller learns from
    // map_bytes how much of the stored data was map.
    for (; map_bytes % kTarBlockBytes != 0; ++map_bytes) {
      if (QV_TRY(next()) == 0) return damaged(member, path);
    }
  }
  // An odd number means an offset without its size.
  if (numbers.size() % 2 != 0) return damaged(member, path);
  for (std::size_t i = 0; i < numbers.size(); i += 2) map.segments.push_back({numbers[i], numbers[i + 1]});
  return map;
}

// Requires segments in ascending order that do not overlap and stay within the real size. `stored`
// must count segment data alone, so a map at the head of the payload has to be taken off first.
core::Result<void> check_sparse_map(const SparseMap& map, std::uint64_t stored, std::string_view member,
                                    const std::filesystem::path& path) {
  std::uint64_t end = 0;
  std::uint64_t total = 0;
  for (const SparseSegment& segment : map.segments) {
    // The size is compared first so that the subtraction cannot wrap. With a real size of 10000,
    // (9900, 200) fails as 9900 exceeds 9800, while an empty segment at 10000 passes.
    if (segment.offset < end || segment.size > map.real_size ||
        segment.offset > map.real_size - segment.size) {
      return damaged(member, path);
    }
    end = segment.offset + segment.size;
    // Cannot overflow: the segments accepted so far are disjoint and lie within the real size.
    total += segment.size;
  }
  if (total != stored) return damaged(member, path);
  return {};
}

// Each call returns bytes from one hole or one segment, so short reads are normal. For (0, 512)
// and (4096, 100) in a 5000-byte file, a large buffer gets 512 data bytes, 3584 zeros, 100 data
// bytes, 804 zeros and then 0, if the stored reader fills each request.
std::expected<std::size_t, core::IoError> SparseReader::read(std::span<char> out) {
  const std::vector<SparseSegment>& segments = map_.segments;
  // A loop rather than a single step, because empty segments are passed over as well.
  while (segment_ < segments.size() &&
         position_ >= segments[segment_].offset + segments[segment_].size) {
    ++segment_;
  }
  if (position_ >= map_.real_size || out.empty()) return 0;
  // After the last segment the hole reaches to the end of the file. This also means that the code
  // below the hole branch has a valid segment to index.
  const std::uint64_t hole_end =
      segment_ < segments.size() ? segments[segment_].offset : map_.real_size;
  if (position_ < hole_end) {
    const auto zeros = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), hole_end - position_));
    std::fill_n(out.data(), zeros, '\0');
    position_ += zeros;
    return zeros;
  }
  const SparseSegment& segment = segments[segment_];
  // Stops at the end of the segment, as the next stored byte belongs to a later offset.
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>(out.size(), segment.offset + segment.size - position_));
  const std::size_t got = QV_TRY(stored_.read(out.first(want)));
  if (got == 0) return 0;  // the stored data ended early: the copy reports the member truncated
  // Moves on by what was delivered, not by what was asked for, so a short read continues in the
  // same segment.
  position_ += got;
  return got;
}

}  // namespace quorvanta::engines::archive
