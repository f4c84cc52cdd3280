/*
 * Reads metadata fields out of a parsed EXIF block and builds an edited copy of it, either for a
 * block on its own or, in TIFF mode, for a whole file with its XMP, IPTC and Photoshop tags. The
 * rewrite starts from a copy of the source bytes and appends new values and directories, so
 * offsets of kept data stay valid. Sub-directories go out before the first directory, whose
 * entries hold their offsets, and the header is then pointed at it. Last, the result is parsed
 * again and replaced bytes that it no longer reaches are zeroed.
 */
#include "engines/image_metadata/stores/exif.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/error/utf8.h"
#include "engines/image_metadata/stores/iptc.h"
#include "engines/image_metadata/stores/xmp.h"

namespace quorvanta::engines::image_metadata {

namespace {

constexpr std::uint16_t kTagDescription = 270;
constexpr std::uint16_t kTagStripOffsets = 273;
constexpr std::uint16_t kTagStripByteCounts = 279;
constexpr std::uint16_t kTagArtist = 315;
constexpr std::uint16_t kTagTileOffsets = 324;
constexpr std::uint16_t kTagTileByteCounts = 325;
constexpr std::uint16_t kTagThumbnailOffset = 513;
constexpr std::uint16_t kTagThumbnailLength = 514;
constexpr std::uint16_t kTagXmp = 700;
constexpr std::uint16_t kTagCopyright = 33432;
constexpr std::uint16_t kTagIptc = 33723;
constexpr std::uint16_t kTagPhotoshop = 34377;
constexpr std::uint16_t kTagDateTimeOriginal = 36867;
constexpr std::uint16_t kTagOffsetTimeOriginal = 36881;
constexpr std::uint16_t kTagMakerNote = 37500;
constexpr std::uint16_t kTagXpFirst = 40091;
constexpr std::uint16_t kTagXpLast = 40094;
constexpr std::uint16_t kTagGpsTimeStamp = 7;
constexpr std::uint16_t kTagGpsDateStamp = 29;

// The group lists are constants at namespace scope because exif_copy_groups returns spans over
// them; a list local to the function would be gone by the time the caller walks it.
constexpr std::array<std::string_view, 1> kCameraGroup = {"camera"};
constexpr std::array<std::string_view, 1> kPlaceGroup = {"location"};
constexpr std::array<std::string_view, 1> kDateGroup = {"date_taken"};

// Entries that are no field's own but hold a group's data: what names the
// camera, the picture and the machine it came from (DocumentName, PageName,
// HostComputer, ImageUniqueID and the DNG camera tags), where a GeoTIFF's
// raster lies on the earth (its model transform, tie points, pixel scale and
// geo keys), the other capture times (CreateDate, its offset and the
// sub-second parts), and the maker note, whose proprietary layout can hold
// the camera, the place and the time.
std::span<const std::string_view> exif_copy_groups(std::uint16_t tag) {
  switch (tag) {
    // A maker note answers with the whole group list, so removing a single group is enough for the
    // rewrite to drop it.
    case kTagMakerNote: return kGroupFields;
    case 269: case 285: case 316: case 42016: case 50708: case 50709: case 50735: return kCameraGroup;
    case 33550: case 33922: case 34264: case 34735: case 34736: case 34737: return kPlaceGroup;
    case 36868: case 36882: case 37520: case 37521: case 37522: return kDateGroup;
    // The empty span means the tag repeats no group's data. A none_of test over it is true, which
    // is how ordinary entries survive a removal.
    default: return {};
  }
}

// GPS entries that hold the capture time rather than the place.
bool is_gps_time(std::uint16_t tag) { return tag == kTagGpsTimeStamp || tag == kTagGpsDateStamp; }

// The groups whose data an entry of the thumbnail's directory holds: camera
// and date tags as in the first directory, and their copies.
std::vector<std::string_view> thumbnail_groups(std::uint16_t tag) {
  std::vector<std::string_view> out(exif_copy_groups(tag).begin(), exif_copy_groups(tag).end());
  // The tag's own field is added only if it is one of the groups. An artist tag in the thumbnail's
  // directory therefore gives an empty list, and the rewrite leaves it alone.
  const std::string_view field = exif_field_of_tag(tag);
  if (std::ranges::find(kGroupFields, field) != kGroupFields.end()) out.push_back(field);
  return out;
}

struct TagField {
  std::uint16_t tag;
  std::string_view key;
};
// Several tags may share a field: 270 and 40092 are both "description", so an edit of that field
// drops both. The closing row with tag 0 and an empty key is filler that the lookup skips. The
// place has no row, because it is judged by the GPS directory as a whole.
constexpr std::array<TagField, 16> kTagFields = {{{270, "description"},
                                                  {271, "camera"},
                                                  {272, "camera"},
                                                  {315, "artist"},
                                                  {33432, "copyright"},
                                                  {36867, "date_taken"},
                                                  {40091, "title"},
                                                  {40092, "description"},
                                                  {40093, "artist"},
                                                  {40094, "keywords"},
                                                  {42032, "camera"},
                                                  {42033, "camera"},
                                                  {42035, "camera"},
                                                  {42036, "camera"},
                                                  {42037, "camera"},
                                                  {0, ""}}};

Error exif_error(const std::filesystem::path& path, std::string_view detail) {
  return core::error_with_detail(ErrorKind::EncodeFailed, kProcessImageToolOperation, path, detail);
}

// The four XP tags are consecutive, 40091 to 40094, so a range test covers the two in the middle
// that have no constant of their own.
bool is_xp_tag(std::uint16_t tag) { return tag >= kTagXpFirst && tag <= kTagXpLast; }

// With duplicate tags the first entry wins, and null means there is none. The pointer aims into
// the given vector, so it must not be used after that vector has been changed.
const ExifEntry* first_with_tag(const std::vector<ExifEntry>& entries, std::uint16_t tag) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const ExifEntry& e) { return e.tag == tag; });
  return it == entries.end() ? nullptr : &*it;
}

