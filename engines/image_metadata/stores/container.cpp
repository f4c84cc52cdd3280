/*
 * Splits JPEG, PNG and WebP files into chunks and reads, measures and rewrites the metadata stores
 * in them; a TIFF takes its own branch, because the file as a whole is parsed as one EXIF block.
 * walk_image_container yields views into the caller's bytes, which must outlive the list, and the
 * other steps are passes over that list. Reading and rewriting share the predicates that tell a
 * chunk's store, so both treat a chunk alike. A rewrite re-frames stores, adds a missing EXIF or
 * XMP store when a value needs one, and last patches the sizes and offsets that depend on what
 * moved.
 */
#include "engines/image_metadata/stores/container.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "core/imaging/exif_block.h"
#include "engines/image_metadata/stores/exif.h"
#include "engines/image_metadata/stores/iptc.h"
#include "engines/image_metadata/stores/png_text.h"
#include "engines/image_metadata/stores/xmp.h"

namespace quorvanta::engines::image_metadata {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
// The length is spelled out because the literal contains NULs: a view built from the pointer alone
// would stop at the first one and match just "Exif". The same holds for the signatures below that
// end in NUL.
constexpr std::string_view kExifSignature{"Exif\0\0", 6};
constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};
constexpr std::string_view kMpfSignature{"MPF\0", 4};
constexpr char kApp1 = '\xE1';
constexpr char kApp2 = '\xE2';
constexpr char kApp13 = '\xED';
constexpr char kSos = '\xDA';

// Failures found in this code share one error kind and operation, on reads as well as on edits;
// only the detail text tells them apart.
Error container_error(const std::filesystem::path& path, std::string_view detail) {
  return core::error_with_detail(ErrorKind::EncodeFailed, kProcessImageToolOperation, path, detail);
}

// Goes through unsigned char so that bytes from 0x80 up don't turn negative where char is signed.
// There is no bounds check: callers compare sizes first.
unsigned byte_at(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

// Needs four readable bytes from `at`. The bytes are widened to 32 bits before the shift, so a top
// byte of 0x80 or more doesn't shift into the sign of an int.
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t{byte_at(b, at)} << 24) | (std::uint32_t{byte_at(b, at + 1)} << 16) |
         (std::uint32_t{byte_at(b, at + 2)} << 8) | byte_at(b, at + 3);
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return byte_at(b, at) | (std::uint32_t{byte_at(b, at + 1)} << 8) | (std::uint32_t{byte_at(b, at + 2)} << 16) |
         (std::uint32_t{byte_at(b, at + 3)} << 24);
}

// Overwrites four bytes that must already exist; it doesn't grow `out`. 0x12345678 is stored as 78
// 56 34 12.
void put_le32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool is_png_text(std::string_view kind) { return kind == "tEXt" || kind == "zTXt" || kind == "iTXt"; }

// A JPEG chunk's kind is its one marker byte, while PNG and WebP kinds have four characters. The
// size test therefore keeps the JPEG predicates false for the other formats, and has to come
// before kind[0].
bool is_jpeg_exif(const ContainerChunk& c) {
  return c.kind.size() == 1 && c.kind[0] == kApp1 && c.body.starts_with(kExifSignature);
}
bool is_jpeg_xmp(const ContainerChunk& c) {
  return c.kind.size() == 1 && c.kind[0] == kApp1 && c.body.starts_with(XMP_NAMESPACE_HEADER);
}
bool is_jpeg_extended_xmp(const ContainerChunk& c) {
  return c.kind.size() == 1 && c.kind[0] == kApp1 && c.body.starts_with(EXTENDED_XMP_HEADER);
}
bool is_photoshop_block(const ContainerChunk& c) {
  return c.kind.size() == 1 && c.kind[0] == kApp13 && c.body.size() > 13 && c.body.starts_with(kPhotoshopSignature);
}
bool is_jpeg_mpf(const ContainerChunk& c) {
  return c.kind.size() == 1 && c.kind[0] == kApp2 && c.body.starts_with(kMpfSignature);
}

// A JPEG application segment that is none of the stores rewritten here and
// no part of how the picture is shown: a camera's or an application's own
// record (a thermal camera's, an action camera's, Canon's CIFF, picture info
// text and the like). Its layout is the vendor's, so it goes whole with a
// group.
bool is_jpeg_vendor_segment(const ContainerChunk& c) {
  if (c.kind.size() != 1) return false;
  const unsigned marker = static_cast<unsigned char>(c.kind[0]);
  // Only APP0 to APP15 can be vendor segments. Tables, frame headers, comments and the scan fall
  // outside this range and are thus kept when vendor data is dropped.
  if (marker < 0xE0 || marker > 0xEF) return false;
  switch (marker) {
    case 0xE0:
      return !c.body.starts_with(std::string_view("JFIF\0", 5)) && !c.body.starts_with(std::string_view("JFXX\0", 5));
    // The three APP1 stores are excluded through the same predicates that reading uses, so a
    // segment can't be both read as a store and dropped as vendor data. A new kind of store has to
    // be excluded here too.
    case 0xE1: return !is_jpeg_exif(c) && !is_jpeg_xmp(c) && !is_jpeg_extended_xmp(c);
    case 0xE2: return !c.body.starts_with(std::string_view("ICC_PROFILE\0", 12)) && !is_jpeg_mpf(c);
    case 0xE8: return !c.body.starts_with(std::string_view("SPIFF\0", 6));
    case 0xED: return !is_photoshop_block(c);
    case 0xEE: return !c.body.starts_with("Adobe");
    default: return true;
  }
}

