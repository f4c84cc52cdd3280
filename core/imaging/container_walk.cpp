/*
 * Checks the structure of a TIFF or PNG by following the offsets and lengths stored in it, without
 * decoding pixels. The TIFF walk takes byte order and version from the header, then reads fields
 * through TiffReader and follows each directory's next offset until it is zero. Counts and sizes
 * from the file are added and multiplied with saturation before they meet the budgets, so a huge
 * value fails a check instead of wrapping to a small one. The first directory's ICC profile is
 * only located during the walk and read once the chain has ended. The PNG walk jumps from chunk to
 * chunk up to IEND.
 */
#include "core/imaging/container_walk.h"

#include <array>
#include <cstring>
#include <limits>
#include <new>

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// On overflow the result sticks at kMax, which callers treat as too large: sat_add(kMax - 1, 5)
// gives kMax, not 3.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
// The test for zero comes first because the overflow check divides by a.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }

Error tiff_invalid(const std::filesystem::path& path) {
  return error_new(ErrorKind::DecodeFailed, "inspect TIFF directories", path,
                   "invalid or truncated TIFF directory/value");
}

Error resource_error(const std::filesystem::path& path, std::string_view detail) {
  return error_new(ErrorKind::LimitsExceeded, "check image resources", path, std::string(detail));
}

// An Error carried by the source comes back as it is; any other I/O failure is
// the walk's own.
Error tiff_io(const IoError& io, const std::filesystem::path& path) {
  if (auto carried = error_in_io_error(io)) return std::move(*carried);
  return tiff_invalid(path);
}

// Bytes per element of a TIFF field type. Zero means an unknown type, for which no value size can
// be computed, so the walk rejects the file.
std::uint32_t tiff_type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
  }
}

// Reads integers in the file's byte order from the current source position, each read moving it
// forward. It keeps references only, so the source and the path must outlive it.
class TiffReader {
 public:
  TiffReader(BufferedSource& source, const std::filesystem::path& path, bool little)
      : source_(source), path_(path), little_(little) {}

  Result<void> seek(std::uint64_t offset) {
    if (auto done = source_.seek(SeekFrom::Start, static_cast<std::int64_t>(offset)); !done) {
      return std::unexpected(tiff_io(done.error(), path_));
    }
    return {};
  }
  // Size may be at most 8, the length of the buffer. Bytes are taken from most to least
  // significant: in a little-endian file the pair 2A 00 is visited as 00, 2A and gives 42.
  Result<std::uint64_t> read(std::size_t size) {
    std::array<std::uint8_t, 8> b{};
    if (auto done = source_.read_exact({b.data(), size}); !done) {
      return std::unexpected(tiff_io(done.error(), path_));
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t at = little_ ? size - 1 - i : i;
      value = (value << 8) | b[at];
    }
    return value;
  }
  Result<void> read_bytes(std::span<std::uint8_t> dest) {
    if (auto done = source_.read_exact(dest); !done) return std::unexpected(tiff_io(done.error(), path_));
    return {};
  }

 private:
  BufferedSource& source_;
  const std::filesystem::path& path_;
  bool little_;
};

// Leaves the source at its end, so callers must seek or rewind before they read. The png_operation
// text is used only when tiff is false.
Result<std::uint64_t> source_length(BufferedSource& source, const std::filesystem::path& path, bool tiff,
                                    std::string_view png_operation) {
  auto end = source.seek(SeekFrom::End, 0);
  if (!end) {
    if (tiff) return std::unexpected(tiff_io(end.error(), path));
    return std::unexpected(error_from_io(png_operation, path, end.error(), false));
  }
  return *end;
}

}  // namespace

