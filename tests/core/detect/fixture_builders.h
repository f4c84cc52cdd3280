// Byte-exact builders of the container files that detection tests, the
// detection fuzzer's seeds and the detection benchmark use: ZIP archives,
// compound files, ISO-BMFF and tar headers. Header-only; plain functions.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::testing {

// Stores the low 16 bits, least significant byte first, whatever the host's byte order: 0x0304
// becomes 04 03. Higher bits are dropped silently, so 65536 is written as 0.
inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Overwrites four bytes already written, so later offsets stay valid. This needs at + 4 within the
// string: nearer the end the string grows, and `at` beyond the end throws std::out_of_range.
inline void patch32(std::string& out, std::size_t at, std::uint32_t v) {
  std::string bytes;
  put32(bytes, v);
  out.replace(at, 4, bytes);
}
inline void patch16(std::string& out, std::size_t at, std::uint32_t v) {
  std::string bytes;
  put16(bytes, v);
  out.replace(at, 2, bytes);
}

// DEFLATE with zlib's window-bits convention: negative for a raw stream,
// MAX_WBITS + 16 for a gzip member.
inline std::string deflate_bytes(const std::string& data, int window_bits) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // There is no loop to drain output, so one Z_FINISH call must fit everything. deflateBound needs
  // the initialised stream because the bound depends on its settings.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string raw_deflate(const std::string& data) { return deflate_bytes(data, -MAX_WBITS); }

inline std::string gzip_bytes(const std::string& data) { return deflate_bytes(data, MAX_WBITS + 16); }

struct ZipMember {
  std::string name;
  std::string data;
  bool deflate = false;
  std::string central_extra;  // extra field of the central directory entry
};

// What a hostile archive's headers say about a member: the uncompressed size
// both headers declare, and the general-purpose flags (bit 0: encrypted).
struct ZipLie {
  std::optional<std::uint32_t> declared_size;
  std::uint16_t flags = 0;
};

// A well-formed single-disk ZIP archive.
// `lies[i]`, where present, changes the headers of member i; `packed[i]`,
// where present, is member i's stored bytes instead of its encoded data.
inline std::string build_zip(const std::vector<ZipMember>& members, const std::string& comment = "",
                             const std::vector<ZipLie>& lies = {},
                             const std::vector<std::optional<std::string>>& packed = {}) {
  std::string out, directory;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    // Both lists may be shorter than `members`; members past their end get truthful headers and
    // their own encoded data.
    const ZipLie lie = i < lies.size() ? lies[i] : ZipLie{};
    const std::optional<std::string> given = i < packed.size() ? packed[i] : std::nullopt;
    // Given bytes leave `method`, the checksum and the default declared size as m.deflate and
    // m.data set them. To decode, they must be a raw DEFLATE stream of m.data when deflate is set.
    const std::string stored = given ? *given : m.deflate ? raw_deflate(m.data) : m.data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    // Read before the local header is appended, since the central entry must point at its
    // signature. A stored first member with an 18-byte name and 1 byte of data puts the next
    // offset at 30 + 18 + 1 = 49.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint16_t method = m.deflate ? 8 : 0;
    const auto declared = lie.declared_size.value_or(static_cast<std::uint32_t>(m.data.size()));
    out += "PK\x03\x04";
    put16(out, 20);
    put16(out, lie.flags);
    put16(out, method);
    put32(out, 0);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(stored.size()));
    put32(out, declared);
    put16(out, static_cast<std::uint32_t>(m.name.size()));
    put16(out, 0);
    out += m.name + stored;

    directory += "PK\x01\x02";
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, lie.flags);
    put16(directory, method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(stored.size()));
    put32(directory, declared);
    put16(directory, static_cast<std::uint32_t>(m.name.size()));
    put16(directory, static_cast<std::uint32_t>(m.central_extra.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += m.name + m.central_extra;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  out += "PK\x05\x06";
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, static_cast<std::uint32_t>(comment.size()));
  return out + comment;
}

