/*
 * Turns a TIFF-structured byte block into an ExifBlock and reads values out of it.
 * parse_exif_block checks the header, lets Parser walk the directory graph from IFD0, then fills
 * the block's lists. Numbers go through read16 and read32 in the byte order the header gave, and
 * entries stay raw until exif_entry_value or one of the offset readers decodes them. Returned
 * views point into the caller's bytes. The orientation and date readers parse anew at each call
 * and turn errors into a default or nothing.
 */
#include "core/imaging/exif_block.h"

#include <algorithm>
#include <set>

#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

Error exif_error(const std::filesystem::path& path, std::string_view detail) {
  return error_with_detail(ErrorKind::EncodeFailed, kExifProcessOperation, path, detail);
}

// No bounds check: callers first make sure that two bytes stand at `at`. The cast through unsigned
// char keeps a byte such as 0xFF from sign-extending where char is signed. Bytes 12 01 read as
// 0x0112 in little-endian order and 0x1201 in big-endian order.
std::uint16_t read16(std::string_view b, std::size_t at, bool le) {
  const auto b0 = static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]));
  const auto b1 = static_cast<std::uint16_t>(static_cast<unsigned char>(b[at + 1]));
  return le ? static_cast<std::uint16_t>(b0 | (b1 << 8)) : static_cast<std::uint16_t>((b0 << 8) | b1);
}

std::uint32_t read32(std::string_view b, std::size_t at, bool le) {
  const std::uint32_t first = read16(b, at, le);
  const std::uint32_t second = read16(b, at + 2, le);
  return le ? first | (second << 16) : (first << 16) | second;
}

struct Directory {
  std::vector<ExifEntry> entries;
  std::uint32_t next = 0;
};

class Parser {
 public:
  explicit Parser(ExifBlock& block) : block_(block) {}

  Result<Directory> read_directory(std::uint32_t o) const {
    const std::string_view b = block_.bytes;
    if (o <= 7 || o >= b.size()) return std::unexpected(fail("Invalid EXIF directory offset"));
    if (std::uint64_t{o} + 2 > b.size()) return std::unexpected(fail("Truncated EXIF integer"));
    const std::uint32_t count = read16(b, o, block_.little_endian);
    if (count > kExifMaxEntries) return std::unexpected(fail("EXIF directory exceeds 4096 entries"));
    // 2 bytes of count, 12 per entry and 4 for the next offset: with o = 8 and one entry the block
    // needs 26 bytes. The 64-bit sum keeps an offset near 4 GiB from wrapping past the check.
    if (std::uint64_t{o} + 6 + 12 * std::uint64_t{count} > b.size()) {
      return std::unexpected(fail("Truncated EXIF directory"));
    }
    Directory dir;
    dir.entries.reserve(count);
    std::set<std::uint16_t> tags;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = o + 2 + std::size_t{12} * i;
      ExifEntry entry;
      entry.tag = read16(b, at, block_.little_endian);
      entry.type = read16(b, at + 2, block_.little_endian);
      entry.count = read32(b, at + 4, block_.little_endian);
      std::copy_n(b.data() + at + 8, 4, reinterpret_cast<char*>(entry.value_field.data()));
      // Must be set before the exif_entry_value call below, which slices inline values at this
      // offset. That call's value is dropped; it is made for its failure, on an unknown type or a
      // value outside the block.
      entry.field_offset = static_cast<std::uint32_t>(at + 8);
      (void)QV_TRY(exif_entry_value(block_, entry));
      if (!tags.insert(entry.tag).second) return std::unexpected(fail("Duplicate EXIF tag"));
      dir.entries.push_back(entry);
    }
    dir.next = read32(b, o + 2 + std::size_t{12} * count, block_.little_endian);
    return dir;
  }

  // Goes depth first through sub-directories, then along the next chain; 0 ends a chain. The
  // offset is recorded before its directory is read, so a directory that leads back to itself
  // fails instead of recursing forever, and the directory limit also bounds the recursion depth.
  Result<void> validate(std::uint32_t o) {
    if (o == 0) return {};
    if (!visited_.insert(o).second) return std::unexpected(fail("EXIF offset cycle or shared directory"));
    if (visited_.size() > kExifMaxDirectories) return std::unexpected(fail("EXIF exceeds 32 directories"));
    const Directory dir = QV_TRY(read_directory(o));
    for (const ExifEntry& entry : dir.entries) {
      if (entry.tag == kTagSubIfds) {
        const auto offsets = QV_TRY(read_exif_offsets(block_, entry));
        for (const std::uint32_t sub : offsets) QV_TRY(validate(sub));
      } else if (entry.tag == kTagExifPointer || entry.tag == kTagGpsPointer ||
                 entry.tag == kTagInteropPointer) {
        const std::uint32_t pointer = QV_TRY(read_exif_pointer(block_, entry));
        QV_TRY(validate(pointer));
      }
    }
    return validate(dir.next);
  }

  const std::set<std::uint32_t>& visited() const { return visited_; }

  Error fail(std::string_view detail) const { return exif_error(block_.path, detail); }

 private:
  ExifBlock& block_;
  std::set<std::uint32_t> visited_;
};