Result<TiffWalk> inspect_tiff_directories(BufferedSource& source, JobContext& job,
                                          const std::filesystem::path& path) {
  const std::uint64_t length = QV_TRY(source_length(source, path, true, {}));
  const std::uint64_t entry_limit = job.engine_limits.max_output_entries;
  const std::uint64_t alloc = job.intake_limits.max_decode_alloc_bytes;
  if (auto rewound = source.rewind(); !rewound) return std::unexpected(tiff_io(rewound.error(), path));
  std::array<std::uint8_t, 4> head{};
  if (auto got = source.read_exact(head); !got) return std::unexpected(tiff_io(got.error(), path));
  bool little = false;
  if (head[0] == 'I' && head[1] == 'I') {
    little = true;
  } else if (!(head[0] == 'M' && head[1] == 'M')) {
    return std::unexpected(tiff_invalid(path));
  }
  TiffReader reader(source, path, little);
  // Worked out from the four bytes already read, so the reader carries on at byte 4, where the
  // fields after the version begin.
  const std::uint64_t version = little ? (head[2] | (head[3] << 8)) : ((head[2] << 8) | head[3]);
  bool big = false;
  std::uint64_t offset = 0;
  if (version == 42) {
    offset = QV_TRY(reader.read(4));
  } else if (version == 43) {
    big = true;
    // BigTIFF states its offset size, which must be 8, and a reserved zero before the first
    // directory offset.
    if (QV_TRY(reader.read(2)) != 8 || QV_TRY(reader.read(2)) != 0) return std::unexpected(tiff_invalid(path));
    offset = QV_TRY(reader.read(8));
  } else {
    return std::unexpected(tiff_invalid(path));
  }
  // An entry is tag, type, count and value field: 2 + 2 + 4 + 4 = 12 bytes in classic TIFF, 2 + 2
  // + 8 + 8 = 20 in BigTIFF.
  const std::size_t count_size = big ? 8 : 2;
  const std::uint64_t entry_size = big ? 20 : 12;
  const std::size_t next_size = big ? 8 : 4;
  const std::uint64_t inline_capacity = big ? 8 : 4;

  TiffWalk walk;
  std::vector<std::uint64_t> visited;
  std::uint64_t entry_total = 0;
  std::uint64_t icc_size = 0;
  std::uint64_t icc_offset = 0;
  std::array<std::uint8_t, 8> icc_inline{};
  bool icc_found = false;
  while (offset != 0) {
    QV_TRY(job_report_stage(job, JobStage::Decode));
    if (visited.size() >= entry_limit) {
      return std::unexpected(resource_error(path, "TIFF page count exceeds entry limit"));
    }
    // A directory offset seen before means the chain loops back on itself.
    for (std::uint64_t seen : visited) {
      if (seen == offset) return std::unexpected(tiff_invalid(path));
    }
    if (offset >= length) return std::unexpected(tiff_invalid(path));
    visited.push_back(offset);
    const bool first = visited.size() == 1;
    QV_TRY(reader.seek(offset));
    const std::uint64_t count = QV_TRY(reader.read(count_size));
    entry_total = sat_add(entry_total, count);
    // Entries are summed over all directories and charged at 64 bytes each: with alloc at 6400,
    // the 101st entry fails. This runs before any entry of the directory is read.
    if (entry_total > entry_limit || sat_mul(entry_total, 64) > alloc) {
      return std::unexpected(resource_error(path, "TIFF directory entries exceed metadata budget"));
    }
    // Ten classic entries at offset 8 end at 8 + 2 + 120 = 130, and the next offset fills bytes
    // 130 to 133, so the source must hold at least 134 bytes. An end of kMax means the sum
    // overflowed.
    const std::uint64_t end = sat_add(sat_add(offset, count_size), sat_mul(count, entry_size));
    if (end == kMax || sat_add(end, next_size) > length) return std::unexpected(tiff_invalid(path));
    std::uint64_t value_total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      QV_TRY(job_report_stage(job, JobStage::Decode));
      const auto tag = static_cast<std::uint16_t>(QV_TRY(reader.read(2)));
      const auto type = static_cast<std::uint16_t>(QV_TRY(reader.read(2)));
      const std::uint64_t n = QV_TRY(reader.read(big ? 8 : 4));
      std::array<std::uint8_t, 8> field{};
      QV_TRY(reader.read_bytes({field.data(), inline_capacity}));
      const std::uint32_t element = tiff_type_size(type);
      // This must come before the overflow test below, which divides by element.
      if (element == 0) return std::unexpected(tiff_invalid(path));
      if (n > kMax / element) return std::unexpected(tiff_invalid(path));
      const std::uint64_t size = n * element;
      // The field is decoded as an offset even when it holds the value itself; the result counts
      // only where size exceeds inline_capacity.
      std::uint64_t value_offset = 0;
      for (std::uint64_t k = 0; k < inline_capacity; ++k) {
        const std::uint64_t at = little ? inline_capacity - 1 - k : k;
        value_offset = (value_offset << 8) | field[at];
      }
      if (!big) value_offset &= 0xFFFFFFFFU;
      if (tag == 700 || tag == 34665) walk.metadata_found = true;
      // Both accepted types have one-byte elements, so size is the profile's length in bytes. If
      // the tag occurs twice in the first directory, the later entry wins.
      if (tag == 34675 && first) {
        if ((type != 7 && type != 1) || size > alloc / 8) {
          return std::unexpected(resource_error(path, "TIFF ICC profile exceeds metadata budget"));
        }
        icc_found = true;
        icc_size = size;
        icc_offset = size <= inline_capacity ? 0 : value_offset;
        icc_inline = field;
      }
      // The total starts anew for each directory and counts declared sizes, so oversized values
      // are refused before anything is allocated for them.
      value_total = sat_add(value_total, size);
      if (sat_mul(value_total, 64) > alloc) {
        return std::unexpected(resource_error(path, "TIFF tag values exceed allocation budget"));
      }
      // The first test keeps value_offset + size from wrapping in the second. A 10-byte value at
      // offset 95 of a 100-byte source ends at 105 and fails.
      if (size > inline_capacity && (value_offset > kMax - size || value_offset + size > length)) {
        return std::unexpected(tiff_invalid(path));
      }
    }
    QV_TRY(reader.seek(end));
    offset = QV_TRY(reader.read(next_size));
  }
  // Reading the profile moves the source, so it waits until no directory is left to read. Its
  // range was already checked against the length in the entry loop.
  if (icc_found) {
    QV_TRY(job_report_stage(job, JobStage::Decode));
    std::vector<std::uint8_t> icc;
    try {
      icc.resize(static_cast<std::size_t>(icc_size));
    } catch (const std::bad_alloc&) {
      return std::unexpected(resource_error(path, "allocate TIFF ICC profile"));
    }
    if (icc_size <= inline_capacity) {
      std::memcpy(icc.data(), icc_inline.data(), icc.size());
    } else {
      QV_TRY(reader.seek(icc_offset));
      QV_TRY(reader.read_bytes(icc));
    }
    walk.icc = std::move(icc);
  }
  if (auto rewound = source.rewind(); !rewound) return std::unexpected(tiff_io(rewound.error(), path));
  // A first offset of zero means there is no directory at all. Refusing it here also keeps the
  // subtraction below from wrapping.
  if (visited.empty()) return std::unexpected(tiff_invalid(path));
  walk.ignored_pages = visited.size() - 1;
  return walk;
}