// The bytes after the end of the picture whose scans begin `tail` (at its
// first SOS marker); 0 when the picture runs to the end of the file.
std::size_t jpeg_bytes_after_image(std::string_view tail) {
  std::size_t at = 0;
  while (at + 2 <= tail.size() && byte_at(tail, at) == 0xFF) {
    const unsigned marker = byte_at(tail, at + 1);
    // Counts what follows the two marker bytes. For the tail FF DA 00 02 11 FF D9 AA BB the scan
    // header ends at 4, the data stops at the marker at 5, and 9 - 5 - 2 = 2 bytes remain.
    if (marker == 0xD9) return tail.size() - at - 2;
    // Fill bytes: a marker may be preceded by extra FFs, so step by one until the real marker code
    // is reached.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (at + 4 > tail.size()) return 0;
    const std::size_t length = (std::size_t{byte_at(tail, at + 2)} << 8) | byte_at(tail, at + 3);
    // The length counts its own two bytes, so less than 2 is malformed. It is reported as no
    // trailing data instead of as an error, as is a header cut off by the end of the file.
    if (length < 2) return 0;
    at += 2 + length;
    // Only a scan header is followed by entropy-coded data. Other segments between scans, such as
    // the tables of a progressive picture, are skipped by their length alone.
    if (marker != static_cast<unsigned char>(kSos)) continue;
    // Entropy-coded data runs to the first marker that is neither a
    // stuffed zero nor a restart.
    while (at + 1 < tail.size()) {
      const unsigned next = byte_at(tail, at + 1);
      if (byte_at(tail, at) == 0xFF && next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) break;
      ++at;
    }
  }
  return 0;
}

// ImageMagick also writes a source's EXIF and Photoshop properties as text
// chunks named after them ("exif:GPSLatitude", "photoshop:City"): their
// names tell the groups as XMP property names do.
std::vector<std::string_view> png_text_groups(const PngTextChunk& chunk) {
  // Splits at the first colon: "exif:GPSLatitude" gives the prefix "exif" and the property name
  // "GPSLatitude". A keyword without a colon belongs to no group.
  const std::size_t colon = chunk.keyword.find(':');
  if (colon == std::string::npos) return {};
  const std::string_view prefix = std::string_view(chunk.keyword).substr(0, colon);
  const std::string_view schema = prefix == "exif" ? kExifNamespace : prefix == "tiff" ? kTiffNamespace : "";
  return xmp_property_groups(schema, std::string_view(chunk.keyword).substr(colon + 1));
}

// The stores ImageMagick's raw profiles carry, told by name and first bytes.
enum class RawStore : std::uint8_t { Iptc, Photoshop, Exif, Xmp };

// One decoded raw profile together with the store it holds. body() is computed on each call and
// not kept as a view, because a stored view into profile.bytes could dangle once the struct is
// moved.
struct RawProfileStore {
  RawStore store = RawStore::Iptc;
  RawProfile profile;
  std::size_t prefix = 0;  // "Exif" and its two NULs, or the XMP signature, before the store
  std::string_view body() const { return std::string_view(profile.bytes).substr(prefix); }
};

// An empty result means the keyword names none of these profiles, and the chunk is then handled as
// ordinary text. A profile that is named but can't be decoded is an error instead.
Result<std::optional<RawProfileStore>> raw_profile_store(const PngTextChunk& chunk,
                                                         const std::filesystem::path& path) {
  const std::optional<std::string> name = raw_profile_name(chunk.keyword);
  if (!name || (*name != "iptc" && *name != "8bim" && *name != "xmp" && *name != "exif" && *name != "app1")) {
    return std::optional<RawProfileStore>{};
  }
  RawProfileStore raw;
  raw.profile = QV_TRY(decode_raw_profile(chunk.text, path));
  const std::string_view bytes = raw.profile.bytes;
  if (*name == "iptc") {
    // The name alone doesn't settle it: a profile called "iptc" may hold either bare IPTC records
    // or Photoshop resources, which begin with "8BIM" and need the other parser.
    raw.store = bytes.starts_with("8BIM") ? RawStore::Photoshop : RawStore::Iptc;
  } else if (*name == "8bim") {
    raw.store = RawStore::Photoshop;
  } else if (*name == "xmp") {
    raw.store = RawStore::Xmp;
  } else if (bytes.starts_with(XMP_NAMESPACE_HEADER)) {
    raw.store = RawStore::Xmp;
    raw.prefix = XMP_NAMESPACE_HEADER.size();
  } else {
    raw.store = RawStore::Exif;
    if (bytes.starts_with(kExifSignature)) raw.prefix = kExifSignature.size();
  }
  return std::optional<RawProfileStore>{std::move(raw)};
}

// The EXIF block a chunk holds, or none for a chunk that holds no EXIF.
std::optional<std::string_view> exif_payload(const ContainerChunk& c) {
  // The result tells "no EXIF chunk" from "an EXIF chunk with an empty payload". Callers test for
  // presence, so an empty chunk still counts as an EXIF store.
  if (c.kind == "eXIf") return c.body;
  // A WebP EXIF chunk may or may not start with the JPEG-style signature. It is stripped here and
  // not put back on rewriting, since append_metadata_blocks adds it for JPEG only.
  if (c.kind == "EXIF") return c.body.starts_with(kExifSignature) ? c.body.substr(6) : c.body;
  if (is_jpeg_exif(c)) return c.body.substr(6);
  return std::nullopt;
}

// Carries over what was read and leaves out the block's rewritten bytes, so that IPTC results
// merge like those of the other stores. A new field that both types hold has to be copied here, or
// it is lost on reading.
MetadataFieldSet field_set_of(const IptcBlock& block) {
  MetadataFieldSet out;
  out.values = block.values;
  out.other_entries = block.other_entries;
  out.iptc_present = block.iptc_present;
  out.location_elsewhere = block.location_elsewhere;
  out.group_copies = block.group_copies;
  return out;
}