std::string_view without_trailing_nuls(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

// UTF-16LE code units over the even-length prefix, up to the first zero unit;
// an unpaired surrogate becomes U+FFFD.
std::string decode_xp_text(std::string_view value) {
  std::vector<char32_t> units;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const char32_t unit = static_cast<unsigned char>(value[i]) |
                          (char32_t{static_cast<unsigned char>(value[i + 1])} << 8);
    if (unit == 0) break;
    units.push_back(unit);
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half of a pair carries 10 bits. The units D83D DE00 give 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600, one character, and the extra step of the index skips the second half.
      out += core::utf8_encode(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += core::utf8_encode(0xFFFD);
    } else {
      out += core::utf8_encode(unit);
    }
  }
  return out;
}

// The text of a non-XP field value: the first NUL-separated string of an
// ASCII value, the raw bytes otherwise; invalid UTF-8 replaced.
std::string decode_ascii_text(const ExifEntry& entry, std::string_view value) {
  // Without a NUL, find returns npos and substr keeps the whole value, so an unterminated string
  // is still read in full.
  if (entry.type == core::kExifTypeAscii) value = value.substr(0, value.find('\0'));
  return core::utf8_lossy(without_trailing_nuls(value));
}

void put16(std::string& out, std::size_t at, std::uint16_t v, bool le) {
  out[at] = static_cast<char>(le ? v & 0xFF : v >> 8);
  out[at + 1] = static_cast<char>(le ? v >> 8 : v & 0xFF);
}

// The two halves swap places with the byte order, and put16 orders the bytes inside each.
// 0x11223344 becomes 44 33 22 11 in little-endian and 11 22 33 44 in big-endian. The four bytes
// must already exist in the string, since nothing here makes it grow.
void put32(std::string& out, std::size_t at, std::uint32_t v, bool le) {
  put16(out, at + (le ? 0 : 2), static_cast<std::uint16_t>(v & 0xFFFF), le);
  put16(out, at + (le ? 2 : 0), static_cast<std::uint16_t>(v >> 16), le);
}

std::array<std::uint8_t, 4> field_of_u32(std::uint32_t v, bool le) {
  std::string bytes(4, '\0');
  put32(bytes, 0, v, le);
  std::array<std::uint8_t, 4> field{};
  std::copy_n(bytes.begin(), 4, reinterpret_cast<char*>(field.data()));
  return field;
}

// A directory is a 2-byte entry count, 12 bytes for each entry and a 4-byte offset of the next
// directory, so three entries take 2 + 36 + 4 = 42 bytes. Both the writer and the wipe ranges rely
// on this size.
std::uint64_t directory_size(std::uint64_t entries) { return 2 + 12 * entries + 4; }

// The LONG entry `tag` that points at the directory at `offset`.
ExifEntry directory_pointer(std::uint16_t tag, std::uint32_t offset, bool little_endian) {
  ExifEntry pointer;
  pointer.tag = tag;
  pointer.type = core::kExifTypeLong;
  pointer.count = 1;
  pointer.value_field = field_of_u32(offset, little_endian);
  return pointer;
}

// A half-open span of file offsets: end is the first byte past it. The 64-bit fields let a 32-bit
// offset plus a 32-bit length be added without wrapping. Two equal ends mean an empty range, which
// the wipe passes over.
struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// The out-of-line bytes of an entry's value, or an empty range.
Range value_range(const ExifBlock& block, const ExifEntry& entry) {
  const std::uint64_t size = std::uint64_t{entry.count} * core::exif_type_size(entry.type);
  // Values of up to 4 bytes sit in the entry itself and have no bytes elsewhere. Three 2-byte
  // numbers make 6 bytes, so there the value field holds an offset, in the block's byte order, and
  // the range starts at it.
  if (size <= 4) return {};
  const std::uint64_t offset = core::exif_u32(
      block, std::string_view(reinterpret_cast<const char*>(entry.value_field.data()), 4), 0);
  return {offset, offset + size};
}

// The entries of the directory at `offset`, whichever list holds them.
std::vector<ExifEntry> directory_entries(const ExifBlock& block, std::uint32_t offset) {
  const std::uint32_t count = core::exif_u16(block, block.bytes, offset);
  std::vector<ExifEntry> entries;
  for (const std::vector<ExifEntry>* list : {&block.ifd0, &block.exif, &block.gps, &block.other}) {
    for (const ExifEntry& entry : *list) {
      // An entry belongs to the directory if its value field lies in that table. The field comes 8
      // bytes into an entry, after the 2-byte count, so a directory at offset 8 with two entries
      // has fields at 18 and 30, and the test accepts 18 up to but not including 42.
      if (entry.field_offset >= offset + 2 + 8 && entry.field_offset < offset + 2 + 8 + 12 * std::uint64_t{count}) {
        entries.push_back(entry);
      }
    }
  }
  return entries;
}

