/*
 * Turns members into ZIP bytes, passes them to a sink in file order and remembers what the central
 * directory needs to say about them. Whole members go through add(), streamed ones through
 * begin_member(), write_member_data() and end_member(), and finish() comes last. Header offsets
 * and the packed sizes of streamed members are read off the running count written_, so archive
 * bytes must reach the sink only through put(). A failed write makes the writer unusable, because
 * the sink may already hold part of a record. The two free encoding functions touch no writer
 * state.
 */
#include "core/detect/zip_writer.h"

#include <zlib.h>

#include <array>
#include <limits>

#include "core/detect/little_endian.h"
#include "core/detect/zip_members.h"
#include "core/detect/zip_records.h"
#include "platform/files/write_all.h"

namespace quorvanta::core {

namespace {

constexpr std::size_t kGatherBytes = 1 << 20;
// Both the longest name a 16-bit length can hold and the entry count from which the end record
// defers to ZIP64.
constexpr std::uint16_t kMarker16 = 0xFFFF;
constexpr std::uint16_t kVersionPlain = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint16_t kDosTimeMidnight = 0;
constexpr std::uint32_t kRegularFileType = 0100000;

// The marker value itself counts as too large: a real size of 0xFFFFFFFF written in 32 bits would
// be read as a reference to the ZIP64 field.
bool needs64(std::uint64_t v) { return v >= kZip64Marker32; }

std::uint32_t field32(std::uint64_t v) {
  return needs64(v) ? kZip64Marker32 : static_cast<std::uint32_t>(v);
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::expected<void, IoError> FdZipSink::write(std::string_view bytes) {
  if (pending_.size() + bytes.size() <= kGatherBytes) {
    pending_.append(bytes);
    return {};
  }
  // What is gathered goes out first so that the bytes keep their order. With 700,000 bytes
  // pending, a write of 400,000 would pass the limit of 1,048,576, so the 700,000 are written and
  // the 400,000 become the new pending data.
  if (auto flushed = flush(); !flushed) return flushed;
  if (bytes.size() <= kGatherBytes) {
    pending_.append(bytes);
    return {};
  }
  return platform::write_all(fd_, bytes);
}

std::expected<void, IoError> FdZipSink::flush() {
  if (pending_.empty()) return {};
  auto written = platform::write_all(fd_, pending_);
  // Cleared even when the write failed, so a later flush does not send the same bytes again.
  pending_.clear();
  return written;
}

// Counts bytes once the sink has accepted them, which for a gathering sink can be before they are
// written out. Offsets are relative to the first byte this writer put, not to anything the sink
// held earlier.
Result<void> ZipWriter::put(std::string_view bytes) {
  if (auto written = sink_.write(bytes); !written) {
    failed_ = true;
    if (auto inside = error_in_io_error(written.error())) return std::unexpected(std::move(*inside));
    return std::unexpected(error_from_io(operation_, path_, std::move(written).error(), true));
  }
  written_ += bytes.size();
  return {};
}

Result<void> ZipWriter::add_deflated(std::string_view name, std::string_view data, int level,
                                     const ZipMemberOptions& options) {
  // zlib counts input and output in uInt; halving the limit leaves room for deflateBound's
  // slightly larger result as well. Larger data is stored, not refused.
  if (data.size() > std::numeric_limits<uInt>::max() / 2) return add_stored(name, data, options);
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    failed_ = true;
    return std::unexpected(error_new(ErrorKind::EncodeFailed, operation_, path_, "deflate initialisation failed"));
  }
  std::string packed(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int status = deflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    failed_ = true;
    return std::unexpected(error_new(ErrorKind::EncodeFailed, operation_, path_, "deflate failed"));
  }
  // Empty data takes this path too: its DEFLATE stream is 2 bytes long, which is not below 0.
  if (produced >= data.size()) return add_stored(name, data, options);
  packed.resize(produced);
  return add(name, kZipDeflated, zip_crc32(data), data.size(), packed, options);
}

Result<void> ZipWriter::add_stored(std::string_view name, std::string_view data,
                                   const ZipMemberOptions& options) {
  return add(name, kZipStored, zip_crc32(data), data.size(), data, options);
}

Result<void> ZipWriter::add_raw(std::string_view name, const ZipRawMember& member,
                                const ZipMemberOptions& options) {
  return add(name, member.method, member.crc32, member.unpacked_size, member.packed, options, member.kept);
}

Result<void> ZipWriter::add(std::string_view name, std::uint16_t method, std::uint32_t crc32,
                            std::uint64_t unpacked, std::string_view packed,
                            const ZipMemberOptions& options, const std::optional<ZipKeptFields>& kept) {
  QV_TRY(usable());
  if (name.size() > kMarker16) {
    return std::unexpected(
        error_new(ErrorKind::EncodeFailed, operation_, path_, "ZIP member name is too long"));
  }
  const bool zip64 = options.zip64_local_header || needs64(unpacked) || needs64(packed.size());
  // Kept flags are taken over whole apart from the descriptor bit, so 0x0808 becomes 0x0800. The
  // name is then not examined and must be in the encoding those flags state.
  const std::uint16_t flags = kept ? static_cast<std::uint16_t>(kept->flags & ~kZipDescriptorFlag)
                                   : static_cast<std::uint16_t>(is_ascii(name) ? 0 : kUtf8NameFlag);
  const std::uint16_t dos_time = kept ? kept->dos_time : kDosTimeMidnight;
  const std::uint16_t dos_date = kept ? kept->dos_date : kDosDate1980;
  std::string header;
  header.reserve(30 + name.size() + 20);
  header.append(kZipLocalSignature);
  put16(header, zip64 ? kVersionZip64 : kVersionPlain);
  put16(header, flags);
  put16(header, method);
  put16(header, dos_time);
  put16(header, dos_date);
  put32(header, crc32);
  put32(header, zip64 ? kZip64Marker32 : static_cast<std::uint32_t>(packed.size()));
  put32(header, zip64 ? kZip64Marker32 : static_cast<std::uint32_t>(unpacked));
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, zip64 ? 20 : 0);
  header.append(name);
  // The ZIP64 block gives the unpacked size first, the reverse of the two 32-bit fields above. It
  // takes 20 bytes: 4 for id and length, then two sizes of 8.
  if (zip64) {
    put16(header, 0x0001);
    put16(header, 16);
    put64(header, unpacked);
    put64(header, packed.size());
  }
  const std::uint64_t offset = written_;
  QV_TRY(put(header));
  QV_TRY(put(packed));
  members_.push_back(Central{std::string(name), method, crc32, unpacked, packed.size(), offset,
                             options.unix_mode & 07777, zip64, flags, dos_time, dos_date, std::string(),
                             std::nullopt});
  return {};
}

Result<ZipEncodedSummary> zip_encode_member_data(ByteReader& data, std::uint16_t method, int level,
                                                 const ZipPackedPieces& out,
                                                 std::string_view operation,
                                                 const std::filesystem::path& path) {
  constexpr std::size_t kChunk = 32768;
  z_stream zs{};
  const bool deflating = method == kZipDeflated;
  if (deflating &&
      deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, operation, path, "cannot start DEFLATE"));
  }
  // Ends the stream on every return path, including errors from `out`. For stored data the stream
  // was never initialised, so `active` is false.
  struct End {
    z_stream* zs;
    bool active;
    ~End() {
      if (active) deflateEnd(zs);
    }
  } end{&zs, deflating};
  std::string in(kChunk, '\0');
  std::string packed(kChunk, '\0');
  uLong crc = crc32(0L, Z_NULL, 0);
  ZipEncodedSummary summary;
  // Input bytes not yet reported to `out`. DEFLATE can take in several reads before it emits
  // anything: after three reads of 32,768 bytes with output only on the third, the first piece
  // reports 98,304 and further pieces of that read report 0.
  std::uint64_t unreported = 0;
  auto compress = [&](std::size_t n, int flush) -> Result<void> {
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = reinterpret_cast<Bytef*>(packed.data());
      zs.avail_out = static_cast<uInt>(packed.size());
      // Z_BUF_ERROR is not treated as a failure: when the output buffer was filled exactly, the
      // extra round may find nothing left to do and return it.
      if (deflate(&zs, flush) == Z_STREAM_ERROR) {
        return std::unexpected(error_new(ErrorKind::EncodeFailed, operation, path, "DEFLATE failed"));
      }
      const std::size_t produced = packed.size() - zs.avail_out;
      if (produced > 0) {
        QV_TRY(out(std::string_view(packed.data(), produced), unreported));
        unreported = 0;
      }
    } while (zs.avail_out == 0);
    return {};
  };
  for (;;) {
    auto got = data.read(std::span<char>(in.data(), in.size()));
    if (!got) {
      if (got.error().kind() == IoErrorKind::Interrupted) continue;
      if (auto inside = error_in_io_error(got.error())) return std::unexpected(std::move(*inside));
      return std::unexpected(error_from_io(operation, path, std::move(got).error(), false));
    }
    const std::size_t n = *got;
    if (n == 0) break;
    summary.size += n;
    unreported += n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(n));
    if (deflating) {
      QV_TRY(compress(n, Z_NO_FLUSH));
    } else {
      QV_TRY(out(std::string_view(in.data(), n), unreported));
      unreported = 0;
    }
  }
  if (deflating) QV_TRY(compress(0, Z_FINISH));
  if (unreported > 0) QV_TRY(out(std::string_view(), unreported));
  summary.crc32 = static_cast<std::uint32_t>(crc);
  return summary;
}