// Stops at the maximum instead of wrapping, so a huge total can't come out small and pass a limit:
// UINT64_MAX - 1 plus 5 gives UINT64_MAX.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Starts behind the two SOI bytes, which walk_image_container has checked. `whole` includes the
// marker, any fill bytes before it and the length; `body` is only what follows the length.
Result<std::vector<ContainerChunk>> walk_jpeg(std::string_view b, const std::filesystem::path& path) {
  std::vector<ContainerChunk> out;
  const std::size_t n = b.size();
  std::size_t at = 2;
  while (at < n) {
    if (byte_at(b, at) != 0xFF) return std::unexpected(container_error(path, "Malformed JPEG marker"));
    std::size_t p = at;
    while (p < n && byte_at(b, p) == 0xFF) ++p;
    if (p >= n) return std::unexpected(container_error(path, "Truncated JPEG marker"));
    const unsigned marker = byte_at(b, p);
    // From the first scan on, the rest of the file becomes one last chunk: coded data, later scans
    // and whatever follows the picture. A rewrite copies it as one piece, and its `body` equals
    // its `whole`.
    if (marker == 0xD9 || marker == 0xDA) {
      out.push_back({std::string(1, static_cast<char>(marker)), b.substr(at), b.substr(at)});
      return out;
    }
    // Stuffed zero, SOI and restart markers carry no length field, so there is nothing to step
    // over and they can't stand between segments.
    if (marker == 0x00 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      return std::unexpected(container_error(path, "Invalid JPEG marker"));
    }
    if (n - p - 1 < 2) return std::unexpected(container_error(path, "Truncated JPEG length"));
    const std::size_t length = (std::size_t{byte_at(b, p + 1)} << 8) | byte_at(b, p + 2);
    if (length < 2) return std::unexpected(container_error(path, "Invalid JPEG length"));
    // Compared by subtraction against the bytes left after the marker code, before `end` is
    // formed, so the slices below stay within the file.
    if (length > n - p - 1) return std::unexpected(container_error(path, "Image chunk outside file"));
    // The length counts itself but not the marker. With the marker code at p = 3 and length 16,
    // the segment ends at 20 and its body is the 14 bytes from 6.
    const std::size_t end = p + 1 + length;
    out.push_back({std::string(1, static_cast<char>(marker)), b.substr(at, end - at), b.substr(p + 3, length - 2)});
    at = end;
    // A file that ends on a segment boundary before any scan is accepted here with the chunks
    // found so far.
    if (at >= n) break;
    if (out.size() == kMaxContainerChunks) return std::unexpected(container_error(path, "Too many image container chunks"));
  }
  return out;
}

// Serves PNG and WebP, whose chunks both have an 8-byte header. Walking starts behind the 8-byte
// PNG signature or the 12-byte RIFF/WEBP header, which the caller has checked.
Result<std::vector<ContainerChunk>> walk_chunks(std::string_view b, bool png, const std::filesystem::path& path) {
  std::vector<ContainerChunk> out;
  const std::size_t n = b.size();
  std::size_t at = png ? 8 : 12;
  while (at < n) {
    if (n - at < 8) return std::unexpected(container_error(path, "Truncated image chunk"));
    // PNG stores a big-endian length and then the type; WebP stores the type and then a
    // little-endian length. Neither length includes the header or the trailer.
    const std::uint64_t length = png ? be32(b, at) : le32(b, at + 4);
    const std::string kind(b.substr(png ? at + 4 : at, 4));
    if (length > n - at - 8) return std::unexpected(container_error(path, "Image chunk outside file"));
    // PNG chunks end in a 4-byte CRC, which is part of `whole` but isn't checked here. RIFF pads
    // an odd body with one byte: a WebP chunk at 12 with length 5 ends at 12 + 8 + 5 + 1 = 26.
    const std::uint64_t trailer = png ? 4 : (length & 1);
    if (trailer > n - at - 8 - length) return std::unexpected(container_error(path, "Truncated image chunk trailer"));
    const std::size_t end = at + 8 + static_cast<std::size_t>(length + trailer);
    out.push_back({kind, b.substr(at, end - at), b.substr(at + 8, static_cast<std::size_t>(length))});
    at = end;
    // Bytes after the end chunk belong to no chunk; readers ignore them, and
    // a rewrite leaves them out.
    if (at >= n || (png && kind == "IEND")) break;
    if (out.size() == kMaxContainerChunks) return std::unexpected(container_error(path, "Too many image container chunks"));
  }
  // Only PNG has an end chunk. Requiring it also matters for rewriting, which inserts new PNG
  // metadata when it meets IEND and would otherwise have no place for it.
  if (png && (out.empty() || out.back().kind != "IEND")) {
    return std::unexpected(container_error(path, "Missing PNG end chunk"));
  }
  return out;
}

// The image-data slices of a walked file.
std::vector<std::string_view> image_data_of(const std::vector<ContainerChunk>& chunks, std::string_view format) {
  std::vector<std::string_view> out;
  for (const ContainerChunk& c : chunks) {
    if (format == "jpg") {
      if (c.kind.size() == 1 && c.kind[0] == kSos) out.push_back(c.whole);
    } else if (format == "png") {
      if (c.kind == "IDAT") out.push_back(c.body);
    } else if (c.kind == "ALPH" || c.kind == "ANIM" || c.kind == "ANMF" || c.kind == "VP8 " || c.kind == "VP8L") {
      out.push_back(c.body);
    }
  }
  return out;
}

Result<MetadataFieldSet> read_tiff_metadata(std::string_view bytes, const std::filesystem::path& path) {
  // An EXIF block is a small TIFF, so the same parser takes the complete file, and the EXIF fields
  // come from its directories without any unwrapping.
  const ExifBlock block = QV_TRY(core::parse_exif_block(bytes, path));
  MetadataFieldSet xmp;
  MetadataFieldSet iptc;
  const MetadataFieldSet exif = QV_TRY(read_exif_fields(block));
  // Tag 700 holds the XMP packet; below, 34377 holds Photoshop resources. A TIFF may have IPTC
  // both in its own tag and inside those resources, so both are merged into one IPTC set.
  if (const auto packet = QV_TRY(core::find_ifd0_value(block, 700))) xmp = QV_TRY(read_xmp_packet(*packet, path));
  if (const auto data = QV_TRY(read_tiff_iptc_block(block))) {
    merge_metadata_field_set(iptc, QV_TRY(read_iptc_block(*data, path)));
  }
  if (const auto resources = QV_TRY(core::find_ifd0_value(block, 34377))) {
    merge_metadata_field_set(iptc, field_set_of(QV_TRY(parse_photoshop_resources(*resources, nullptr, path))));
  }
  // Merging starts from XMP, then takes EXIF and IPTC. read_container_metadata uses the same
  // order, with PNG text before IPTC, so a change here belongs there as well.
  MetadataFieldSet out = xmp;
  merge_metadata_field_set(out, exif);
  merge_metadata_field_set(out, iptc);
  return out;
}