// Every byte a reader of `block` can still reach: the header, directory
// tables, values, and the data that strip, tile and thumbnail offsets name.
Result<std::vector<Range>> reachable_ranges(const ExifBlock& block) {
  std::vector<Range> out = {{0, 8}};  // the header, which a value may overlap
  const auto add_directory = [&](std::uint32_t offset, const std::vector<ExifEntry>& entries) -> Result<void> {
    out.push_back({offset, offset + directory_size(entries.size())});
    for (const ExifEntry& entry : entries) {
      const Range value = value_range(block, entry);
      if (value.end > value.begin) out.push_back(value);
    }
    // These tags work in pairs, one for where the data starts and one for how long it is. A
    // directory that has only half of a pair adds no data range.
    const std::array<std::pair<std::uint16_t, std::uint16_t>, 3> data_tags = {
        {{kTagStripOffsets, kTagStripByteCounts},
         {kTagTileOffsets, kTagTileByteCounts},
         {kTagThumbnailOffset, kTagThumbnailLength}}};
    for (const auto& [offsets_tag, counts_tag] : data_tags) {
      const ExifEntry* offsets = first_with_tag(entries, offsets_tag);
      const ExifEntry* counts = first_with_tag(entries, counts_tag);
      if (offsets == nullptr || counts == nullptr) continue;
      const auto starts = core::read_exif_offsets(block, *offsets);
      const auto lengths = core::read_exif_offsets(block, *counts);
      if (!starts || !lengths) continue;
      // Lists of different length are paired up only as far as the shorter one goes, so neither is
      // read past its end.
      for (std::size_t i = 0; i < std::min(starts->size(), lengths->size()); ++i) {
        out.push_back({(*starts)[i], std::uint64_t{(*starts)[i]} + (*lengths)[i]});
      }
    }
    return {};
  };
  // Reread each directory so that entries are grouped by the table they sit in.
  for (const std::uint32_t offset : block.directories) QV_TRY(add_directory(offset, directory_entries(block, offset)));
  return out;
}

// Zeroes in `out` every byte of `wipe` that no reachable range covers.
void wipe_unreachable(std::string& out, std::vector<Range> wipe, std::vector<Range> keep) {
  // The pass below needs the kept ranges in order of their start, since it moves forward only once
  // and zeroes the gap before each of them.
  std::sort(keep.begin(), keep.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  for (Range range : wipe) {
    range.end = std::min<std::uint64_t>(range.end, out.size());
    std::uint64_t at = range.begin;
    for (const Range& kept : keep) {
      if (at >= range.end) break;
      if (kept.end <= at || kept.begin >= range.end) continue;
      if (kept.begin > at) std::fill(out.begin() + static_cast<std::ptrdiff_t>(at),
                                     out.begin() + static_cast<std::ptrdiff_t>(kept.begin), '\0');
      // The position moves to the furthest kept end, so overlapping ranges do no harm. Wiping 100
      // to 200 while 120 to 140 and 130 to 150 are kept zeroes 100 to 120, moves on to 140 and
      // then 150, and finally zeroes 150 to 200.
      at = std::max(at, kept.end);
    }
    if (at < range.end) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(at),
                out.begin() + static_cast<std::ptrdiff_t>(range.end), '\0');
    }
  }
}

std::optional<std::string> set_value(const core::MetadataEdits& edits, std::string_view key) {
  const auto it = edits.set.find(std::string(key));
  // An empty value counts as nothing to write. The caller then appends no entry for the field, and
  // whether the old entry goes is left to the keep test.
  if (it == edits.set.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

Result<std::string> xp_bytes(std::string_view text, const std::filesystem::path& path) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    const char32_t c = length == 0 ? U'\uFFFD' : core::utf8_decode(text, i, length);
    // Each character must fit one 16-bit unit here, so one above U+FFFF fails the edit rather than
    // being split into a surrogate pair, although decode_xp_text does read such pairs.
    if (c > 0xFFFF) {
      return std::unexpected(core::error_with_detail(ErrorKind::InvalidOptions, kEditMetadataOperation,
                                                     path, "XP metadata requires UCS-2 characters"));
    }
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
    // An invalid byte was replaced by U+FFFD, and stepping over just that byte keeps the loop
    // moving and lets the next valid character be read.
    i += length == 0 ? 1 : length;
  }
  // The terminator is one zero unit of two bytes. The text "A" becomes 41 00 00 00, low byte first
  // whatever the block's own byte order, and at 4 bytes it fits inside the entry.
  out.append(2, '\0');
  return out;
}

bool contains_entry(const std::vector<ExifEntry>& list, const ExifEntry& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

}  // namespace

std::string_view exif_field_of_tag(std::uint16_t tag) {
  for (const TagField& row : kTagFields) {
    if (row.tag == tag && !row.key.empty()) return row.key;
  }
  return {};
}