// Returns no checksum: end_member() needs the CRC-32 and size of the whole member, which the
// caller must work out besides packing the parts.
Result<std::string> zip_deflate_part(std::string_view history, std::string_view data, int level,
                                     bool last, std::string_view operation,
                                     const std::filesystem::path& path) {
  if (data.size() > std::numeric_limits<uInt>::max() / 2 || history.size() > 32768) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, operation, path, "DEFLATE part too large"));
  }
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, operation, path, "cannot start DEFLATE"));
  }
  struct End {
    z_stream* zs;
    ~End() { deflateEnd(zs); }
  } end{&zs};
  // Matches may point into the history without its bytes being emitted again, since a decoder
  // already has them from the preceding parts. The history must therefore be exactly the bytes
  // just before `data`.
  if (!history.empty() &&
      deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(history.data()),
                           static_cast<uInt>(history.size())) != Z_OK) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, operation, path, "DEFLATE failed"));
  }
  // A sync flush adds at most an empty stored block and a few bits.
  std::string packed(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(packed.data());
  zs.avail_out = static_cast<uInt>(packed.size());
  const int status = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  // A completely full buffer is refused even with status Z_OK, because zlib may then still hold
  // back output of the flush.
  if (status != (last ? Z_STREAM_END : Z_OK) || zs.avail_in != 0 || zs.avail_out == 0) {
    return std::unexpected(error_new(ErrorKind::EncodeFailed, operation, path, "DEFLATE failed"));
  }
  packed.resize(zs.total_out);
  return packed;
}