// Keeps two sums: the XMP, IPTC and Photoshop values, and the remaining directory entries. The
// block limit applies to each value of the first kind and to the second sum as a whole; the budget
// applies to both together.
Result<void> check_tiff_budget(std::string_view bytes, std::uint64_t budget, const std::filesystem::path& path) {
  const ExifBlock block = QV_TRY(core::parse_exif_block(bytes, path));
  std::uint64_t metadata = 0;
  // Starts with the 8-byte TIFF header and adds 12 bytes per directory entry besides its value: an
  // entry with a 20-byte value adds 32. Strips and tiles don't count, as entries only give their
  // places.
  std::uint64_t structure = 8;
  for (const auto* list : {&block.ifd0, &block.exif, &block.gps, &block.other}) {
    for (const ExifEntry& entry : *list) {
      const std::string_view value = QV_TRY(core::exif_entry_value(block, entry));
      if (entry.tag == 700 || entry.tag == 33723 || entry.tag == 34377) {
        if (value.size() > kMetadataBlockLimit) {
          return std::unexpected(container_error(path, "Image metadata block exceeds 16 MiB"));
        }
        metadata = sat_add(metadata, value.size());
        if (metadata > budget) return std::unexpected(container_error(path, "Image metadata exceeds allocation limit"));
      } else {
        structure = sat_add(structure, value.size() + 12);
      }
    }
  }
  if (structure > kMetadataBlockLimit) return std::unexpected(container_error(path, "Image metadata block exceeds 16 MiB"));
  if (sat_add(metadata, structure) > budget) {
    return std::unexpected(container_error(path, "Image metadata exceeds allocation limit"));
  }
  return {};
}

Result<std::string> rewrite_exif_payload(std::string_view payload, const core::MetadataEdits& edits,
                                         const std::filesystem::path& path) {
  // An empty payload can't be parsed as TIFF, so editing begins from an empty block. The same step
  // lets a chunk without content receive new values.
  if (payload.empty()) payload = EMPTY_EXIF_BLOCK;
  if (payload.size() > kExifBlockLimit) return std::unexpected(container_error(path, "EXIF block exceeds 16 MiB"));
  const ExifBlock block = QV_TRY(core::parse_exif_block(payload, path));
  // The last argument is false for a block embedded in another container;
  // rewrite_container_metadata passes true when the block is a complete TIFF file.
  return rewrite_exif_block(block, edits, false);
}

Result<MetadataFieldSet> read_exif_payload(std::string_view payload, const std::filesystem::path& path) {
  if (payload.size() > kExifBlockLimit) return std::unexpected(container_error(path, "EXIF block exceeds 16 MiB"));
  const ExifBlock block = QV_TRY(core::parse_exif_block(payload, path));
  return read_exif_fields(block);
}

Result<MetadataFieldSet> read_raw_profile(const RawProfileStore& raw, const std::filesystem::path& path) {
  switch (raw.store) {
    case RawStore::Iptc: return read_iptc_block(raw.body(), path);
    case RawStore::Photoshop: return field_set_of(QV_TRY(parse_photoshop_resources(raw.body(), nullptr, path)));
    case RawStore::Exif: return read_exif_payload(raw.body(), path);
    case RawStore::Xmp: return read_xmp_packet(raw.body(), path);
  }
  // Not reached for the four stores above; it gives the function a result on the path after the
  // switch.
  return MetadataFieldSet{};
}

// The profile's bytes with `edits` applied, as every other copy of its store
// gets them; none when nothing of it is left.
Result<std::optional<std::string>> rewrite_raw_profile(const RawProfileStore& raw, const core::MetadataEdits& edits,
                                                       const std::filesystem::path& path) {
  // Copied first and put back in front of the new body, so that a profile that had a signature is
  // still recognised by raw_profile_store when the copy is read.
  const std::string prefix = raw.profile.bytes.substr(0, raw.prefix);
  std::string body;
  switch (raw.store) {
    case RawStore::Iptc: body = QV_TRY(rewrite_iptc_block(raw.body(), edits, path)); break;
    case RawStore::Photoshop: body = QV_TRY(parse_photoshop_resources(raw.body(), &edits, path)).bytes; break;
    case RawStore::Exif: body = QV_TRY(rewrite_exif_payload(raw.body(), edits, path)); break;
    case RawStore::Xmp: body = QV_TRY(rewrite_xmp_packet(raw.body(), edits, path)); break;
  }
  // Tests the body and not prefix plus body: a signature with nothing after it would otherwise be
  // kept as a profile. The caller drops the chunk when it gets no value.
  if (body.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{prefix + body};
}

// A multi-picture index gives the other pictures' places from its own TIFF
// header; when the segments between that header and the pictures change
// size, those places move by the same amount.
Result<void> shift_mpf_offsets(std::string& out, std::size_t tiff_at, std::size_t tiff_size, std::int64_t delta,
                               const std::filesystem::path& path) {
  constexpr std::uint16_t kTagMpEntry = 0xB002;
  constexpr std::size_t kEntrySize = 16;
  // Parses the index in the copy, not in the source, so the values found are views into `out` and
  // can be patched in place. `out` must not change size while they are in use.
  const ExifBlock block = QV_TRY(core::parse_exif_block(std::string_view(out).substr(tiff_at, tiff_size), path));
  for (const ExifEntry& entry : block.ifd0) {
    if (entry.tag != kTagMpEntry) continue;
    const std::string_view value = QV_TRY(core::exif_entry_value(block, entry));
    // The value's position in `out`, recovered from its address. This works only because the block
    // was parsed over a view of `out` itself.
    const std::size_t base = static_cast<std::size_t>(value.data() - out.data());
    for (std::size_t i = 0; i + kEntrySize <= value.size(); i += kEntrySize) {
      // Each 16-byte entry holds its picture's offset in bytes 8 to 11, in the byte order of the
      // index. A remainder shorter than an entry is left alone.
      const std::uint32_t offset = core::exif_u32(block, value, i + 8);
      if (offset == 0) continue;  // the first picture: this file's own
      // Signed 64-bit arithmetic, as `delta` is negative when segments shrink or are dropped. A
      // result of 0 is refused too, since 0 marks the first picture.
      const std::int64_t moved = std::int64_t{offset} + delta;
      if (moved <= 0 || moved > 0xFFFF'FFFFll) {
        return std::unexpected(container_error(path, "Multi-picture index outside file"));
      }
      for (int k = 0; k < 4; ++k) {
        // Writes in the byte order of the index: for k = 0 the shift is 0 in a little-endian
        // block, so the lowest byte comes first, and 24 in a big-endian one.
        const int shift = block.little_endian ? 8 * k : 8 * (3 - k);
        out[base + i + 8 + static_cast<std::size_t>(k)] = static_cast<char>((moved >> shift) & 0xFF);
      }
    }
  }
  return {};
}

}  // namespace