// Visits the first directory, then the Exif directory, and hands each decoded value to
// keep_first_value in that order. Camera and location are reported as "Present" instead of by
// content. Tags that repeat a group's data are noted in group_copies, and entries that belong to
// no field are counted.
Result<MetadataFieldSet> read_exif_fields(const ExifBlock& block) {
  MetadataFieldSet out;
  std::string offset_text;
  // The time zone has its own entry and is read before the visits, because the date's text is
  // completed with it as soon as the date entry is met.
  if (const ExifEntry* entry = first_with_tag(block.exif, kTagOffsetTimeOriginal)) {
    const std::string_view value = QV_TRY(core::exif_entry_value(block, *entry));
    offset_text = core::utf8_lossy(without_trailing_nuls(value));
  }
  const auto visit = [&](const ExifEntry& entry) -> Result<void> {
    const std::string_view value = QV_TRY(core::exif_entry_value(block, entry));
    const std::string_view field = exif_field_of_tag(entry.tag);
    // The 16 MiB limit applies to the entries named here: those that feed a field, the XMP and
    // IPTC blocks and the maker note. Other entries pass at this point whatever their size.
    const bool large_kind = !field.empty() || entry.tag == kTagXmp || entry.tag == kTagIptc ||
                            entry.tag == kTagMakerNote;
    if (large_kind && value.size() > kExifValueLimit) {
      return std::unexpected(exif_error(block.path, "EXIF metadata exceeds 16 MiB"));
    }
    if (entry.tag == kTagMakerNote) {
      out.maker_notes = true;
      out.vendor_data = true;
    }
    for (const std::string_view group : exif_copy_groups(entry.tag)) out.group_copies.emplace(group);
    if (field.empty()) {
      // The two directory pointers, the time offset and the embedded XMP and IPTC blocks are left
      // out of the count of other entries. Everything else without a field counts, the maker note
      // included.
      switch (entry.tag) {
        case core::kTagExifPointer: case core::kTagGpsPointer: case kTagOffsetTimeOriginal:
        case kTagXmp: case kTagIptc: break;
        default: ++out.other_entries;
      }
      return {};
    }
    std::string text = is_xp_tag(entry.tag) ? decode_xp_text(value) : decode_ascii_text(entry, value);
    if (field == "camera") {
      text = "Present";
    } else if (field == "date_taken") {
      // The length test guards the fixed positions. "2024:05:01 10:20:30" with the offset "+02:00"
      // becomes "2024-05-01T10:20:30+02:00", while a text shorter than ten characters keeps its
      // own form and just gets the offset added.
      if (text.size() >= 10) {
        text[4] = '-';
        text[7] = '-';
        if (text.size() > 10) text[10] = 'T';
      }
      text += offset_text;
    }
    keep_first_value(out.values, std::string(field), text);
    return {};
  };
  for (const ExifEntry& entry : block.ifd0) QV_TRY(visit(entry));
  for (const ExifEntry& entry : block.exif) QV_TRY(visit(entry));
  // Entries outside the three main lists give no field values. They only flag a maker note and
  // raise the count of entries that no field owns.
  for (const ExifEntry& entry : block.other) {
    if (entry.tag == kTagMakerNote) out.maker_notes = true;
    if (exif_field_of_tag(entry.tag).empty()) ++out.other_entries;
  }
  // The thumbnail's directory may name the camera again.
  if (block.ifd0_next != 0) {
    for (const ExifEntry& entry : directory_entries(block, block.ifd0_next)) {
      for (const std::string_view group : thumbnail_groups(entry.tag)) out.group_copies.emplace(group);
    }
  }
  // One GPS entry of whatever kind is enough to report a location, even if it holds only the time.
  if (!block.gps.empty()) keep_first_value(out.values, "location", "Present");
  if (std::ranges::any_of(block.gps, [](const ExifEntry& e) { return is_gps_time(e.tag); })) {
    out.group_copies.emplace("date_taken");
  }
  return out;
}