// The result points into `entries` and is valid only while that vector is unchanged. Within one
// directory the match is the only one, since read_directory refuses repeated tags.
const ExifEntry* first_with_tag(const std::vector<ExifEntry>& entries, std::uint16_t tag) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const ExifEntry& e) { return e.tag == tag; });
  return it == entries.end() ? nullptr : &*it;
}

}  // namespace

std::size_t exif_type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

std::uint16_t exif_u16(const ExifBlock& block, std::string_view bytes, std::size_t at) {
  return read16(bytes, at, block.little_endian);
}

std::uint32_t exif_u32(const ExifBlock& block, std::string_view bytes, std::size_t at) {
  return read32(bytes, at, block.little_endian);
}

// Up to 4 bytes stand in the entry itself: two SHORTs (4 bytes) are read at field_offset, three (6
// bytes) at the offset the field holds. The inline case slices block.bytes and not value_field, so
// field_offset must belong to this block. Count times unit can exceed 32 bits, hence the 64-bit
// size. A count of 0 gives an empty view.
Result<std::string_view> exif_entry_value(const ExifBlock& block, const ExifEntry& entry) {
  const std::size_t unit = exif_type_size(entry.type);
  if (unit == 0) return std::unexpected(exif_error(block.path, "Unsupported EXIF value type"));
  const std::uint64_t size = std::uint64_t{entry.count} * unit;
  const std::uint64_t offset =
      size <= 4 ? entry.field_offset
                : read32(std::string_view(reinterpret_cast<const char*>(entry.value_field.data()), 4), 0,
                         block.little_endian);
  if (offset + size > block.bytes.size()) {
    return std::unexpected(exif_error(block.path, "EXIF value outside block"));
  }
  return block.bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

Result<std::optional<std::string_view>> find_ifd0_value(const ExifBlock& block, std::uint16_t tag) {
  const ExifEntry* entry = first_with_tag(block.ifd0, tag);
  if (entry == nullptr) return std::optional<std::string_view>{};
  const std::string_view value = QV_TRY(exif_entry_value(block, *entry));
  return std::optional<std::string_view>{value};
}

Result<std::uint32_t> read_exif_pointer(const ExifBlock& block, const ExifEntry& entry) {
  if ((entry.type != kExifTypeLong && entry.type != kExifTypeIfd) || entry.count != 1) {
    return std::unexpected(exif_error(block.path, "Malformed EXIF directory pointer"));
  }
  // A single 4-byte value is inline, so the field itself holds the offset. Its range is not
  // checked here; read_directory does that.
  return read32(std::string_view(reinterpret_cast<const char*>(entry.value_field.data()), 4), 0,
                block.little_endian);
}

Result<std::vector<std::uint32_t>> read_exif_offsets(const ExifBlock& block, const ExifEntry& entry) {
  // Only types of 2 or 4 bytes pass, which the strides in the loop below rely on.
  if (entry.type != kExifTypeShort && entry.type != kExifTypeLong && entry.type != kExifTypeIfd) {
    return std::unexpected(exif_error(block.path, "Invalid TIFF image offsets"));
  }
  // Checked before the reserve, so a huge count cannot drive the allocation.
  if (entry.count > kExifMaxOffsets) {
    return std::unexpected(exif_error(block.path, "Too many TIFF image segments"));
  }
  const std::string_view value = QV_TRY(exif_entry_value(block, entry));
  std::vector<std::uint32_t> out;
  out.reserve(entry.count);
  for (std::uint32_t i = 0; i < entry.count; ++i) {
    out.push_back(entry.type == kExifTypeShort ? read16(value, std::size_t{2} * i, block.little_endian)
                                               : read32(value, std::size_t{4} * i, block.little_endian));
  }
  return out;
}

Result<ExifBlock> parse_exif_block(std::string_view bytes, const std::filesystem::path& path) {
  ExifBlock block;
  block.bytes = bytes;
  block.path = path;
  if (bytes.size() < 2 || !(bytes.starts_with("II") || bytes.starts_with("MM"))) {
    return std::unexpected(exif_error(path, "Malformed EXIF byte order"));
  }
  block.little_endian = bytes[0] == 'I';
  if (bytes.size() < 4) return std::unexpected(exif_error(path, "Truncated EXIF integer"));
  if (read16(bytes, 2, block.little_endian) != 42) {
    return std::unexpected(exif_error(path, "Unsupported TIFF header"));
  }
  if (bytes.size() < 8) return std::unexpected(exif_error(path, "Truncated EXIF offset"));
  block.ifd0_offset = read32(bytes, 4, block.little_endian);

  Parser parser(block);
  // Runs first to prove the graph free of cycles and within the limits, so the reads below need
  // not track visits. It keeps offsets but no entries, which is why the directories are read
  // again.
  QV_TRY(parser.validate(block.ifd0_offset));
  // An IFD0 offset of 0 is accepted as a block without directories.
  if (block.ifd0_offset == 0) return block;

  Directory ifd0 = QV_TRY(parser.read_directory(block.ifd0_offset));
  block.ifd0 = std::move(ifd0.entries);
  block.ifd0_next = ifd0.next;
  if (const ExifEntry* entry = first_with_tag(block.ifd0, kTagExifPointer)) {
    // In a parsed block exif_offset is 0 only when the tag is absent, because read_directory
    // refuses a pointer of 0.
    block.exif_offset = QV_TRY(read_exif_pointer(block, *entry));
    Directory exif = QV_TRY(parser.read_directory(block.exif_offset));
    block.exif = std::move(exif.entries);
    block.exif_next = exif.next;
  }
  if (const ExifEntry* entry = first_with_tag(block.ifd0, kTagGpsPointer)) {
    block.gps_offset = QV_TRY(read_exif_pointer(block, *entry));
    Directory gps = QV_TRY(parser.read_directory(block.gps_offset));
    block.gps = std::move(gps.entries);
  }
  block.directories.assign(parser.visited().begin(), parser.visited().end());
  for (const std::uint32_t o : block.directories) {
    // Skips the directories that already have their own list. An unset offset of 0 matches nothing
    // here, as validate never records 0.
    if (o == block.ifd0_offset || o == block.exif_offset || o == block.gps_offset) continue;
    Directory dir = QV_TRY(parser.read_directory(o));
    block.other.insert(block.other.end(), dir.entries.begin(), dir.entries.end());
  }
  return block;
}

std::uint8_t exif_orientation(std::span<const std::uint8_t> tiff_block) {
  const std::string_view bytes(reinterpret_cast<const char*>(tiff_block.data()), tiff_block.size());
  const auto block = parse_exif_block(bytes, {});
  // A parse failure in any directory, even one unrelated to orientation, gives 1.
  if (!block) return 1;
  const ExifEntry* entry = first_with_tag(block->ifd0, 0x0112);
  // A count of at least 1 guarantees the two bytes read16 needs below.
  if (entry == nullptr || entry->type != kExifTypeShort || entry->count == 0) return 1;
  const auto value = exif_entry_value(*block, *entry);
  if (!value) return 1;
  const std::uint16_t orientation = read16(*value, 0, block->little_endian);
  return orientation >= 1 && orientation <= 8 ? static_cast<std::uint8_t>(orientation) : 1;
}

std::optional<std::string> exif_date_taken(std::span<const std::uint8_t> tiff_block) {
  const std::string_view bytes(reinterpret_cast<const char*>(tiff_block.data()), tiff_block.size());
  const auto block = parse_exif_block(bytes, {});
  if (!block) return std::nullopt;
  const ExifEntry* entry = first_with_tag(block->exif, 0x9003);
  if (entry == nullptr || entry->type != kExifTypeAscii || entry->count == 0) return std::nullopt;
  const auto value = exif_entry_value(*block, *entry);
  if (!value) return std::nullopt;
  // Without a terminator find returns npos and substr keeps the whole value. A 20-byte value with
  // its only NUL last yields 19 characters.
  const std::string_view text = value->substr(0, value->find('\0'));
  if (!is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace quorvanta::core