Result<std::vector<ContainerChunk>> walk_image_container(std::string_view bytes, std::string_view format,
                                                         const std::filesystem::path& path) {
  if (format == "jpg") {
    if (bytes.size() < 2 || byte_at(bytes, 0) != 0xFF || byte_at(bytes, 1) != 0xD8) {
      return std::unexpected(container_error(path, "Invalid image container signature"));
    }
    return walk_jpeg(bytes, path);
  }
  if (format == "png") {
    if (!bytes.starts_with(kPngSignature)) {
      return std::unexpected(container_error(path, "Invalid image container signature"));
    }
    return walk_chunks(bytes, true, path);
  }
  // Any format other than "jpg" and "png" is taken as WebP. A TIFF must not get here; the
  // functions below branch off for it before they walk.
  if (bytes.size() < 12 || !bytes.starts_with("RIFF") || bytes.substr(8, 4) != "WEBP") {
    return std::unexpected(container_error(path, "Invalid image container signature"));
  }
  // The RIFF size leaves out the first 8 bytes, so a 100-byte file must state 92. The sum is made
  // in 64 bits so that a size near 4 GiB doesn't wrap, and files with extra or absent bytes are
  // refused.
  if (std::uint64_t{le32(bytes, 4)} + 8 != bytes.size()) {
    return std::unexpected(container_error(path, "Invalid WebP size"));
  }
  return walk_chunks(bytes, false, path);
}

// Returns a copy, since PNG text may have to be decoded first. As with exif_payload, an empty
// packet is different from none. Any of the three PNG text kinds counts if its keyword is the XMP
// one.
Result<std::optional<std::string>> find_xmp_packet(const ContainerChunk& chunk, const std::filesystem::path& path) {
  if (chunk.kind == "XMP ") return std::optional<std::string>{std::string(chunk.body)};
  if (is_png_text(chunk.kind)) {
    const PngTextChunk text = QV_TRY(parse_png_text(chunk.kind, chunk.body, kPngTextLimit, path));
    if (text.keyword == kPngXmpKeyword) return std::optional<std::string>{text.text};
    return std::optional<std::string>{};
  }
  if (is_jpeg_xmp(chunk)) return std::optional<std::string>{std::string(chunk.body.substr(XMP_NAMESPACE_HEADER.size()))};
  return std::optional<std::string>{};
}

Result<void> check_metadata_budget(std::string_view bytes, std::string_view format, std::uint64_t allocation,
                                   const std::filesystem::path& path) {
  // Metadata may use a sixteenth of the allocation: with 256 MiB allowed, the stores together may
  // take 16 MiB.
  const std::uint64_t budget = allocation / 16;
  if (format == "tiff") return check_tiff_budget(bytes, budget, path);
  const auto chunks = QV_TRY(walk_image_container(bytes, format, path));
  std::uint64_t total = 0;
  for (const ContainerChunk& c : chunks) {
    // Extended XMP spreads one packet over several segments, which the single-packet code here
    // doesn't join. The file is refused, since editing the main packet alone could leave old
    // values in the rest.
    if (is_jpeg_extended_xmp(c)) {
      return std::unexpected(container_error(path, "Extended JPEG XMP is not supported for metadata field editing"));
    }
    std::optional<std::uint64_t> size;
    if (const auto exif = exif_payload(c)) {
      size = exif->size();
    } else if (c.kind == "XMP " || is_jpeg_xmp(c) || is_photoshop_block(c)) {
      size = c.body.size();
    } else if (is_png_text(c.kind)) {
      // The parser is given the smaller of the two limits, and the size counted is that of the
      // resulting text, not of the possibly compressed chunk. Raw profiles count by their encoded
      // text.
      const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(budget, kMetadataBlockLimit));
      size = QV_TRY(parse_png_text(c.kind, c.body, limit, path)).text.size();
    }
    // Chunks that belong to no counted store, image data among them, don't use up the budget.
    if (!size) continue;
    if (*size > kMetadataBlockLimit) return std::unexpected(container_error(path, "Image metadata block exceeds 16 MiB"));
    total = sat_add(total, *size);
    if (total > budget) return std::unexpected(container_error(path, "Image metadata exceeds allocation limit"));
  }
  return {};
}