// Classic TIFF offsets are 32 bits wide, so 0xFFFFFFFF is the last position that can be written.
// Failing here prevents the cast from wrapping to a wrong place in the file.
Result<std::uint32_t> checked_exif_offset(std::uint64_t offset, const std::filesystem::path& path) {
  if (offset > 0xFFFF'FFFFu) return std::unexpected(exif_error(path, "TIFF exceeds offset range"));
  return static_cast<std::uint32_t>(offset);
}

// Returns an entry that is not yet part of a directory; the caller must put it in the list it
// later writes. A value of up to 4 bytes is stored in the entry and leaves the output as it was,
// while a longer one is appended and the entry holds its offset.
Result<ExifEntry> append_exif_value(std::string& out, const ExifBlock& block, std::uint16_t tag,
                                    std::uint16_t type, std::string_view value) {
  if (value.size() > kExifValueLimit) {
    return std::unexpected(exif_error(block.path, "EXIF metadata exceeds 16 MiB"));
  }
  ExifEntry entry;
  entry.tag = tag;
  entry.type = type;
  // The count is in units of the type, not in bytes: 12 bytes of a 4-byte type give 3. The lower
  // bound of 1 prevents a division by zero for a type whose size is reported as 0.
  entry.count = static_cast<std::uint32_t>(value.size() / std::max<std::size_t>(1, core::exif_type_size(type)));
  if (value.size() <= 4) {
    std::copy(value.begin(), value.end(), reinterpret_cast<char*>(entry.value_field.data()));
    return entry;
  }
  // TIFF wants values to begin on an even offset, so the padding byte must come before the offset
  // is taken.
  if (out.size() % 2 != 0) out.push_back('\0');
  const std::uint32_t offset = QV_TRY(checked_exif_offset(out.size(), block.path));
  out.append(value);
  entry.value_field = field_of_u32(offset, block.little_endian);
  return entry;
}

Result<std::uint32_t> write_exif_directory(std::string& out, const ExifBlock& block,
                                           std::vector<ExifEntry> entries, std::uint32_t next) {
  if (entries.size() > core::kExifMaxEntries) {
    return std::unexpected(exif_error(block.path, "EXIF directory exceeds 4096 entries"));
  }
  if (out.size() % 2 != 0) out.push_back('\0');
  const std::uint32_t offset = QV_TRY(checked_exif_offset(out.size(), block.path));
  // TIFF requires entries in ascending tag order, while the callers append new ones at the end of
  // their lists. The stable sort leaves entries with the same tag in their given order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
  const bool le = block.little_endian;
  std::size_t at = out.size();
  out.resize(at + directory_size(entries.size()));
  put16(out, at, static_cast<std::uint16_t>(entries.size()), le);
  at += 2;
  for (const ExifEntry& entry : entries) {
    put16(out, at, entry.tag, le);
    put16(out, at + 2, entry.type, le);
    put32(out, at + 4, entry.count, le);
    std::copy_n(reinterpret_cast<const char*>(entry.value_field.data()), 4, out.begin() + static_cast<std::ptrdiff_t>(at + 8));
    at += 12;
  }
  put32(out, at, next, le);
  return offset;
}

Result<std::optional<std::string>> read_tiff_iptc_block(const ExifBlock& block) {
  const ExifEntry* entry = first_with_tag(block.ifd0, kTagIptc);
  if (entry == nullptr) return std::optional<std::string>{};
  const std::string_view value = QV_TRY(core::exif_entry_value(block, *entry));
  if (value.size() > kIptcBlockLimit) {
    return std::unexpected(exif_error(block.path, "IPTC block exceeds 16 MiB"));
  }
  std::string out(value);
  // An IPTC block starts with the byte 1C, but one stored as little-endian LONGs may have each
  // group of four bytes reversed. The start 1C 02 78 00 then reads 00 78 02 1C: the fourth byte is
  // the marker and the first is not, so every full group is turned round. Left-over bytes at the
  // end stay as they are.
  if (entry->type == core::kExifTypeLong && block.little_endian && out.size() >= 4 &&
      static_cast<unsigned char>(out[0]) != 0x1C && static_cast<unsigned char>(out[3]) == 0x1C) {
    for (std::size_t i = 0; i + 4 <= out.size(); i += 4) std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(i + 4));
  }
  return std::optional<std::string>{std::move(out)};
}

namespace {

// A strip or tile of a TIFF file that begins inside the header holds the
// header's IFD0 offset among its image bytes. Each such segment is copied, as
// the source has it, behind everything written so far and its offset entry
// in `ifd0` is replaced (as LONG offsets), so that the new IFD0 offset can be
// written without changing the image.
Result<void> move_segments_off_header(std::string& out, const ExifBlock& block, std::vector<ExifEntry>& ifd0) {
  constexpr std::uint64_t kOffsetFieldBegin = 4;
  constexpr std::uint64_t kHeaderEnd = 8;
  for (const auto& [offsets_tag, counts_tag] : {std::pair{kTagStripOffsets, kTagStripByteCounts},
                                                std::pair{kTagTileOffsets, kTagTileByteCounts}}) {
    const auto entry = std::ranges::find_if(ifd0, [&](const ExifEntry& e) { return e.tag == offsets_tag; });
    const ExifEntry* counts = first_with_tag(ifd0, counts_tag);
    if (entry == ifd0.end() || counts == nullptr) continue;
    // The numbers come from the source block and the copies below are taken from its bytes, so
    // what has already been appended to the output cannot affect them.
    std::vector<std::uint32_t> starts = QV_TRY(core::read_exif_offsets(block, *entry));
    const std::vector<std::uint32_t> lengths = QV_TRY(core::read_exif_offsets(block, *counts));
    // Segments that do not match up or leave the file fail the image check
    // later with its own text.
    if (starts.size() != lengths.size()) continue;
    bool moved = false;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::uint64_t begin = starts[i];
      const std::uint64_t end = begin + lengths[i];
      // Only segments that overlap bytes 4 to 7, the IFD0 offset, have to move. One at 0 with
      // length 100 does, whereas one at 2 with length 2 ends at 4 and stays, as does one that
      // starts at 8.
      if (begin >= kHeaderEnd || end <= kOffsetFieldBegin || end > block.bytes.size()) continue;
      if (out.size() % 2 != 0) out.push_back('\0');
      starts[i] = QV_TRY(checked_exif_offset(out.size(), block.path));
      out.append(block.bytes.substr(begin, lengths[i]));
      moved = true;
    }
    if (!moved) continue;
    // The whole offset list is written anew, moved or not, because the entry points at a single
    // array. It takes 4 bytes for each segment, as an offset near the end of a large file would
    // not fit a 16-bit list.
    std::string value(4 * starts.size(), '\0');
    for (std::size_t i = 0; i < starts.size(); ++i) put32(value, 4 * i, starts[i], block.little_endian);
    *entry = QV_TRY(append_exif_value(out, block, offsets_tag, core::kExifTypeLong, value));
  }
  return {};
}

}  // namespace