// Gate for whatever starts a member or the directory. An open member blocks it, whereas
// write_member_data() and end_member() require one.
Result<void> ZipWriter::usable() const {
  if (failed_ || finished_ || open_) {
    return std::unexpected(
        error_new(ErrorKind::EncodeFailed, operation_, path_, "ZIP writer is no longer usable"));
  }
  return {};
}

Result<ZipWrittenMember> ZipWriter::add_streamed(std::string_view name, ByteReader& data,
                                                 const ZipStreamedMember& member) {
  QV_TRY(begin_member(name, member));
  auto encoded = zip_encode_member_data(
      data, member.method, member.level,
      [this](std::string_view packed, std::uint64_t) { return write_member_data(packed); },
      operation_, path_);
  // By now the local header has been put, so a reader's error must end the writer's use as well. A
  // name or method refused by begin_member() leaves the writer usable, as nothing was written.
  if (!encoded) {
    failed_ = true;
    return std::unexpected(std::move(encoded).error());
  }
  return end_member(*encoded);
}

Result<void> ZipWriter::begin_member(std::string_view name, const ZipStreamedMember& member) {
  QV_TRY(usable());
  if (name.size() > kMarker16 || member.extra.size() + 20 > kMarker16) {
    return std::unexpected(
        error_new(ErrorKind::EncodeFailed, operation_, path_, "ZIP member name is too long"));
  }
  if (member.method != kZipStored && member.method != kZipDeflated) {
    return std::unexpected(
        error_new(ErrorKind::EncodeFailed, operation_, path_, "unsupported ZIP compression method"));
  }
  const bool zip64 = member.large;
  const std::uint16_t flags = kUtf8NameFlag | kZipDescriptorFlag;
  std::string header;
  header.append(kZipLocalSignature);
  put16(header, zip64 ? kVersionZip64 : kVersionPlain);
  put16(header, flags);
  put16(header, member.method);
  put16(header, member.dos_time);
  put16(header, member.dos_date);
  // CRC-32 and sizes are not known yet, and the descriptor flag sends readers to the record after
  // the data. For a large member the markers and the zeroed ZIP64 block announce 8-byte sizes
  // there.
  put32(header, 0);
  put32(header, zip64 ? kZip64Marker32 : 0);
  put32(header, zip64 ? kZip64Marker32 : 0);
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, static_cast<std::uint16_t>((zip64 ? 20 : 0) + member.extra.size()));
  header.append(name);
  if (zip64) {
    put16(header, 0x0001);
    put16(header, 16);
    put64(header, 0);
    put64(header, 0);
  }
  header.append(member.extra);
  const std::uint64_t offset = written_;
  QV_TRY(put(header));
  // written_ now stands just past the header. For a header at 100 with a 5-byte name, no extra
  // field and no ZIP64 block, offset is 100 and data_start is 135.
  open_ = OpenMember{std::string(name), member, offset, written_};
  return {};
}