Result<MetadataFieldSet> read_container_metadata(std::string_view bytes, std::string_view format,
                                                 const std::filesystem::path& path) {
  if (format == "tiff") return read_tiff_metadata(bytes, path);
  const auto chunks = QV_TRY(walk_image_container(bytes, format, path));
  // Each store collects in its own set, so the merge at the end follows the order of the stores
  // and not the order in which chunks happen to stand in the file.
  MetadataFieldSet xmp, exif, text, iptc, vendor;
  for (const ContainerChunk& c : chunks) {
    if (const auto payload = exif_payload(c)) {
      merge_metadata_field_set(exif, QV_TRY(read_exif_payload(*payload, path)));
    } else if (const auto packet = QV_TRY(find_xmp_packet(c, path))) {
      merge_metadata_field_set(xmp, QV_TRY(read_xmp_packet(*packet, path)));
    } else if (is_photoshop_block(c)) {
      merge_metadata_field_set(iptc, field_set_of(QV_TRY(parse_photoshop_resources(c.body, nullptr, path))));
    } else if (is_png_text(c.kind)) {
      // find_xmp_packet has already parsed this chunk but reports only whether it is XMP, so it is
      // parsed again for its keyword and text.
      const PngTextChunk chunk = QV_TRY(parse_png_text(c.kind, c.body, kPngTextLimit, path));
      if (const auto raw = QV_TRY(raw_profile_store(chunk, path))) {
        const MetadataFieldSet read = QV_TRY(read_raw_profile(*raw, path));
        // A raw profile is merged with the other copies of the store it holds, not with PNG text,
        // so EXIF in a text chunk ranks like EXIF in an eXIf chunk.
        merge_metadata_field_set(raw->store == RawStore::Exif  ? exif
                                 : raw->store == RawStore::Xmp ? xmp
                                                               : iptc,
                                 read);
      } else {
        merge_metadata_field_set(text, read_png_text_field(chunk));
        for (const std::string_view group : png_text_groups(chunk)) text.group_copies.emplace(group);
      }
    } else if (format == "jpg" && is_jpeg_vendor_segment(c)) {
      // The contents aren't read. The segment is instead marked as a possible copy of each
      // removable group, in line with the rewrite, which drops it whole.
      vendor.vendor_data = true;
      vendor.group_copies.insert(kGroupFields.begin(), kGroupFields.end());
    } else if (format == "jpg" && c.kind.size() == 1 && c.kind[0] == kSos) {
      vendor.data_after_image = jpeg_bytes_after_image(c.whole) > 0;
    }
  }
  MetadataFieldSet out = xmp;
  merge_metadata_field_set(out, exif);
  merge_metadata_field_set(out, text);
  merge_metadata_field_set(out, iptc);
  merge_metadata_field_set(out, vendor);
  return out;
}

Result<void> verify_image_data_unchanged(std::string_view source, std::string_view edited, std::string_view format,
                                         const std::filesystem::path& path) {
  bool same = false;
  if (format == "tiff") {
    const ExifBlock old_block = QV_TRY(core::parse_exif_block(source, path));
    const ExifBlock new_block = QV_TRY(core::parse_exif_block(edited, path));
    const auto old_segments = QV_TRY(collect_tiff_image_segments(old_block));
    const auto new_segments = QV_TRY(collect_tiff_image_segments(new_block));
    same = old_segments.size() == new_segments.size();
    // `same` is already false when the counts differ, so the loop doesn't run and can't index past
    // the shorter list. Places may differ between the files; only lengths and bytes are compared.
    for (std::size_t i = 0; same && i < old_segments.size(); ++i) {
      same = old_segments[i].length == new_segments[i].length &&
             source.substr(old_segments[i].start, old_segments[i].length) ==
                 edited.substr(new_segments[i].start, new_segments[i].length);
    }
  } else {
    const auto old_chunks = QV_TRY(walk_image_container(source, format, path));
    const auto new_chunks = QV_TRY(walk_image_container(edited, format, path));
    // Compares number, order and content of the slices, not their addresses. Splitting the same
    // PNG data into other IDAT chunks would therefore count as a change.
    same = image_data_of(old_chunks, format) == image_data_of(new_chunks, format);
  }
  if (!same) return std::unexpected(container_error(path, "Image data changed during metadata editing"));
  return {};
}

// Needed when a simple WebP gets its first metadata and so a VP8X header, which has to state the
// canvas. The size is taken from the first bitstream chunk.
Result<WebpCanvas> webp_canvas_size(const std::vector<ContainerChunk>& chunks, const std::filesystem::path& path) {
  for (const ContainerChunk& c : chunks) {
    if (c.kind == "VP8L") {
      if (c.body.size() < 5) return std::unexpected(container_error(path, "Truncated lossless WebP bitstream"));
      if (byte_at(c.body, 0) != 0x2F) return std::unexpected(container_error(path, "Invalid lossless WebP signature"));
      // After the signature byte come 14 bits of width less one, 14 bits of height less one and an
      // alpha bit. A width of 640 is stored as 639; the largest possible is 16384.
      const std::uint32_t v = le32(c.body, 1);
      return WebpCanvas{(v & 0x3FFF) + 1, ((v >> 14) & 0x3FFF) + 1, ((v >> 28) & 1) != 0};
    }
    if (c.kind == "VP8 ") {
      if (c.body.size() < 10) return std::unexpected(container_error(path, "Truncated WebP bitstream"));
      // A VP8 frame has a 3-byte frame tag, then this 3-byte start code, then width and height.
      // The two top bits of either 16-bit field are a scaling hint and are masked off.
      if (c.body.substr(3, 3) != "\x9D\x01\x2A") {
        return std::unexpected(container_error(path, "Invalid WebP frame signature"));
      }
      const std::uint32_t width = (byte_at(c.body, 6) | (byte_at(c.body, 7) << 8)) & 0x3FFF;
      const std::uint32_t height = (byte_at(c.body, 8) | (byte_at(c.body, 9) << 8)) & 0x3FFF;
      return WebpCanvas{width, height, false};
    }
  }
  return std::unexpected(container_error(path, "WebP has no canvas bitstream"));
}