// Works in a fixed order: filter the old entries, append new values, write the GPS, Exif and
// thumbnail directories where they changed, write the first directory, patch the header and wipe
// what was replaced. `block` must describe the source bytes throughout, since its offsets are used
// up to the wipe. An error on the way returns no partial output.
Result<std::string> rewrite_exif_block(const ExifBlock& block, const core::MetadataEdits& edits,
                                       bool tiff_mode) {
  const auto& path = block.path;
  // Room for everything appended, so a large TIFF is copied once.
  std::size_t growth = 64 * 1024;
  // This is an estimate for the reserve alone. Should the output outgrow it, the string
  // reallocates and the result is the same.
  for (const auto& [key, value] : edits.set) growth += 8 * value.size();
  if (tiff_mode) {
    for (const ExifEntry& entry : block.ifd0) {
      if (entry.tag == kTagXmp || entry.tag == kTagIptc || entry.tag == kTagPhotoshop) {
        growth += 2 * static_cast<std::size_t>(value_range(block, entry).end - value_range(block, entry).begin);
      }
    }
  }
  std::string out;
  out.reserve(block.bytes.size() + growth);
  out.assign(block.bytes);
  const auto touched = [&](std::string_view key) { return edits_touch_field(edits, key); };
  const auto removed = [&](std::string_view key) { return edits_remove_field(edits, key); };
  // A field's own tags go as soon as the field is set or removed, since a new value is appended
  // later. Tags that merely repeat a group's data go only on removal: replacing the date drops
  // 36867 and its offset but leaves 36868, while removing the date drops all three.
  const auto keep = [&](const ExifEntry& entry) {
    const std::string_view field = exif_field_of_tag(entry.tag);
    if (!field.empty() && touched(field)) return false;
    if (entry.tag == kTagOffsetTimeOriginal && touched("date_taken")) return false;
    if (entry.tag == core::kTagGpsPointer && touched("location")) return false;
    return std::ranges::none_of(exif_copy_groups(entry.tag), removed);
  };
  std::vector<ExifEntry> ifd0;
  std::vector<ExifEntry> exif;
  std::vector<ExifEntry> gps;
  std::copy_if(block.ifd0.begin(), block.ifd0.end(), std::back_inserter(ifd0), keep);
  std::copy_if(block.exif.begin(), block.exif.end(), std::back_inserter(exif), keep);
  std::copy_if(block.gps.begin(), block.gps.end(), std::back_inserter(gps),
               [&](const ExifEntry& entry) { return !is_gps_time(entry.tag) || !removed("date_taken"); });
  const auto value_of = [&](std::string_view key) -> Result<std::optional<std::string>> {
    const auto value = set_value(edits, key);
    if (!value) return std::optional<std::string>{};
    std::string normalized = QV_TRY(normalize_metadata_value(key, *value, path));
    return std::optional<std::string>{std::move(normalized)};
  };

  // XP values only replace XP tags the block already has.
  for (auto [old_list, new_list] : {std::pair{&block.ifd0, &ifd0}, std::pair{&block.exif, &exif}}) {
    // The loop walks the old list because the filter has already taken the touched XP tags out of
    // the new one. Each tag is written back to the directory it came from.
    for (const ExifEntry& entry : *old_list) {
      if (!is_xp_tag(entry.tag)) continue;
      const auto value = QV_TRY(value_of(exif_field_of_tag(entry.tag)));
      if (!value) continue;
      const std::string bytes = QV_TRY(xp_bytes(*value, path));
      new_list->push_back(QV_TRY(append_exif_value(out, block, entry.tag, core::kExifTypeByte, bytes)));
    }
  }
  for (const auto& [key, tag] : {std::pair{std::string_view("description"), kTagDescription},
                                 std::pair{std::string_view("artist"), kTagArtist},
                                 std::pair{std::string_view("copyright"), kTagCopyright}}) {
    const auto value = QV_TRY(value_of(key));
    if (!value) continue;
    // The extra byte is the closing NUL, which belongs to an ASCII value and its count. "Ann" is
    // stored as 4 bytes and so stays inside the entry.
    ifd0.push_back(QV_TRY(append_exif_value(out, block, tag, core::kExifTypeAscii,
                                            std::string_view(value->c_str(), value->size() + 1))));
  }
  if (const auto date = QV_TRY(value_of("date_taken"))) {
    const std::string canonical = QV_TRY(parse_date_taken(*date, path));
    // The first 19 characters are the date and time. "2024-05-01T10:20:30" becomes "2024:05:01
    // 10:20:30", the EXIF form, which takes 20 bytes with its NUL.
    std::string stamp = canonical.substr(0, 19);
    stamp[4] = ':';
    stamp[7] = ':';
    stamp[10] = ' ';
    exif.push_back(QV_TRY(append_exif_value(out, block, kTagDateTimeOriginal, core::kExifTypeAscii,
                                            std::string_view(stamp.c_str(), stamp.size() + 1))));
    // What follows the 19 characters is the time zone, such as "+02:00", and it gets its own
    // entry. For a date without one nothing is added, and as the filter has already dropped the
    // old offset, the new time is not paired with a stale zone.
    if (canonical.size() > 19) {
      const std::string offset = canonical.substr(19);
      exif.push_back(QV_TRY(append_exif_value(out, block, kTagOffsetTimeOriginal, core::kExifTypeAscii,
                                              std::string_view(offset.c_str(), offset.size() + 1))));
    }
  }
  if (tiff_mode) {
    const auto drop_tag = [&](std::uint16_t tag) {
      std::erase_if(ifd0, [&](const ExifEntry& e) { return e.tag == tag; });
    };
    const auto old_xmp = QV_TRY(core::find_ifd0_value(block, kTagXmp));
    // A file without a packet passes an empty text, and the result is stored either way, so a
    // rewritten TIFF carries an XMP tag even if the source had none. IPTC and Photoshop data below
    // are only rewritten where they exist.
    const std::string packet = QV_TRY(rewrite_xmp_packet(old_xmp.value_or(std::string_view{}), edits, path));
    drop_tag(kTagXmp);
    ifd0.push_back(QV_TRY(append_exif_value(out, block, kTagXmp, core::kExifTypeByte, packet)));

    if (const auto iptc = QV_TRY(read_tiff_iptc_block(block))) {
      std::string rewritten = QV_TRY(rewrite_iptc_block(*iptc, edits, path));
      // The old entry is looked up in the source block, not in the new list, so the pointer stays
      // valid when the tag is dropped on the next line.
      const ExifEntry* old_entry = first_with_tag(block.ifd0, kTagIptc);
      drop_tag(kTagIptc);
      if (!rewritten.empty()) {
        if (old_entry == nullptr) return std::unexpected(exif_error(path, "Missing TIFF IPTC entry"));
        std::uint16_t type = old_entry->type;
        if (type == core::kExifTypeLong) {
          // A LONG value must be a whole number of 4-byte units, so 10 bytes are padded with zeros
          // to 12 and the count becomes 3. Without this the division in append_exif_value would
          // cut off the tail.
          rewritten.resize((rewritten.size() + 3) / 4 * 4, '\0');
          const std::string_view old_value = QV_TRY(core::exif_entry_value(block, *old_entry));
          if (block.little_endian && old_value.size() >= 4 &&
              static_cast<unsigned char>(old_value[0]) != 0x1C &&
              static_cast<unsigned char>(old_value[3]) == 0x1C) {
            // The block was turned into reading order before the edit. If the stored original had
            // its groups reversed, they are reversed again here so that the type and byte order
            // still match what readers of this file met before.
            for (std::size_t i = 0; i < rewritten.size(); i += 4) {
              std::reverse(rewritten.begin() + static_cast<std::ptrdiff_t>(i),
                           rewritten.begin() + static_cast<std::ptrdiff_t>(i + 4));
            }
          }
        } else if (type != core::kExifTypeByte && type != core::kExifTypeUndefined) {
          // Types other than LONG, BYTE and UNDEFINED are replaced by a one-byte type, which makes
          // the count equal to the length in bytes.
          type = core::kExifTypeUndefined;
        }
        ifd0.push_back(QV_TRY(append_exif_value(out, block, kTagIptc, type, rewritten)));
      }
    }
    if (const auto resources = QV_TRY(core::find_ifd0_value(block, kTagPhotoshop))) {
      const IptcBlock rewritten = QV_TRY(parse_photoshop_resources(*resources, &edits, path));
      drop_tag(kTagPhotoshop);
      if (!rewritten.bytes.empty()) {
        ifd0.push_back(QV_TRY(append_exif_value(out, block, kTagPhotoshop, core::kExifTypeUndefined,
                                                rewritten.bytes)));
      }
    }
  }

  // The place stays while the time goes: a GPS directory of its own.
  const bool gps_rewritten = block.gps_offset != 0 && !touched("location") && gps != block.gps;
  // The old pointer is dropped first, so that the directory is not listed twice. If the GPS data
  // held nothing but the time, the list is now empty and no new pointer is added.
  if (gps_rewritten) {
    std::erase_if(ifd0, [](const ExifEntry& e) { return e.tag == core::kTagGpsPointer; });
    if (!gps.empty()) {
      const std::uint32_t offset = QV_TRY(write_exif_directory(out, block, gps, 0));
      ifd0.push_back(directory_pointer(core::kTagGpsPointer, offset, block.little_endian));
    }
  }
  // If no Exif entry changed, the old directory and its pointer stay where they are. Otherwise a
  // new one is appended and takes over the link to the next directory, unless no entries are left.
  const bool exif_kept = exif == block.exif;
  if (!exif_kept) {
    std::erase_if(ifd0, [](const ExifEntry& e) { return e.tag == core::kTagExifPointer; });
    if (!exif.empty()) {
      const std::uint32_t offset = QV_TRY(write_exif_directory(out, block, exif, block.exif_next));
      ifd0.push_back(directory_pointer(core::kTagExifPointer, offset, block.little_endian));
    }
  }
  // The thumbnail's directory loses what the first one loses of the groups.
  std::uint32_t ifd1_offset = block.ifd0_next;
  std::vector<ExifEntry> old_ifd1;
  bool ifd1_rewritten = false;
  // In TIFF mode the next directory is not treated as a thumbnail, and its offset is handed on
  // unchanged.
  if (!tiff_mode && block.ifd0_next != 0) {
    old_ifd1 = directory_entries(block, block.ifd0_next);
    std::vector<ExifEntry> ifd1;
    std::copy_if(old_ifd1.begin(), old_ifd1.end(), std::back_inserter(ifd1),
                 [&](const ExifEntry& entry) { return std::ranges::none_of(thumbnail_groups(entry.tag), removed); });
    if (ifd1.size() != old_ifd1.size()) {
      // The link to the following directory stands right after the last entry. With three entries
      // that is 2 + 36 = 38 bytes past the start of the table.
      const std::uint64_t link = block.ifd0_next + 2 + 12 * std::uint64_t{old_ifd1.size()};
      const std::uint32_t next = core::exif_u32(block, block.bytes, static_cast<std::size_t>(link));
      ifd1_offset = QV_TRY(write_exif_directory(out, block, ifd1, next));
      ifd1_rewritten = true;
    }
  }
  if (tiff_mode) QV_TRY(move_segments_off_header(out, block, ifd0));
  // This has to come after the other directories and the moved segments, because the entries
  // written here hold their new offsets. The old table is left in place until the wipe.
  const std::uint32_t ifd0_offset = QV_TRY(write_exif_directory(out, block, ifd0, ifd1_offset));
  put32(out, 4, ifd0_offset, block.little_endian);
  if (!tiff_mode && out.size() > kExifBlockLimit) {
    return std::unexpected(exif_error(path, "EXIF block exceeds 16 MiB"));
  }

  // Superseded directories and values: zero every byte of them that nothing
  // the new IFD0 reaches still uses, so removed data cannot be read back.
  std::vector<Range> wipe;
  // The ranges use source offsets. They still name the same bytes in the output, which began as a
  // copy of the source and has only grown at its end since.
  if (block.ifd0_offset != 0) {
    wipe.push_back({block.ifd0_offset, block.ifd0_offset + directory_size(block.ifd0.size())});
  }
  if (!exif_kept && block.exif_offset != 0) {
    wipe.push_back({block.exif_offset, block.exif_offset + directory_size(block.exif.size())});
  }
  // An entry carried over unchanged still uses its old value bytes, so only the values of entries
  // missing from the new list are offered for wiping.
  for (const ExifEntry& entry : block.ifd0) {
    if (!contains_entry(ifd0, entry)) wipe.push_back(value_range(block, entry));
  }
  for (const ExifEntry& entry : block.exif) {
    if (!contains_entry(exif, entry)) wipe.push_back(value_range(block, entry));
  }
  if (ifd1_rewritten) {
    wipe.push_back({block.ifd0_next, block.ifd0_next + directory_size(old_ifd1.size())});
    // Values of entries that were kept are listed too. That does no harm, as the new directory
    // still points at them and the reachable ranges shield them.
    for (const ExifEntry& entry : old_ifd1) wipe.push_back(value_range(block, entry));
  }
  if ((touched("location") || gps_rewritten) && block.gps_offset != 0) {
    wipe.push_back({block.gps_offset, block.gps_offset + directory_size(block.gps.size())});
    for (const ExifEntry& entry : block.gps) wipe.push_back(value_range(block, entry));
  }
  // What is still in use is found by parsing the new file from its header, not by trusting the
  // lists above, so bytes shared by a dropped and a kept entry survive. The parsed block borrows
  // `out`, so the ranges must be collected before the wipe; that overwrites bytes in place and
  // leaves the length alone.
  const ExifBlock rewritten = QV_TRY(core::parse_exif_block(out, path));
  std::vector<Range> keep_ranges = QV_TRY(reachable_ranges(rewritten));
  wipe_unreachable(out, std::move(wipe), std::move(keep_ranges));
  return out;
}