Result<bool> inspect_png_metadata(BufferedSource& source, const std::filesystem::path& path) {
  constexpr std::string_view kOperation = "inspect PNG metadata";
  auto fail = [&](const IoError& io) { return error_from_io(kOperation, path, io, false); };
  const std::uint64_t length = QV_TRY(source_length(source, path, false, kOperation));
  bool found = false;
  // Chunks start after the 8-byte signature; a shorter source has none and yields false.
  if (length >= 9) {
    std::uint64_t offset = 8;
    while (offset < length) {
      if (auto moved = source.seek(SeekFrom::Start, static_cast<std::int64_t>(offset)); !moved) {
        return std::unexpected(fail(moved.error()));
      }
      std::array<std::uint8_t, 8> head{};
      if (auto got = source.read_exact(head); !got) return std::unexpected(fail(got.error()));
      // The first byte is widened before the shift because a value of 128 or more shifted by 24
      // does not fit a signed int.
      const std::uint64_t chunk = (std::uint64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
      // The 12 covers length, type and CRC, 4 bytes each. A chunk at offset 8 with 13 data bytes
      // ends at 33, where the next one starts.
      const std::uint64_t end = offset + chunk + 12;
      if (end > length) {
        return std::unexpected(error_new(ErrorKind::DecodeFailed, kOperation, path, "truncated PNG chunk"));
      }
      const std::string_view type(reinterpret_cast<const char*>(head.data() + 4), 4);
      if (type == "IEND") break;
      if (type == "eXIf") found = true;
      if (type == "iTXt" && chunk > 0) {
        std::array<std::uint8_t, 80> data{};
        // A PNG keyword has at most 79 bytes plus its terminator, so 80 bytes are enough to see it
        // whole. A shorter chunk is read only to its own end.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, 80));
        if (auto got = source.read_exact({data.data(), n}); !got) return std::unexpected(fail(got.error()));
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data.data(), 0, n));
        // The terminator must sit at index 17, so a longer keyword that merely starts with the
        // same text does not match.
        if (nul != nullptr && nul - data.data() == 17 && std::memcmp(data.data(), "XML:com.adobe.xmp", 17) == 0) {
          found = true;
        }
      }
      offset = end;
    }
  }
  if (auto rewound = source.rewind(); !rewound) return std::unexpected(fail(rewound.error()));
  return found;
}

}  // namespace quorvanta::core