// Appends one framed chunk to `out`. `kind` is the marker byte for JPEG and the four-character
// type otherwise, and `body` comes without length, CRC or padding.
Result<void> write_container_chunk(std::string& out, std::string_view format, std::string_view kind,
                                   std::string_view body, const std::filesystem::path& path) {
  if (format == "jpg") {
    if (body.size() > kJpegSegmentBodyLimit) {
      return std::unexpected(container_error(path, body.starts_with(kExifSignature)
                                                       ? "This image's EXIF block is too large to edit"
                                                       : "This image's XMP packet is too large for one JPEG APP1 block"));
    }
    // The stored length includes its own two bytes, so a 10-byte body is written with length 12.
    // Bodies over the limit were refused above; other formats have no such check here.
    const std::size_t length = body.size() + 2;
    out += '\xFF';
    out += kind[0];
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += body;
    return {};
  }
  if (format == "png") {
    // The PNG CRC covers the type and the body but not the length, so those two are joined first
    // and the length is written on its own, high byte first.
    const std::string framed = std::string(kind) + std::string(body);
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(framed.data()), static_cast<uInt>(framed.size())));
    for (const std::uint32_t v : {static_cast<std::uint32_t>(body.size())}) {
      for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    out += framed;
    for (int i = 3; i >= 0; --i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
    return {};
  }
  out += kind;
  const std::size_t at = out.size();
  out.append(4, '\0');
  put_le32(out, at, static_cast<std::uint32_t>(body.size()));
  out += body;
  // RIFF chunks start at even offsets. The padding byte isn't counted in the length just written,
  // which matches how walk_chunks steps over it.
  if (body.size() % 2 != 0) out += '\0';
  return {};
}

Result<void> append_metadata_blocks(std::string& out, std::string_view format, const std::optional<std::string>& exif,
                                    const std::optional<std::string>& xmp, const std::filesystem::path& path) {
  // Frames bare EXIF and XMP payloads for the format. JPEG uses the same APP1 marker for both, so
  // the signature put in front is what tells them apart on the next read.
  if (exif) {
    if (format == "jpg") {
      QV_TRY(write_container_chunk(out, format, "\xE1", std::string(kExifSignature) + *exif, path));
    } else {
      QV_TRY(write_container_chunk(out, format, format == "png" ? "eXIf" : "EXIF", *exif, path));
    }
  }
  if (xmp) {
    if (format == "jpg") {
      QV_TRY(write_container_chunk(out, format, "\xE1", std::string(XMP_NAMESPACE_HEADER) + *xmp, path));
    } else if (format == "png") {
      // The five NULs are the iTXt header fields: the end of the keyword, the compression flag and
      // method (uncompressed), and the ends of an empty language tag and an empty translated
      // keyword.
      QV_TRY(write_container_chunk(out, format, "iTXt", std::string(kPngXmpKeyword) + std::string(5, '\0') + *xmp,
                                   path));
    } else {
      QV_TRY(write_container_chunk(out, format, "XMP ", *xmp, path));
    }
  }
  return {};
}