// Lists the image data of the first directory, strips before tiles, each in stored order. It is
// stricter than reachable_ranges: missing byte counts, lists of unequal length and a segment that
// runs past the end of the file are errors, while one that ends exactly at the end is accepted.
Result<std::vector<ImageSegment>> collect_tiff_image_segments(const ExifBlock& block) {
  std::vector<ImageSegment> out;
  for (const auto& [offsets_tag, counts_tag] : {std::pair{kTagStripOffsets, kTagStripByteCounts},
                                                std::pair{kTagTileOffsets, kTagTileByteCounts}}) {
    const ExifEntry* offsets = first_with_tag(block.ifd0, offsets_tag);
    if (offsets == nullptr) continue;
    const auto starts = QV_TRY(core::read_exif_offsets(block, *offsets));
    const ExifEntry* counts = first_with_tag(block.ifd0, counts_tag);
    if (counts == nullptr) return std::unexpected(exif_error(block.path, "Missing TIFF image byte counts"));
    const auto lengths = QV_TRY(core::read_exif_offsets(block, *counts));
    if (starts.size() != lengths.size()) {
      return std::unexpected(exif_error(block.path, "TIFF image segment count mismatch"));
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const ImageSegment segment{starts[i], lengths[i]};
      if (segment.start + segment.length > block.bytes.size()) {
        return std::unexpected(exif_error(block.path, "TIFF image outside file"));
      }
      out.push_back(segment);
    }
  }
  // A TIFF that names no image data is refused as well, so a caller does not get an empty list
  // that would compare equal to another empty one.
  if (out.empty()) return std::unexpected(exif_error(block.path, "TIFF has no strips or tiles"));
  return out;
}

}  // namespace quorvanta::engines::image_metadata