Result<void> ZipWriter::write_member_data(std::string_view packed) {
  if (failed_ || !open_) {
    return std::unexpected(
        error_new(ErrorKind::EncodeFailed, operation_, path_, "ZIP writer is no longer usable"));
  }
  if (packed.empty()) return {};
  return put(packed);
}

Result<ZipWrittenMember> ZipWriter::end_member(const ZipEncodedSummary& data) {
  if (failed_ || !open_) {
    return std::unexpected(
        error_new(ErrorKind::EncodeFailed, operation_, path_, "ZIP writer is no longer usable"));
  }
  const OpenMember open = std::move(*open_);
  open_.reset();
  const ZipStreamedMember& member = open.options;
  const bool zip64 = member.large;
  // The packed size is what was put since data_start, so it must be computed before the descriptor
  // goes out. The unpacked size and CRC-32 are taken from the caller.
  ZipWrittenMember written{data.size, data.crc32, written_ - open.data_start, open.offset};
  // The local header with its 32-bit layout is already in the sink and cannot be widened, so the
  // whole archive is given up.
  if (!zip64 && (needs64(written.size) || needs64(written.packed_size))) {
    failed_ = true;
    return std::unexpected(error_new(ErrorKind::EncodeFailed, operation_, path_,
                                     "ZIP member grew past 4 GiB without ZIP64 sizes"));
  }
  std::string descriptor;
  descriptor.append("PK\x07\x08", 4);
  put32(descriptor, written.crc32);
  // The width must agree with the local header: 24 bytes in all with ZIP64, otherwise 16. The
  // packed size comes first here, unlike in the ZIP64 extra block.
  if (zip64) {
    put64(descriptor, written.packed_size);
    put64(descriptor, written.size);
  } else {
    put32(descriptor, static_cast<std::uint32_t>(written.packed_size));
    put32(descriptor, static_cast<std::uint32_t>(written.size));
  }
  QV_TRY(put(descriptor));
  members_.push_back(Central{open.name, member.method, written.crc32, written.size,
                             written.packed_size, written.local_header_offset, 0, zip64,
                             static_cast<std::uint16_t>(kUtf8NameFlag | kZipDescriptorFlag),
                             member.dos_time, member.dos_date, member.extra,
                             member.external_attributes});
  return written;
}