Result<std::string> rewrite_container_metadata(std::string_view bytes, std::string_view format,
                                               const core::MetadataEdits& edits, std::uint64_t output_limit,
                                               const std::filesystem::path& path) {
  if (format == "tiff") {
    const ExifBlock block = QV_TRY(core::parse_exif_block(bytes, path));
    // A next directory means more pages. The edit is refused before anything is rewritten.
    if (block.ifd0_next != 0) return std::unexpected(container_error(path, kMultiPageTiffEdit));
    return rewrite_exif_block(block, edits, true);
  }
  const auto chunks = QV_TRY(walk_image_container(bytes, format, path));
  bool exif_present = false;
  bool xmp_present = false;
  // A first pass, because JPEG blocks and a new VP8X header are written ahead of the copied
  // chunks. PNG raw profiles don't count as present, so a file with only those can still get a
  // regular EXIF or XMP store.
  for (const ContainerChunk& c : chunks) {
    if (exif_payload(c)) exif_present = true;
    if (QV_TRY(find_xmp_packet(c, path))) xmp_present = true;
  }
  const auto sets = [&](std::string_view key) {
    const auto it = edits.set.find(std::string(key));
    return it != edits.set.end() && !it->second.empty();
  };
  std::optional<std::string> new_exif;
  std::optional<std::string> new_xmp;
  // A new EXIF block is made only for a non-empty value of one of these four keys, while any
  // non-empty value leads to a new XMP packet. An edit that only removes fields creates neither.
  if (!exif_present && (sets("artist") || sets("copyright") || sets("date_taken") || sets("description"))) {
    new_exif = QV_TRY(rewrite_exif_payload(EMPTY_EXIF_BLOCK, edits, path));
  }
  if (!xmp_present && std::ranges::any_of(edits.set, [](const auto& kv) { return !kv.second.empty(); })) {
    new_xmp = QV_TRY(rewrite_xmp_packet(EMPTY_XMP_PACKET, edits, path));
  }
  const bool webp = format == "webp";
  // Copies the SOI, the PNG signature or the 12-byte RIFF header. The RIFF size in it is still
  // that of the source until it is patched at the end.
  std::string out(bytes.substr(0, format == "jpg" ? 2 : format == "png" ? 8 : 12));
  const bool has_vp8x = std::ranges::any_of(chunks, [](const ContainerChunk& c) { return c.kind == "VP8X"; });
  // Bits of the VP8X flags byte: 0x08 announces EXIF and 0x04 XMP. They stand for stores this edit
  // adds, not for those the file already has.
  std::uint8_t created_flags = 0;
  if (new_exif) created_flags |= 0x08;
  if (new_xmp) created_flags |= 0x04;
  if (format == "jpg") {
    // New JPEG blocks go right behind the SOI, ahead of the copied segments. PNG gets them before
    // IEND and WebP at the end of the file.
    QV_TRY(append_metadata_blocks(out, format, new_exif, new_xmp, path));
  } else if (webp && !has_vp8x && created_flags != 0) {
    const WebpCanvas canvas = QV_TRY(webp_canvas_size(chunks, path));
    std::string body(10, '\0');
    // The header is 10 bytes: flags, three zero bytes, then width and height less one in three
    // little-endian bytes each. A width of 640 is written as 639, bytes 7F 02 00.
    body[0] = static_cast<char>(created_flags | (canvas.alpha ? 0x10 : 0));
    for (int i = 0; i < 3; ++i) {
      body[4 + static_cast<std::size_t>(i)] = static_cast<char>(((canvas.width - 1) >> (8 * i)) & 0xFF);
      body[7 + static_cast<std::size_t>(i)] = static_cast<char>(((canvas.height - 1) >> (8 * i)) & 0xFF);
    }
    QV_TRY(write_container_chunk(out, format, "VP8X", body, path));
  }
  const bool drop_vendor = format == "jpg" && edits_remove_vendor_data(edits);
  // Where the multi-picture index's TIFF header and the scan stand, in the
  // source and in the copy.
  std::optional<std::array<std::size_t, 3>> mpf;  // source offset, copy offset, size
  std::optional<std::array<std::size_t, 2>> scan;  // source offset, copy offset
  const auto source_offset = [&](const ContainerChunk& c) {
    return static_cast<std::size_t>(c.whole.data() - bytes.data());
  };
  for (const ContainerChunk& c : chunks) {
    if (format == "png" && c.kind == "IEND") QV_TRY(append_metadata_blocks(out, format, new_exif, new_xmp, path));
    // Noted before the chunk is written, while out.size() is still where it will start. The 8
    // bytes skipped are the marker, the length and the signature, since the offsets count from the
    // TIFF header. Only the first index is used.
    if (format == "jpg" && is_jpeg_mpf(c) && !mpf) {
      constexpr std::size_t kTiffInSegment = 4 + kMpfSignature.size();
      mpf = {source_offset(c) + kTiffInSegment, out.size() + kTiffInSegment, c.body.size() - kMpfSignature.size()};
    }
    if (format == "jpg" && c.kind.size() == 1 && c.kind[0] == kSos) scan = {source_offset(c), out.size()};
    // The order of these branches matters: vendor data is dropped first, then EXIF and XMP are
    // picked out, so the PNG text branch sees only text that isn't the XMP packet.
    if (drop_vendor && is_jpeg_vendor_segment(c)) {
      // dropped with the group
    } else if (const auto payload = exif_payload(c)) {
      const std::string block = QV_TRY(rewrite_exif_payload(*payload, edits, path));
      QV_TRY(append_metadata_blocks(out, format, block, std::nullopt, path));
    } else if (auto packet = QV_TRY(find_xmp_packet(c, path))) {
      // An empty packet isn't valid XML, so editing begins from the empty template, as
      // rewrite_exif_payload does for an empty block.
      const std::string rewritten =
          QV_TRY(rewrite_xmp_packet(packet->empty() ? EMPTY_XMP_PACKET : std::string_view(*packet), edits, path));
      QV_TRY(append_metadata_blocks(out, format, std::nullopt, rewritten, path));
    } else if (format == "jpg" && is_photoshop_block(c)) {
      const IptcBlock rewritten = QV_TRY(parse_photoshop_resources(c.body, &edits, path));
      QV_TRY(write_container_chunk(out, format, c.kind, rewritten.bytes, path));
    } else if (format == "png" && is_png_text(c.kind)) {
      const PngTextChunk text = QV_TRY(parse_png_text(c.kind, c.body, kPngTextLimit, path));
      if (auto raw = QV_TRY(raw_profile_store(text, path))) {
        if (auto rewritten = QV_TRY(rewrite_raw_profile(*raw, edits, path))) {
          // Only the bytes are replaced; the profile's other members go back through
          // encode_raw_profile as they were read. If nothing is left of the profile, the chunk
          // isn't written at all.
          raw->profile.bytes = std::move(*rewritten);
          const std::string body = QV_TRY(encode_png_text_payload(text, encode_raw_profile(raw->profile), path));
          QV_TRY(write_container_chunk(out, format, c.kind, body, path));
        }
      } else if (std::ranges::any_of(png_text_groups(text),
                                     [&](std::string_view group) { return edits_remove_field(edits, group); })) {
        // dropped with the group
      } else if (png_text_touched(text, edits)) {
        // The replacement brings its own kind, which may differ from the source chunk's. No
        // replacement means the field was removed and the chunk is left out.
        if (const auto replacement = QV_TRY(png_text_field_value(text, edits, path))) {
          QV_TRY(write_container_chunk(out, format, replacement->kind, replacement->body, path));
        }
      } else {
        out += c.whole;
      }
    } else if (webp && c.kind == "VP8X") {
      if (c.body.empty()) return std::unexpected(container_error(path, "Truncated WebP extended header"));
      std::string body(c.body);
      // Adds the bits of the new stores and keeps those already set, such as alpha or animation.
      body[0] = static_cast<char>(static_cast<std::uint8_t>(body[0]) | created_flags);
      QV_TRY(write_container_chunk(out, format, c.kind, body, path));
    } else {
      out += c.whole;
    }
    // Checked after each chunk, so an oversized result stops early instead of being built to its
    // end.
    if (out.size() > output_limit) {
      return std::unexpected(container_error(path, "Edited image exceeds output/allocation limit"));
    }
  }
  if (mpf && scan) {
    // The change in distance between index and scan. With the index header at 1000 and the scan at
    // 5000 in the source, and 1200 and 5300 in the copy, delta is 4100 - 4000 = 100, and an offset
    // of 90000 becomes 90100. Growth ahead of the index moves both and cancels out.
    const std::int64_t delta = (static_cast<std::int64_t>((*scan)[1]) - static_cast<std::int64_t>((*mpf)[1])) -
                               (static_cast<std::int64_t>((*scan)[0]) - static_cast<std::int64_t>((*mpf)[0]));
    if (delta != 0) QV_TRY(shift_mpf_offsets(out, (*mpf)[1], (*mpf)[2], delta, path));
  }
  if (webp) {
    QV_TRY(append_metadata_blocks(out, format, new_exif, new_xmp, path));
    // Tested before the cast to 32 bits below, which would otherwise cut off the size. The size is
    // patched only now, after the last chunk has been appended.
    if (out.size() - 8 > 0xFFFF'FFFFu) return std::unexpected(container_error(path, "WebP exceeds RIFF size limit"));
    put_le32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  }
  // Repeated because the WebP blocks were appended after the loop's own check.
  if (out.size() > output_limit) {
    return std::unexpected(container_error(path, "Edited image exceeds output/allocation limit"));
  }
  return out;
}

}  // namespace quorvanta::engines::image_metadata
