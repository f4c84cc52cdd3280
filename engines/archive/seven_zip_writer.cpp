#include "engines/archive/seven_zip_writer.h"

#include <lzma.h>

#include <array>
#include <vector>

#include "engines/archive/archive_errors.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_decoding.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::uint32_t kPreset = 6;
constexpr std::size_t kStartHeaderBytes = 32;

void put_number(std::string& out, std::uint64_t value) {
  // The 7z variable-length number: the leading 1-bits of the first byte
  // count the low-order bytes that follow.
  int extra = 0;
  while (extra < 8 && value >= (std::uint64_t{1} << (7 * (extra + 1)))) ++extra;
  if (extra == 8) {
    out.push_back(static_cast<char>(0xFF));
  } else {
    const auto high = static_cast<std::uint8_t>(value >> (8 * extra));
    const auto mask = static_cast<std::uint8_t>(0xFF00U >> extra);
    out.push_back(static_cast<char>(mask | high));
  }
  for (int i = 0; i < extra; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string bit_vector(const std::vector<bool>& bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  }
  return out;
}

void put_property(std::string& out, std::uint8_t id, const std::string& data) {
  out.push_back(static_cast<char>(id));
  put_number(out, data.size());
  out += data;
}

std::string utf16le(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t point = c;
    std::size_t length = 1;
    if (c >= 0xF0) {
      point = c & 0x07U;
      length = 4;
    } else if (c >= 0xE0) {
      point = c & 0x0FU;
      length = 3;
    } else if (c >= 0xC0) {
      point = c & 0x1FU;
      length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3FU);
    }
    i += length;
    if (point >= 0x10000) {
      point -= 0x10000;
      put_le(out, 0xD800 + (point >> 10), 2);
      put_le(out, 0xDC00 + (point & 0x3FF), 2);
    } else {
      put_le(out, point, 2);
    }
  }
  put_le(out, 0, 2);
  return out;
}

}  // namespace

struct SevenZipWriter::Encoder {
  lzma_stream stream = LZMA_STREAM_INIT;
  std::uint8_t property = 0;
  std::array<char, kMemberChunkBytes> buffer{};
  ~Encoder() { lzma_end(&stream); }
};

std::uint32_t seven_zip_attributes(bool is_directory, std::uint32_t mode) {
  if (is_directory) return k7zFolderAttributes;
  return (mode & 0100U) != 0 ? k7zExecutableAttributes : k7zFileAttributes;
}

core::Result<std::uint64_t> seven_zip_filetime(std::uint64_t seconds, std::uint32_t nanos,
                                               const std::filesystem::path& display_path) {
  __extension__ using Wide = unsigned __int128;
  const Wide t = Wide{seconds} * 1000000000U + nanos;
  const Wide ticks = t / 100 + kFiletimeUnixEpoch;
  if (ticks > Wide{UINT64_MAX}) {
    return std::unexpected(archive_error(core::ErrorKind::DecodeFailed, display_path,
                                         "7Z modification time out of range"));
  }
  return static_cast<std::uint64_t>(ticks);
}

SevenZipWriter::SevenZipWriter(BoundedOutputWriter& out, std::filesystem::path display_path,
                               ArchiveBudget budget)
    : out_(out), path_(std::move(display_path)), budget_(std::move(budget)) {}

SevenZipWriter::~SevenZipWriter() = default;

core::Result<void> SevenZipWriter::put(std::string_view bytes) {
  if (auto written = out_.write_all(std::span<const char>(bytes.data(), bytes.size())); !written) {
    return std::unexpected(error_from_reader_io(path_, written.error()));
  }
  return {};
}

core::Result<void> SevenZipWriter::start() {
  if (auto at = out_.seek(kStartHeaderBytes); !at) {
    return std::unexpected(error_from_reader_io(path_, at.error()));
  }
  return {};
}

core::Result<void> SevenZipWriter::add(std::string_view name, bool is_directory,
                                       std::uint64_t filetime, std::uint32_t attributes,
                                       core::ByteReader* data) {
  QV_TRY(check_archive_deadline(budget_, path_));
  Entry entry{std::string(name), false, is_directory, 0, 0, filetime, attributes};
  if (!is_directory && data != nullptr) {
    std::array<char, kMemberChunkBytes> chunk;
    for (;;) {
      auto got = data->read(chunk);
      if (!got) {
        if (got.error().kind() == core::IoErrorKind::Interrupted) continue;
        return std::unexpected(error_from_reader_io(path_, got.error()));
      }
      if (*got == 0) break;
      if (!encoder_) {
        encoder_ = std::make_unique<Encoder>();
        lzma_options_lzma options{};
        lzma_lzma_preset(&options, kPreset);
        lzma_filter filters[2]{};
        filters[0].id = LZMA_FILTER_LZMA2;
        filters[0].options = &options;
        filters[1].id = LZMA_VLI_UNKNOWN;
        if (lzma_raw_encoder(&encoder_->stream, filters) != LZMA_OK ||
            lzma_properties_encode(&filters[0], &encoder_->property) != LZMA_OK) {
          return std::unexpected(archive_decode_error(path_, "cannot start the 7Z encoder"));
        }
      }
      const std::span<const char> bytes(chunk.data(), *got);
      entry.size += bytes.size();
      entry.crc32 = update_crc32(entry.crc32, bytes);
      lzma_stream& s = encoder_->stream;
      s.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
      s.avail_in = bytes.size();
      while (s.avail_in > 0) {
        s.next_out = reinterpret_cast<std::uint8_t*>(encoder_->buffer.data());
        s.avail_out = encoder_->buffer.size();
        if (lzma_code(&s, LZMA_RUN) != LZMA_OK) {
          return std::unexpected(archive_decode_error(path_, "7Z encoding failed"));
        }
        const std::size_t made = encoder_->buffer.size() - s.avail_out;
        QV_TRY(put(std::string_view(encoder_->buffer.data(), made)));
        packed_ += made;
      }
    }
    entry.has_data = entry.size > 0;
    unpacked_ += entry.size;
  }
  entries_.push_back(std::move(entry));
  return {};
}