// Where the end record of a ZIP built with an empty comment starts.
inline std::size_t zip_end_record(const std::string& zip) { return zip.size() - 22; }

inline std::vector<ZipMember> office_members(const std::string& main_part) {
  return {{"[Content_Types].xml", "<Types/>", true, ""}, {"_rels/.rels", "<Relationships/>", true, ""},
          {main_part, "<x/>", true, ""}};
}

// mimetype comes first and uncompressed, so its text sits readable at byte 38: a 30-byte local
// header plus the 8-byte name.
inline std::vector<ZipMember> open_document_members(const std::string& mime) {
  return {{"mimetype", mime, false, ""}, {"content.xml", "<office:document-content/>", true, ""},
          {"META-INF/manifest.xml", "<manifest/>", true, ""}};
}

inline std::vector<ZipMember> epub_members() {
  return {{"mimetype", "application/epub+zip", false, ""},
          {"META-INF/container.xml", "<container/>", true, ""},
          {"OEBPS/content.opf", "<package/>", true, ""}};
}

struct CompoundOptions {
  // Stream i becomes directory entry i + 1. Names hold at most 31 characters, as the 64-byte name
  // field also keeps a two-byte terminator.
  std::vector<std::string> streams = {"WordDocument"};
  bool directory_loops = false;        // the directory chain points back at itself
  bool tree_loops = false;             // a sibling link points back up the tree
  std::size_t extra_directory_sectors = 0;  // a long directory chain of empty entries
  std::size_t pad_to = 0;              // file size, padded with zeros
  bool version4 = false;               // 4096-byte sectors instead of 512
};

// A version 3 (or 4) compound file: sector 0.. FAT sectors, then the
// directory chain.
inline std::string build_compound_file(const CompoundOptions& options = {}) {
  const std::size_t sector = options.version4 ? 4096 : 512;
  const std::size_t per_fat = sector / 4;
  const std::size_t per_directory = sector / 128;
  const std::size_t entries = 1 + options.streams.size();
  const std::size_t directory_sectors =
      (entries + per_directory - 1) / per_directory + options.extra_directory_sectors;
  // The FAT maps its own sectors as well as the directory's. One stream in version 3 gives 1
  // directory sector and (1 + 1 + 127) / 128 + 1 = 2 FAT sectors. The header lists at most 109 FAT
  // sectors, which bounds extra_directory_sectors.
  const std::size_t fat_sectors = (directory_sectors + 1 + per_fat - 1) / per_fat + 1;
  const std::size_t total = fat_sectors + directory_sectors;

  std::string header;
  header += "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  header += std::string(16, '\0');
  put16(header, 0x3E);
  put16(header, options.version4 ? 4 : 3);
  put16(header, 0xFFFE);
  put16(header, options.version4 ? 12 : 9);
  put16(header, 6);
  header += std::string(6, '\0');
  put32(header, 0);
  put32(header, static_cast<std::uint32_t>(fat_sectors));
  put32(header, static_cast<std::uint32_t>(fat_sectors));  // first directory sector
  put32(header, 0);
  put32(header, 4096);
  // End-of-chain marks: the file has neither a mini FAT nor FAT sectors beyond those the header
  // lists.
  put32(header, 0xFFFFFFFE);
  put32(header, 0);
  put32(header, 0xFFFFFFFE);
  put32(header, 0);
  for (std::size_t i = 0; i < 109; ++i) {
    put32(header, i < fat_sectors ? static_cast<std::uint32_t>(i) : 0xFFFFFFFF);
  }

  // 512 bytes are written so far; version 4 pads them to a full sector, so that sector n starts at
  // (n + 1) * sector in both versions.
  header.resize(sector, '\0');
  std::vector<std::uint32_t> fat(fat_sectors * per_fat, 0xFFFFFFFF);
  for (std::size_t i = 0; i < fat_sectors; ++i) fat[i] = 0xFFFFFFFD;
  for (std::size_t i = 0; i < directory_sectors; ++i) {
    const std::size_t at = fat_sectors + i;
    // Links each directory sector to the next: with 2 FAT and 3 directory sectors, fat[2] = 3,
    // fat[3] = 4 and fat[4] ends the chain.
    fat[at] = i + 1 < directory_sectors ? static_cast<std::uint32_t>(at + 1) : 0xFFFFFFFE;
  }
  // Must follow the loop, which wrote the end mark here. A single directory sector then links to
  // itself.
  if (options.directory_loops) fat[total - 1] = static_cast<std::uint32_t>(fat_sectors);
  std::string body;
  for (std::uint32_t v : fat) put32(body, v);

  // Returns exactly 128 bytes, the size per_directory assumes. left, right and child are entry
  // numbers, with 0xFFFFFFFF for none.
  const auto entry = [](const std::string& name, std::uint8_t type, std::uint32_t left,
                        std::uint32_t right, std::uint32_t child) {
    std::string e;
    for (char c : name) put16(e, static_cast<unsigned char>(c));
    e += std::string(64 - e.size(), '\0');
    put16(e, static_cast<std::uint32_t>(2 * name.size() + 2));
    e += static_cast<char>(type);
    e += '\x01';
    put32(e, left);
    put32(e, right);
    put32(e, child);
    e += std::string(16 + 4 + 8 + 8, '\0');
    // End of chain as the start sector, then a size of zero: the streams are empty and only their
    // names carry meaning.
    put32(e, 0xFFFFFFFE);
    put32(e, 0);
    put32(e, 0);
    return e;
  };
  std::string directory = entry("Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF,
                                options.streams.empty() ? 0xFFFFFFFF : 1);
  for (std::size_t i = 0; i < options.streams.size(); ++i) {
    // A right-leaning chain of siblings.
    std::uint32_t right = i + 1 < options.streams.size() ? static_cast<std::uint32_t>(i + 2) : 0xFFFFFFFF;
    // Entry numbers run one ahead of i, so the last stream points at the first, and a lone stream
    // at itself. Without streams the option has no effect.
    if (options.tree_loops && i + 1 == options.streams.size()) right = 1;
    directory += entry(options.streams[i], 2, 0xFFFFFFFF, right, 0xFFFFFFFF);
  }
  directory.resize(directory_sectors * sector, '\0');
  std::string out = header + body + directory;
  if (options.pad_to > out.size()) out.resize(options.pad_to, '\0');
  return out;
}