Result<void> ZipWriter::finish() {
  QV_TRY(usable());
  // Set before anything is written, so a finish() that fails cannot be repeated and append a
  // second directory.
  finished_ = true;
  const std::uint64_t directory_offset = written_;
  std::string directory;
  for (const Central& m : members_) {
    std::string extra;
    // Holds only the values that overflow, in this fixed order, because readers assign them to the
    // marked fields in turn. A small member at offset 5,000,000,000 gets 8 bytes holding just the
    // offset, and its two size fields stay plain.
    if (needs64(m.unpacked)) put64(extra, m.unpacked);
    if (needs64(m.packed)) put64(extra, m.packed);
    if (needs64(m.offset)) put64(extra, m.offset);
    const bool zip64 = m.zip64_local || !extra.empty();
    directory.append("PK\x01\x02", 4);
    put16(directory,
          static_cast<std::uint16_t>((3 << 8) | (zip64 ? kVersionZip64 : kVersionPlain)));
    put16(directory, zip64 ? kVersionZip64 : kVersionPlain);
    put16(directory, m.flags);
    put16(directory, m.method);
    put16(directory, m.dos_time);
    put16(directory, m.dos_date);
    put32(directory, m.crc32);
    put32(directory, field32(m.packed));
    put32(directory, field32(m.unpacked));
    put16(directory, static_cast<std::uint16_t>(m.name.size()));
    put16(directory, static_cast<std::uint16_t>((extra.empty() ? 0 : 4 + extra.size()) +
                                                m.extra.size()));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // Members from add() carry their Unix mode in the upper half: 0644 gives 0x81A40000. A
    // streamed member's own value is used even when it is 0.
    put32(directory, m.external_attributes.value_or((kRegularFileType | m.mode) << 16));
    put32(directory, field32(m.offset));
    directory.append(m.name);
    if (!extra.empty()) {
      put16(directory, 0x0001);
      put16(directory, static_cast<std::uint16_t>(extra.size()));
      directory.append(extra);
    }
    directory.append(m.extra);
    if (directory.size() >= kGatherBytes) {
      QV_TRY(put(directory));
      directory.clear();
    }
  }
  QV_TRY(put(directory));
  const std::uint64_t directory_size = written_ - directory_offset;
  const std::uint64_t count = members_.size();
  std::string end;
  if (count >= kMarker16 || needs64(directory_size) || needs64(directory_offset)) {
    const std::uint64_t record_at = written_;
    end.append("PK\x06\x06", 4);
    // The record's length without its signature and this field: 2 + 2 + 4 + 4 bytes and four
    // 8-byte values make 44.
    put64(end, 44);
    put16(end, (3 << 8) | kVersionZip64);
    put16(end, kVersionZip64);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, directory_size);
    put64(end, directory_offset);
    end.append("PK\x06\x07", 4);
    put32(end, 0);
    put64(end, record_at);
    put32(end, 1);
  }
  end.append("PK\x05\x06", 4);
  put16(end, 0);
  put16(end, 0);
  const std::uint16_t count16 = count >= kMarker16 ? kMarker16 : static_cast<std::uint16_t>(count);
  put16(end, count16);
  put16(end, count16);
  put32(end, field32(directory_size));
  put32(end, field32(directory_offset));
  put16(end, 0);
  QV_TRY(put(end));
  // Earlier writes may only have been gathered, so the archive is complete only when this succeeds
  // too.
  if (auto flushed = sink_.flush(); !flushed) {
    failed_ = true;
    return std::unexpected(error_from_io(operation_, path_, std::move(flushed).error(), true));
  }
  return {};
}

}  // namespace quorvanta::core