core::Result<void> SevenZipWriter::finish() {
  QV_TRY(check_archive_deadline(budget_, path_));
  if (encoder_) {
    lzma_stream& s = encoder_->stream;
    s.avail_in = 0;
    for (;;) {
      s.next_out = reinterpret_cast<std::uint8_t*>(encoder_->buffer.data());
      s.avail_out = encoder_->buffer.size();
      const lzma_ret status = lzma_code(&s, LZMA_FINISH);
      if (status != LZMA_OK && status != LZMA_STREAM_END) {
        return std::unexpected(archive_decode_error(path_, "7Z encoding failed"));
      }
      const std::size_t made = encoder_->buffer.size() - s.avail_out;
      QV_TRY(put(std::string_view(encoder_->buffer.data(), made)));
      packed_ += made;
      if (status == LZMA_STREAM_END) break;
    }
  }

  std::string header;
  header.push_back(0x01);
  std::vector<const Entry*> with_data;
  for (const Entry& entry : entries_) {
    if (entry.has_data) with_data.push_back(&entry);
  }
  if (!with_data.empty()) {
    header.push_back(0x04);
    header.push_back(0x06);
    put_number(header, 0);
    put_number(header, 1);
    header.push_back(0x09);
    put_number(header, packed_);
    header.push_back(0x00);
    header.push_back(0x07);
    header.push_back(0x0B);
    put_number(header, 1);
    header.push_back(0x00);
    put_number(header, 1);  // one coder
    header.push_back(0x21);  // id length 1, with properties
    header.push_back(0x21);  // LZMA2
    put_number(header, 1);
    header.push_back(static_cast<char>(encoder_->property));
    header.push_back(0x0C);
    put_number(header, unpacked_);
    header.push_back(0x00);
    header.push_back(0x08);
    header.push_back(0x0D);
    put_number(header, with_data.size());
    if (with_data.size() > 1) {
      header.push_back(0x09);
      for (std::size_t i = 0; i + 1 < with_data.size(); ++i) put_number(header, with_data[i]->size);
    }
    header.push_back(0x0A);
    header.push_back(0x01);
    for (const Entry* entry : with_data) put_le(header, entry->crc32, 4);
    header.push_back(0x00);
    header.push_back(0x00);
  }
  if (!entries_.empty()) {
    header.push_back(0x05);
    put_number(header, entries_.size());
    if (with_data.size() != entries_.size()) {
      std::vector<bool> empty_stream;
      std::vector<bool> empty_file;
      for (const Entry& entry : entries_) {
        empty_stream.push_back(!entry.has_data);
        if (!entry.has_data) empty_file.push_back(!entry.is_directory);
      }
      put_property(header, 0x0E, bit_vector(empty_stream));
      if (std::find(empty_file.begin(), empty_file.end(), true) != empty_file.end()) {
        put_property(header, 0x0F, bit_vector(empty_file));
      }
    }
    std::string names(1, '\0');
    std::string times("\x01\x00", 2);
    std::string attributes("\x01\x00", 2);
    for (const Entry& entry : entries_) {
      names += utf16le(entry.name);
      put_le(times, entry.filetime, 8);
      put_le(attributes, entry.attributes, 4);
    }
    put_property(header, 0x11, names);
    put_property(header, 0x14, times);
    put_property(header, 0x15, attributes);
    header.push_back(0x00);
  }
  header.push_back(0x00);
  QV_TRY(put(header));

  std::string tail;
  put_le(tail, packed_, 8);
  put_le(tail, header.size(), 8);
  put_le(tail, update_crc32(0, header), 4);
  std::string start("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  put_le(start, update_crc32(0, tail), 4);
  start += tail;
  if (auto at = out_.seek(0); !at) return std::unexpected(error_from_reader_io(path_, at.error()));
  return put(start);
}

}  // namespace quorvanta::engines::archive