inline std::string iso_bmff_header(const std::string& major, const std::string& compatible) {
  std::string box;
  // The size counts the whole box, including a major brand that must be four bytes. It is
  // big-endian, so put32 does not fit here. Twelve bytes of compatible brands give 28.
  const auto size = static_cast<std::uint32_t>(16 + compatible.size());
  box += static_cast<char>(size >> 24);
  box += static_cast<char>(size >> 16);
  box += static_cast<char>(size >> 8);
  box += static_cast<char>(size);
  box += "ftyp" + major;
  box += std::string(4, '\0');
  return box + compatible;
}

// One ustar header block and one data block.
inline std::string tar_with_one_file(const std::string& name, const std::string& data) {
  std::string block(512, '\0');
  // The name field is 100 bytes; a longer name would spill into the mode.
  block.replace(0, name.size(), name);
  block.replace(100, 7, "0000644");
  char size[12];
  // Eleven octal digits and a terminator: 6 bytes of data give 00000000006.
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
  block.replace(124, 11, size);
  block.replace(136, 11, "00000000000");
  block[156] = '0';
  // The explicit length keeps the NUL; without it five characters would replace six and shift the
  // rest of the block.
  block.replace(257, 6, std::string("ustar\0", 6));
  block.replace(263, 2, "00");
  // The checksum counts its own field as eight spaces, so every other field must be final by now.
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  block.replace(148, 7, std::string(checksum, 6) + '\0');
  std::string payload = data;
  // Rounds up to whole blocks: 6 bytes become 512, 513 become 1024, and empty data adds no block.
  payload.resize((data.size() + 511) / 512 * 512, '\0');
  return block + payload + std::string(1024, '\0');
}

}  // namespace quorvanta::testing
