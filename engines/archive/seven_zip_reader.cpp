#include "engines/archive/seven_zip_reader.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engines/archive/archive_errors.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/lzma2_segments.h"
#include "engines/archive/seven_zip_coders.h"
#include "engines/archive/saturating.h"
#include "engines/archive/seven_zip_index.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::string_view kSignature{"7z\xBC\xAF\x27\x1C", 6};
constexpr std::size_t kSignatureHeaderBytes = 32;
constexpr std::size_t kInputBufferBytes = 8192;
constexpr std::uint64_t kMaxCoders = 64;
constexpr int kMaxHeaderNesting = 4;

enum : std::uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreams = 0x03,
  kMainStreams = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreams = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kNames = 0x11,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

std::unexpected<core::Error> malformed(const std::filesystem::path& path, std::string_view text) {
  return std::unexpected(archive_decode_error(path, text));
}

// A forward reader over header bytes in memory.
class Cursor {
 public:
  Cursor(std::string_view data, const std::filesystem::path& path) : data_(data), path_(path) {}

  std::size_t remaining() const { return data_.size() - pos_; }

  core::Result<std::string_view> take(std::uint64_t n) {
    if (n > remaining()) return malformed(path_, "truncated 7Z header");
    const std::string_view out = data_.substr(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }
  core::Result<std::uint8_t> byte() {
    const std::string_view b = QV_TRY(take(1));
    return static_cast<std::uint8_t>(b[0]);
  }
  core::Result<std::uint64_t> little(std::size_t bytes) {
    const std::string_view b = QV_TRY(take(bytes));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      value |= std::uint64_t{static_cast<unsigned char>(b[i])} << (8 * i);
    }
    return value;
  }
  core::Result<std::uint64_t> number() {
    const std::uint8_t first = QV_TRY(byte());
    std::uint8_t mask = 0x80;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const std::uint64_t high = first & (mask - 1U);
        return value | (high << (8 * i));
      }
      value |= std::uint64_t{QV_TRY(byte())} << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  // A count that must be backed by at least one byte each of what remains,
  // so that a forged count never decides an allocation.
  core::Result<std::uint64_t> count() {
    const std::uint64_t n = QV_TRY(number());
    if (n > remaining()) return malformed(path_, "7Z header count exceeds its data");
    return n;
  }
  core::Result<void> expect(std::uint8_t id) {
    const std::uint8_t found = QV_TRY(byte());
    if (found != id) return malformed(path_, "unexpected 7Z header property");
    return {};
  }
  core::Result<std::vector<bool>> bits(std::uint64_t n) {
    const std::string_view b = QV_TRY(take((n + 7) / 8));
    std::vector<bool> out(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = (static_cast<unsigned char>(b[i / 8]) & (0x80U >> (i % 8))) != 0;
    }
    return out;
  }
  core::Result<std::vector<bool>> defined_bits(std::uint64_t n) {
    const std::uint8_t all = QV_TRY(byte());
    if (all != 0) return std::vector<bool>(static_cast<std::size_t>(n), true);
    return bits(n);
  }
  core::Result<std::vector<std::optional<std::uint32_t>>> digests(std::uint64_t n) {
    if (n > remaining() * 8) return malformed(path_, "truncated 7Z header");
    const std::vector<bool> defined = QV_TRY(defined_bits(n));
    std::vector<std::optional<std::uint32_t>> out(defined.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (defined[i]) out[i] = static_cast<std::uint32_t>(QV_TRY(little(4)));
    }
    return out;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  const std::filesystem::path& path_;
};

struct PackedStreams {
  std::uint64_t position = 0;
  std::vector<std::uint64_t> sizes;
};

struct Folder {
  std::vector<SevenZipCoder> coders;
  std::vector<SevenZipBinding> bindings;
  std::vector<std::uint64_t> packed_inputs;
  std::vector<std::uint64_t> out_sizes;
  std::uint64_t main_output = 0;
  std::uint64_t unpacked_size = 0;
  std::optional<std::uint32_t> crc32;
};

struct StreamsInfo {
  PackedStreams packed;
  std::vector<Folder> folders;
  // Per folder: its sub-stream sizes and CRC-32s.
  std::vector<std::vector<std::uint64_t>> sub_sizes;
  std::vector<std::vector<std::optional<std::uint32_t>>> sub_crcs;
};

class HeaderParser {
 public:
  HeaderParser(const std::filesystem::path& path, const ArchiveBudget& budget)
      : path_(path), budget_(budget) {}

  core::Result<PackedStreams> pack_info(Cursor& c) {
    PackedStreams packed;
    packed.position = QV_TRY(c.number());
    const std::uint64_t n = QV_TRY(c.count());
    for (;;) {
      const std::uint8_t id = QV_TRY(c.byte());
      if (id == kEnd) break;
      if (id == kSize) {
        packed.sizes.resize(static_cast<std::size_t>(n));
        for (auto& size : packed.sizes) size = QV_TRY(c.number());
      } else if (id == kCrc) {
        QV_TRY(c.digests(n));
      } else {
        return malformed(path_, "unexpected 7Z header property");
      }
    }
    if (packed.sizes.size() != n) return malformed(path_, "7Z packed sizes missing");
    return packed;
  }

  core::Result<Folder> folder(Cursor& c) {
    Folder folder;
    const std::uint64_t coders = QV_TRY(c.count());
    if (coders == 0 || coders > kMaxCoders) return malformed(path_, "7Z block coder count invalid");
    std::uint64_t total_in = 0;
    std::uint64_t total_out = 0;
    for (std::uint64_t i = 0; i < coders; ++i) {
      const std::uint8_t flags = QV_TRY(c.byte());
      if ((flags & 0xC0) != 0) return malformed(path_, "unsupported 7Z coder flags");
      SevenZipCoder coder;
      coder.method_id = std::string(QV_TRY(c.take(flags & 0x0F)));
      if ((flags & 0x10) != 0) {
        coder.in_streams = QV_TRY(c.number());
        coder.out_streams = QV_TRY(c.number());
        if (coder.in_streams > kMaxCoders || coder.out_streams > kMaxCoders) {
          return malformed(path_, "7Z coder stream count invalid");
        }
      }
      if ((flags & 0x20) != 0) {
        const std::uint64_t size = QV_TRY(c.number());
        coder.properties = std::string(QV_TRY(c.take(size)));
      }
      total_in += coder.in_streams;
      total_out += coder.out_streams;
      folder.coders.push_back(std::move(coder));
    }
    if (total_out == 0) return malformed(path_, "7Z block has no output");
    const std::uint64_t pairs = total_out - 1;
    if (pairs > total_in) return malformed(path_, "7Z block bindings invalid");
    std::vector<bool> bound_inputs(static_cast<std::size_t>(total_in), false);
    std::vector<bool> bound_outputs(static_cast<std::size_t>(total_out), false);
    for (std::uint64_t i = 0; i < pairs; ++i) {
      const std::uint64_t in = QV_TRY(c.number());
      const std::uint64_t out = QV_TRY(c.number());
      if (in >= total_in || out >= total_out || bound_inputs[static_cast<std::size_t>(in)] ||
          bound_outputs[static_cast<std::size_t>(out)]) {
        return malformed(path_, "7Z block bindings invalid");
      }
      bound_inputs[static_cast<std::size_t>(in)] = true;
      bound_outputs[static_cast<std::size_t>(out)] = true;
      folder.bindings.push_back({in, out});
    }
    const std::uint64_t packed_streams = total_in - pairs;
    if (packed_streams == 0) return malformed(path_, "7Z block bindings invalid");
    if (packed_streams == 1) {
      folder.packed_inputs.push_back(static_cast<std::uint64_t>(
          std::find(bound_inputs.begin(), bound_inputs.end(), false) - bound_inputs.begin()));
    } else {
      for (std::uint64_t i = 0; i < packed_streams; ++i) {
        const std::uint64_t in = QV_TRY(c.number());
        if (in >= total_in || bound_inputs[static_cast<std::size_t>(in)]) {
          return malformed(path_, "7Z block bindings invalid");
        }
        bound_inputs[static_cast<std::size_t>(in)] = true;
        folder.packed_inputs.push_back(in);
      }
    }
    folder.main_output = static_cast<std::uint64_t>(
        std::find(bound_outputs.begin(), bound_outputs.end(), false) - bound_outputs.begin());
    folder.out_sizes.resize(static_cast<std::size_t>(total_out));
    return folder;
  }

  core::Result<std::vector<Folder>> unpack_info(Cursor& c) {
    QV_TRY(c.expect(kFolder));
    const std::uint64_t n = QV_TRY(c.count());
    if (QV_TRY(c.byte()) != 0) return malformed(path_, "external 7Z block list unsupported");
    std::vector<Folder> folders;
    for (std::uint64_t i = 0; i < n; ++i) folders.push_back(QV_TRY(folder(c)));
    QV_TRY(c.expect(kCodersUnpackSize));
    for (Folder& folder : folders) {
      for (std::uint64_t& size : folder.out_sizes) size = QV_TRY(c.number());
      folder.unpacked_size = folder.out_sizes[static_cast<std::size_t>(folder.main_output)];
    }
    for (;;) {
      const std::uint8_t id = QV_TRY(c.byte());
      if (id == kEnd) break;
      if (id != kCrc) return malformed(path_, "unexpected 7Z header property");
      const auto crcs = QV_TRY(c.digests(folders.size()));
      for (std::size_t i = 0; i < folders.size(); ++i) folders[i].crc32 = crcs[i];
    }
    return folders;
  }

  core::Result<void> sub_streams(Cursor& c, StreamsInfo& info) {
    const std::size_t folders = info.folders.size();
    std::vector<std::uint64_t> counts(folders, 1);
    std::uint8_t id = QV_TRY(c.byte());
    if (id == kNumUnpackStream) {
      std::uint64_t total = 0;
      for (auto& n : counts) {
        n = QV_TRY(c.number());
        total = sat_add(total, n);
        if (total > budget_.max_output_entries) {
          return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, path_,
                                               "7Z entry count limit exceeded"));
        }
      }
      id = QV_TRY(c.byte());
    }
    info.sub_sizes.assign(folders, {});
    info.sub_crcs.assign(folders, {});
    for (std::size_t i = 0; i < folders; ++i) {
      const std::uint64_t n = counts[i];
      if (n == 0) continue;
      std::uint64_t sum = 0;
      auto& sizes = info.sub_sizes[i];
      if (id == kSize) {
        for (std::uint64_t k = 1; k < n; ++k) {
          const std::uint64_t size = QV_TRY(c.number());
          if (size > info.folders[i].unpacked_size - sum) {
            return malformed(path_, "7Z sub-stream sizes exceed their block");
          }
          sum += size;
          sizes.push_back(size);
        }
      } else if (n > 1) {
        return malformed(path_, "7Z sub-stream sizes missing");
      }
      sizes.push_back(info.folders[i].unpacked_size - sum);
    }
    if (id == kSize) id = QV_TRY(c.byte());
    std::uint64_t unknown = 0;
    for (std::size_t i = 0; i < folders; ++i) {
      const bool known = counts[i] == 1 && info.folders[i].crc32.has_value();
      if (!known) unknown += counts[i];
      info.sub_crcs[i].assign(static_cast<std::size_t>(counts[i]), std::nullopt);
      if (known) info.sub_crcs[i][0] = info.folders[i].crc32;
    }
    while (id != kEnd) {
      if (id != kCrc) return malformed(path_, "unexpected 7Z header property");
      const auto crcs = QV_TRY(c.digests(unknown));
      std::size_t next = 0;
      for (std::size_t i = 0; i < folders; ++i) {
        if (counts[i] == 1 && info.folders[i].crc32.has_value()) continue;
        for (auto& crc : info.sub_crcs[i]) crc = crcs[next++];
      }
      id = QV_TRY(c.byte());
    }
    return {};
  }

  core::Result<StreamsInfo> streams_info(Cursor& c) {
    StreamsInfo info;
    bool have_sub = false;
    for (;;) {
      const std::uint8_t id = QV_TRY(c.byte());
      if (id == kEnd) break;
      if (id == kPackInfo) {
        info.packed = QV_TRY(pack_info(c));
      } else if (id == kUnpackInfo) {
        info.folders = QV_TRY(unpack_info(c));
      } else if (id == kSubStreams) {
        QV_TRY(sub_streams(c, info));
        have_sub = true;
      } else {
        return malformed(path_, "unexpected 7Z header property");
      }
    }
    if (!have_sub) {
      info.sub_sizes.clear();
      info.sub_crcs.clear();
      for (const Folder& folder : info.folders) {
        info.sub_sizes.push_back({folder.unpacked_size});
        info.sub_crcs.push_back({folder.crc32});
      }
    }
    return info;
  }

  // The blocks with their absolute packed positions.
  core::Result<std::vector<SevenZipBlock>> blocks(const StreamsInfo& info,
                                                  std::uint64_t archive_size) {
    std::vector<SevenZipBlock> out;
    std::uint64_t offset = sat_add(kSignatureHeaderBytes, info.packed.position);
    std::size_t stream = 0;
    for (const Folder& folder : info.folders) {
      SevenZipBlock block;
      block.coders = folder.coders;
      block.bindings = folder.bindings;
      block.packed_inputs = folder.packed_inputs;
      block.out_sizes = folder.out_sizes;
      block.main_output = folder.main_output;
      block.unpacked_size = folder.unpacked_size;
      block.crc32 = folder.crc32;
      for (std::size_t k = 0; k < folder.packed_inputs.size(); ++k) {
        if (stream >= info.packed.sizes.size()) {
          return malformed(path_, "7Z block without packed stream");
        }
        const std::uint64_t size = info.packed.sizes[stream++];
        block.packed_offsets.push_back(offset);
        block.packed_sizes.push_back(size);
        block.packed_size = sat_add(block.packed_size, size);
        offset = sat_add(offset, size);
      }
      if (offset > archive_size) return malformed(path_, "7Z packed stream out of bounds");
      out.push_back(std::move(block));
    }
    return out;
  }

 private:
  const std::filesystem::path& path_;
  const ArchiveBudget& budget_;
};

core::Result<std::string> utf16_name(std::string_view raw, const std::filesystem::path& path) {
  std::string out;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::uint32_t unit = static_cast<unsigned char>(raw[i]) |
                         (std::uint32_t{static_cast<unsigned char>(raw[i + 1])} << 8);
    if (unit >= 0xDC00 && unit < 0xE000) return malformed(path, "7Z entry name is not UTF-16");
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (i + 3 >= raw.size()) return malformed(path, "7Z entry name is not UTF-16");
      const std::uint32_t low = static_cast<unsigned char>(raw[i + 2]) |
                                (std::uint32_t{static_cast<unsigned char>(raw[i + 3])} << 8);
      if (low < 0xDC00 || low >= 0xE000) return malformed(path, "7Z entry name is not UTF-16");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (unit < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (unit >> 18)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return out;
}

// One packed stream of a block, read at its own position so that the
// several streams of a BCJ2 block can be read by turns.
class PackedStream final : public core::ByteReader {
 public:
  PackedStream(EncodedInputReader& file, std::uint64_t offset, std::uint64_t size,
               const std::filesystem::path& path)
      : file_(file), position_(offset), left_(size), path_(path) {}

  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    if (left_ == 0 || out.empty()) return 0;
    if (auto at = file_.seek(static_cast<std::int64_t>(position_), SeekOrigin::Start); !at) {
      return std::unexpected(at.error());
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    const std::size_t got = QV_TRY(file_.read(out.first(want)));
    if (got == 0) return std::unexpected(carried(archive_decode_error(path_, "truncated 7Z archive")));
    position_ += got;
    left_ -= got;
    return got;
  }

 private:
  EncodedInputReader& file_;
  std::uint64_t position_;
  std::uint64_t left_;
  const std::filesystem::path& path_;
};

// Stored bytes framed as LZMA2 chunks without compression (each at most
// 64 KiB behind its three-byte header, then the end mark), so that liblzma
// runs a filter that 7-Zip put over a copy coder: its raw decoder wants an
// LZMA or LZMA2 filter at the end of every chain.
class StoredAsLzma2 final : public core::ByteReader {
 public:
  explicit StoredAsLzma2(core::ByteReader& input) : input_(input) {}

  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    if (at_ == chunk_.size()) {
      if (ended_) return 0;
      QV_TRY(next_chunk());
    }
    const std::size_t n = std::min(out.size(), chunk_.size() - at_);
    std::memcpy(out.data(), chunk_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  static constexpr std::size_t kChunkBytes = 65536;

  std::expected<void, core::IoError> next_chunk() {
    chunk_.resize(3 + kChunkBytes);
    std::size_t filled = 0;
    while (filled < kChunkBytes) {
      const std::size_t got =
          QV_TRY(input_.read(std::span<char>(chunk_.data() + 3 + filled, kChunkBytes - filled)));
      if (got == 0) break;
      filled += got;
    }
    at_ = 0;
    if (filled == 0) {
      chunk_.assign(1, '\0');  // the end mark
      ended_ = true;
      return {};
    }
    chunk_.resize(3 + filled);
    chunk_[0] = first_ ? '\x01' : '\x02';  // stored, with and without a dictionary reset
    chunk_[1] = static_cast<char>((filled - 1) >> 8);
    chunk_[2] = static_cast<char>((filled - 1) & 0xFF);
    first_ = false;
    return {};
  }

  core::ByteReader& input_;
  std::string chunk_;
  std::size_t at_ = 0;
  bool first_ = true;
  bool ended_ = false;
};

// A chain of single-input coders: copy, or LZMA or LZMA2 with up to three
// filters in front, or filters over a copy, decoded by liblzma and stopped
// at the chain's size.
class ChainDecoder final : public core::ByteReader {
 public:
  ChainDecoder(core::ByteReader& input, std::uint64_t size, const std::filesystem::path& path)
      : input_(input), left_(size), path_(path) {}
  ChainDecoder(const ChainDecoder&) = delete;
  ChainDecoder& operator=(const ChainDecoder&) = delete;
  ~ChainDecoder() override {
    if (started_) lzma_end(&stream_);
    for (void* options : options_) std::free(options);
  }

  // `coders` from the chain's output towards its input, with the size of
  // each one's output. `stored_chunks`: the input of its LZMA2 coder is
  // made of stored chunks alone, which need no history.
  core::Result<void> start(const std::vector<const SevenZipCoder*>& coders,
                           const std::vector<std::uint64_t>& sizes, bool stored_chunks = false) {
    std::array<lzma_filter, LZMA_FILTERS_MAX + 1> filters{};
    std::size_t count = 0;
    // The coder nearest the packed data, copies aside: a filter there means
    // the data under the filters is stored.
    std::size_t innermost = coders.size();
    for (std::size_t i = 0; i < coders.size(); ++i) {
      if (coders[i]->method_id != k7zCopyMethod) innermost = i;
    }
    const bool stored = innermost < coders.size() && seven_zip_filter(coders[innermost]->method_id);
    for (std::size_t i = 0; i < coders.size(); ++i) {
      const SevenZipCoder& coder = *coders[i];
      if (coder.method_id == k7zCopyMethod) continue;
      const bool last = i == innermost && !stored;
      lzma_filter& filter = filters[count];
      if (const std::optional<lzma_vli> id = seven_zip_filter(coder.method_id); id && !last) {
        filter.id = *id;
      } else if (coder.method_id == k7zLzmaMethod && last) {
        filter.id = LZMA_FILTER_LZMA1EXT;
      } else if (coder.method_id == k7zLzma2Method && last) {
        filter.id = LZMA_FILTER_LZMA2;
      } else {
        return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, path_,
                                             "7Z coder unsupported by the bounded decoder"));
      }
      if (count == LZMA_FILTERS_MAX) {
        return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, path_,
                                             "complex 7Z coder graphs unsupported by bounded decoder"));
      }
      if (lzma_properties_decode(&filter, nullptr,
                                 reinterpret_cast<const std::uint8_t*>(coder.properties.data()),
                                 coder.properties.size()) != LZMA_OK) {
        return malformed(path_, "invalid 7Z coder properties");
      }
      options_.push_back(filter.options);
      if (filter.id == LZMA_FILTER_LZMA2 && stored_chunks) {
        static_cast<lzma_options_lzma*>(filter.options)->dict_size = LZMA_DICT_SIZE_MIN;
      }
      if (filter.id == LZMA_FILTER_LZMA1EXT) {
        // 7-Zip's LZMA streams end at their size, mostly without an end mark.
        auto* lzma = static_cast<lzma_options_lzma*>(filter.options);
        lzma->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma->ext_size_low = static_cast<std::uint32_t>(sizes[i]);
        lzma->ext_size_high = static_cast<std::uint32_t>(sizes[i] >> 32);
      }
      ++count;
    }
    if (stored) {
      if (count == LZMA_FILTERS_MAX) {
        return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, path_,
                                             "complex 7Z coder graphs unsupported by bounded decoder"));
      }
      auto* lzma2 = static_cast<lzma_options_lzma*>(std::calloc(1, sizeof(lzma_options_lzma)));
      if (lzma2 == nullptr) return malformed(path_, "cannot start the 7Z decoder");
      options_.push_back(lzma2);
      lzma2->dict_size = LZMA_DICT_SIZE_MIN;
      filters[count].id = LZMA_FILTER_LZMA2;
      filters[count].options = lzma2;
      ++count;
      framed_ = std::make_unique<StoredAsLzma2>(input_);
      source_ = framed_.get();
    }
    filters[count].id = LZMA_VLI_UNKNOWN;
    if (count == 0) return {};  // copies only
    if (lzma_raw_decoder(&stream_, filters.data()) != LZMA_OK) {
      return malformed(path_, "cannot start the 7Z decoder");
    }
    started_ = true;
    return {};
  }

  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    if (left_ == 0 || out.empty()) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    std::size_t made = 0;
    if (!started_) {
      made = QV_TRY(source_->read(out.first(want)));
    } else {
      stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
      stream_.avail_out = want;
      for (;;) {
        if (stream_.avail_in == 0 && !input_ended_) {
          const std::size_t got = QV_TRY(fill());
          stream_.next_in = reinterpret_cast<const std::uint8_t*>(buffer_.data());
          stream_.avail_in = got;
          input_ended_ = got == 0;
        }
        const bool last = input_ended_ && stream_.avail_in == 0;
        const lzma_ret status = lzma_code(&stream_, last ? LZMA_FINISH : LZMA_RUN);
        made = want - stream_.avail_out;
        if (made > 0) break;
        if (status == LZMA_STREAM_END || (last && status == LZMA_BUF_ERROR)) break;
        if (status != LZMA_OK) {
          return std::unexpected(carried(archive_decode_error(path_, "damaged 7Z block data")));
        }
      }
    }
    if (made == 0) {
      return std::unexpected(carried(archive_decode_error(path_, "truncated 7Z block data")));
    }
    left_ -= made;
    return made;
  }

 private:
  // Fills the input buffer as far as the input gives.
  std::expected<std::size_t, core::IoError> fill() {
    std::size_t filled = 0;
    while (filled < buffer_.size()) {
      const std::size_t got =
          QV_TRY(source_->read(std::span<char>(buffer_.data() + filled, buffer_.size() - filled)));
      if (got == 0) break;
      filled += got;
    }
    return filled;
  }

  core::ByteReader& input_;
  std::unique_ptr<core::ByteReader> framed_;  // over input_, when filters sit over a copy
  core::ByteReader* source_ = &input_;
  std::uint64_t left_;
  const std::filesystem::path& path_;
  bool started_ = false;
  bool input_ended_ = false;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::vector<void*> options_;
  std::array<char, kInputBufferBytes> buffer_{};
};

// Decodes one block: its coder graph built into readers, from the packed
// streams up to the block's main output, stopping at the block's size.
class BlockDecoder final : public core::ByteReader {
 public:
  // With `threads` above 1, an LZMA2 stream that 7-Zip split into segments
  // decodes them side by side within `memory_bytes`.
  BlockDecoder(EncodedInputReader& file, const SevenZipBlock& block,
               const std::filesystem::path& path, unsigned threads = 1, std::uint64_t memory_bytes = 0)
      : file_(file), block_(block), path_(path), threads_(threads), memory_bytes_(memory_bytes) {}

  core::Result<void> start() {
    const std::size_t coders = block_.coders.size();
    first_in_.resize(coders + 1);
    first_out_.resize(coders + 1);
    for (std::size_t i = 0; i < coders; ++i) {
      first_in_[i + 1] = first_in_[i] + block_.coders[i].in_streams;
      first_out_[i + 1] = first_out_[i] + block_.coders[i].out_streams;
    }
    used_.assign(coders, false);
    top_ = QV_TRY(output(block_.main_output));
    return {};
  }

  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    return top_->read(out);
  }

 private:
  core::Error unsupported_graph() const {
    return archive_error(core::ErrorKind::UnsupportedInput, path_,
                         "complex 7Z coder graphs unsupported by bounded decoder");
  }

  std::size_t coder_of_output(std::uint64_t out) const {
    std::size_t c = 0;
    while (first_out_[c + 1] <= out) ++c;
    return c;
  }

  // A reader of the coder input `in`: a packed stream or another coder's output.
  core::Result<core::ByteReader*> input(std::uint64_t in) {
    for (const SevenZipBinding& binding : block_.bindings) {
      if (binding.in_stream == in) return output(binding.out_stream);
    }
    const auto packed = std::find(block_.packed_inputs.begin(), block_.packed_inputs.end(), in);
    if (packed == block_.packed_inputs.end()) return std::unexpected(unsupported_graph());
    const auto k = static_cast<std::size_t>(packed - block_.packed_inputs.begin());
    return keep(std::make_unique<PackedStream>(file_, block_.packed_offsets[k],
                                               block_.packed_sizes[k], path_));
  }

  // A reader of the coder output `out`; each coder is used once.
  core::Result<core::ByteReader*> output(std::uint64_t out) {
    std::size_t c = coder_of_output(out);
    const std::uint64_t size = block_.out_sizes[static_cast<std::size_t>(out)];
    if (used_[c] || block_.coders[c].out_streams != 1) return std::unexpected(unsupported_graph());
    used_[c] = true;
    const SevenZipCoder& coder = block_.coders[c];
    if (coder.method_id == k7zBcj2Method) {
      if (coder.in_streams != 4) return std::unexpected(unsupported_graph());
      std::array<core::ByteReader*, 4> in{};
      for (std::uint64_t k = 0; k < 4; ++k) in[k] = QV_TRY(input(first_in_[c] + k));
      return keep(std::make_unique<Bcj2Decoder>(*in[0], *in[1], *in[2], *in[3], size, path_));
    }
    // Single-input coders bound one to the next decode as one chain.
    std::vector<const SevenZipCoder*> chain{&coder};
    std::vector<std::uint64_t> sizes{size};
    for (;;) {
      if (block_.coders[c].in_streams != 1) return std::unexpected(unsupported_graph());
      const std::uint64_t in = first_in_[c];
      const auto bound = std::find_if(block_.bindings.begin(), block_.bindings.end(),
                                      [&](const SevenZipBinding& b) { return b.in_stream == in; });
      if (bound == block_.bindings.end()) break;
      const std::size_t next = coder_of_output(bound->out_stream);
      if (block_.coders[next].method_id == k7zBcj2Method) break;
      if (used_[next] || block_.coders[next].out_streams != 1) {
        return std::unexpected(unsupported_graph());
      }
      used_[next] = true;
      c = next;
      chain.push_back(&block_.coders[c]);
      sizes.push_back(block_.out_sizes[static_cast<std::size_t>(bound->out_stream)]);
    }
    core::ByteReader* source = segmented_input(block_.coders[c], first_in_[c], sizes.back());
    const bool segmented = source != nullptr;
    if (!segmented) source = QV_TRY(input(first_in_[c]));
    auto decoder = std::make_unique<ChainDecoder>(*source, size, path_);
    QV_TRY(decoder->start(chain, sizes, segmented));
    return keep(std::move(decoder));
  }

  core::ByteReader* keep(std::unique_ptr<core::ByteReader> reader) {
    readers_.push_back(std::move(reader));
    return readers_.back().get();
  }

  // The LZMA2 coder's packed stream as segments decoded side by side, or
  // null when it is not one or the decode stays on this thread.
  core::ByteReader* segmented_input(const SevenZipCoder& coder, std::uint64_t in, std::uint64_t unpacked) {
    if (threads_ < 2 || coder.method_id != k7zLzma2Method || coder.properties.size() != 1) return nullptr;
    const auto packed = std::find(block_.packed_inputs.begin(), block_.packed_inputs.end(), in);
    if (packed == block_.packed_inputs.end()) return nullptr;
    const auto k = static_cast<std::size_t>(packed - block_.packed_inputs.begin());
    lzma_filter filter{LZMA_FILTER_LZMA2, nullptr};
    const auto* property = reinterpret_cast<const std::uint8_t*>(coder.properties.data());
    if (lzma_properties_decode(&filter, nullptr, property, 1) != LZMA_OK) return nullptr;
    const std::uint32_t dictionary = static_cast<lzma_options_lzma*>(filter.options)->dict_size;
    std::free(filter.options);
    std::optional<std::vector<Lzma2Segment>> segments =
        lzma2_segments(file_, block_.packed_offsets[k], block_.packed_sizes[k], unpacked);
    if (!segments) return nullptr;
    const unsigned helpers = lzma2_segment_helpers(*segments, dictionary, memory_bytes_, threads_);
    if (helpers == 0) return nullptr;
    return keep(std::make_unique<Lzma2SegmentReader>(file_, std::move(*segments), *property, helpers, path_));
  }

  EncodedInputReader& file_;
  const SevenZipBlock& block_;
  const std::filesystem::path& path_;
  unsigned threads_;
  std::uint64_t memory_bytes_;
  std::vector<std::uint64_t> first_in_;
  std::vector<std::uint64_t> first_out_;
  std::vector<bool> used_;
  std::vector<std::unique_ptr<core::ByteReader>> readers_;
  core::ByteReader* top_ = nullptr;
};

// One entry's share of a block, checked against its CRC-32 at the end.
class EntryReader final : public core::ByteReader {
 public:
  EntryReader(core::ByteReader& block, std::uint64_t size, std::optional<std::uint32_t> crc,
              const std::filesystem::path& path)
      : block_(block), left_(size), crc_(crc), path_(path) {}

  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    if (left_ == 0) {
      if (!checked_) {
        checked_ = true;
        if (crc_ && *crc_ != running_) {
          return std::unexpected(carried(archive_decode_error(path_, "7Z CRC-32 mismatch")));
        }
      }
      return 0;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    const std::size_t got = QV_TRY(block_.read(out.first(want)));
    left_ -= got;
    running_ = update_crc32(running_, out.first(got));
    return got;
  }

  std::uint64_t left() const { return left_; }
  bool finished() const { return left_ == 0 && checked_; }

 private:
  core::ByteReader& block_;
  std::uint64_t left_;
  std::optional<std::uint32_t> crc_;
  const std::filesystem::path& path_;
  std::uint32_t running_ = 0;
  bool checked_ = false;
};

class EmptyReader final : public core::ByteReader {
 public:
  std::expected<std::size_t, core::IoError> read(std::span<char>) override { return 0; }
};

// Reads an entry to its end (and its CRC check) when the visit left some.
core::Result<void> drain(EntryReader& reader, const std::filesystem::path& path) {
  std::array<char, 8192> sink;
  while (!reader.finished()) {
    auto got = reader.read(sink);
    if (!got) return std::unexpected(error_from_reader_io(path, got.error()));
    if (*got == 0 && reader.left() > 0) return malformed(path, "truncated 7Z block data");
  }
  return {};
}

core::Result<std::string> decode_block_to_memory(EncodedInputReader& file,
                                                 const SevenZipBlock& block,
                                                 const std::filesystem::path& path) {
  BlockDecoder decoder(file, block, path);
  QV_TRY(decoder.start());
  std::string out(static_cast<std::size_t>(block.unpacked_size), '\0');
  std::size_t at = 0;
  while (at < out.size()) {
    auto got = decoder.read(std::span<char>(out.data() + at, out.size() - at));
    if (!got) return std::unexpected(error_from_reader_io(path, got.error()));
    at += *got;
  }
  if (block.crc32 && update_crc32(0, out) != *block.crc32) {
    return malformed(path, "7Z header CRC-32 mismatch");
  }
  return out;
}

}  // namespace

core::Result<SevenZipArchive> SevenZipArchive::open(EncodedInputReader& file,
                                                    std::uint64_t archive_size,
                                                    const std::filesystem::path& display_path,
                                                    const ArchiveBudget& budget) {
  SevenZipArchive archive(file, display_path, budget);
  const std::filesystem::path& path = archive.path_;
  auto read_at = [&](std::uint64_t offset, std::size_t size) -> core::Result<std::string> {
    if (auto at = file.seek(static_cast<std::int64_t>(offset), SeekOrigin::Start); !at) {
      return std::unexpected(error_from_reader_io(path, at.error()));
    }
    std::string out(size, '\0');
    std::size_t filled = 0;
    while (filled < size) {
      auto got = file.read(std::span<char>(out.data() + filled, size - filled));
      if (!got) return std::unexpected(error_from_reader_io(path, got.error()));
      if (*got == 0) return malformed(path, "truncated 7Z archive");
      filled += *got;
    }
    return out;
  };

  if (archive_size < kSignatureHeaderBytes) return malformed(path, "truncated 7Z archive");
  const std::string start = QV_TRY(read_at(0, kSignatureHeaderBytes));
  if (!std::string_view(start).starts_with(kSignature)) return malformed(path, "not a 7Z archive");
  Cursor fields(std::string_view(start).substr(12), path);
  const std::uint64_t next_offset = QV_TRY(fields.little(8));
  const std::uint64_t next_size = QV_TRY(fields.little(8));
  const auto next_crc = static_cast<std::uint32_t>(QV_TRY(fields.little(4)));
  if (next_offset > archive_size || next_size > archive_size - kSignatureHeaderBytes ||
      kSignatureHeaderBytes + next_offset > archive_size - next_size) {
    return malformed(path, "7Z header out of bounds");
  }
  if (next_size > seven_zip_index_bound(budget)) {
    return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, path,
                                         "7Z decoded index memory limit exceeded"));
  }
  if (next_size == 0) return archive;  // an empty archive
  std::string header =
      QV_TRY(read_at(kSignatureHeaderBytes + next_offset, static_cast<std::size_t>(next_size)));
  if (update_crc32(0, header) != next_crc) return malformed(path, "7Z header CRC-32 mismatch");

  HeaderParser parser(path, budget);
  for (int depth = 0; !header.empty() && static_cast<std::uint8_t>(header[0]) == kEncodedHeader;
       ++depth) {
    if (depth == kMaxHeaderNesting) return malformed(path, "7Z header nested too deeply");
    Cursor c(std::string_view(header).substr(1), path);
    const StreamsInfo info = QV_TRY(parser.streams_info(c));
    const std::vector<SevenZipBlock> blocks = QV_TRY(parser.blocks(info, archive_size));
    if (blocks.size() != 1) return malformed(path, "7Z encoded header must have one block");
    if (blocks[0].unpacked_size > seven_zip_index_bound(budget)) {
      return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, path,
                                           "7Z decoded index memory limit exceeded"));
    }
    header = QV_TRY(decode_block_to_memory(file, blocks[0], path));
  }

  Cursor c(header, path);
  QV_TRY(c.expect(kHeader));
  std::uint8_t id = QV_TRY(c.byte());
  if (id == kArchiveProperties) {
    for (;;) {
      const std::uint8_t type = QV_TRY(c.byte());
      if (type == kEnd) break;
      QV_TRY(c.take(QV_TRY(c.number())));
    }
    id = QV_TRY(c.byte());
  }
  if (id == kAdditionalStreams) return malformed(path, "additional 7Z streams unsupported");
  StreamsInfo streams;
  if (id == kMainStreams) {
    streams = QV_TRY(parser.streams_info(c));
    archive.blocks_ = QV_TRY(parser.blocks(streams, archive_size));
    id = QV_TRY(c.byte());
  }
  if (id == kFilesInfo) {
    const std::uint64_t files = QV_TRY(c.number());
    if (files > budget.max_output_entries) {
      return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, path,
                                           "7Z entry count limit exceeded"));
    }
    if (files > c.remaining()) return malformed(path, "truncated 7Z header");
    const auto n = static_cast<std::size_t>(files);
    std::vector<bool> empty_stream(n, false);
    std::vector<bool> empty_file;
    std::vector<bool> anti;
    std::vector<std::string> names(n);
    std::vector<std::optional<std::uint64_t>> mtimes(n);
    std::vector<std::optional<std::uint32_t>> attributes(n);
    std::size_t empties = 0;
    for (;;) {
      const std::uint8_t type = QV_TRY(c.byte());
      if (type == kEnd) break;
      const std::uint64_t size = QV_TRY(c.number());
      Cursor property(QV_TRY(c.take(size)), path);
      switch (type) {
        case kEmptyStream:
          empty_stream = QV_TRY(property.bits(files));
          empties = static_cast<std::size_t>(
              std::count(empty_stream.begin(), empty_stream.end(), true));
          break;
        case kEmptyFile:
          empty_file = QV_TRY(property.bits(empties));
          break;
        case kAnti:
          anti = QV_TRY(property.bits(empties));
          break;
        case kNames: {
          if (QV_TRY(property.byte()) != 0) return malformed(path, "external 7Z names unsupported");
          for (std::string& name : names) {
            std::string raw;
            for (;;) {
              const std::string_view unit = QV_TRY(property.take(2));
              if (unit[0] == 0 && unit[1] == 0) break;
              raw.append(unit);
            }
            name = QV_TRY(utf16_name(raw, path));
          }
          break;
        }
        case kMTime:
        case kWinAttributes: {
          if (files > property.remaining() * 8) return malformed(path, "truncated 7Z header");
          const std::vector<bool> defined = QV_TRY(property.defined_bits(files));
          if (QV_TRY(property.byte()) != 0) return malformed(path, "external 7Z times unsupported");
          for (std::size_t i = 0; i < n; ++i) {
            if (!defined[i]) continue;
            if (type == kMTime) {
              mtimes[i] = QV_TRY(property.little(8));
            } else {
              attributes[i] = static_cast<std::uint32_t>(QV_TRY(property.little(4)));
            }
          }
          break;
        }
        default:
          break;  // times we do not keep, start positions, padding
      }
    }
    // Entries with data take the blocks' sub-streams in order.
    std::size_t block = 0;
    std::size_t sub = 0;
    std::size_t empty_index = 0;
    for (std::size_t i = 0; i < n; ++i) {
      SevenZipEntry entry;
      entry.name = std::move(names[i]);
      entry.mtime = mtimes[i];
      entry.attributes = attributes[i];
      if (empty_stream[i]) {
        const bool is_file = empty_index < empty_file.size() && empty_file[empty_index];
        entry.is_anti = empty_index < anti.size() && anti[empty_index];
        entry.is_directory = !is_file;
        ++empty_index;
      } else {
        while (block < streams.sub_sizes.size() && sub >= streams.sub_sizes[block].size()) {
          ++block;
          sub = 0;
        }
        if (block >= streams.sub_sizes.size()) {
          return malformed(path, "7Z entries and streams differ");
        }
        entry.has_data = true;
        entry.block = block;
        entry.size = streams.sub_sizes[block][sub];
        entry.crc32 = streams.sub_crcs[block][sub];
        if (sub == 0) entry.packed_size = archive.blocks_[block].packed_size;
        ++sub;
      }
      archive.entries_.push_back(std::move(entry));
    }
    while (block < streams.sub_sizes.size() && sub >= streams.sub_sizes[block].size()) {
      ++block;
      sub = 0;
    }
    if (block != streams.sub_sizes.size()) return malformed(path, "7Z entries and streams differ");
    id = QV_TRY(c.byte());
  } else {
    for (const auto& sizes : streams.sub_sizes) {
      if (!sizes.empty()) return malformed(path, "7Z entries and streams differ");
    }
  }
  if (id != kEnd) return malformed(path, "unexpected 7Z header property");
  return archive;
}

core::Result<void> SevenZipArchive::extract(const Visit& visit, unsigned threads) {
  // Segment helpers hold decoded bytes: three quarters of the working memory
  // are theirs.
  if (budget_.clock) threads = 1;
  const std::uint64_t segment_memory = budget_.memory_budget_bytes / 4 * 3;
  std::unique_ptr<BlockDecoder> decoder;
  std::size_t current = SIZE_MAX;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const SevenZipEntry& entry = entries_[i];
    if (!entry.has_data) {
      EmptyReader empty;
      if (!visit(i, empty)) return malformed(path_, k7zStopText);
      continue;
    }
    if (entry.block != current) {
      current = entry.block;
      decoder = std::make_unique<BlockDecoder>(*file_, blocks_[current], path_, threads, segment_memory);
      QV_TRY(decoder->start());
    }
    EntryReader reader(*decoder, entry.size, entry.crc32, path_);
    if (!visit(i, reader)) return malformed(path_, k7zStopText);
    QV_TRY(drain(reader, path_));
  }
  return {};
}

core::Result<void> SevenZipArchive::extract_block(std::size_t block, EncodedInputReader& file,
                                                  const Visit& visit) const {
  BlockDecoder decoder(file, blocks_[block], path_);
  QV_TRY(decoder.start());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const SevenZipEntry& entry = entries_[i];
    if (!entry.has_data || entry.block != block) continue;
    EntryReader reader(decoder, entry.size, entry.crc32, path_);
    if (!visit(i, reader)) return malformed(path_, k7zStopText);
    QV_TRY(drain(reader, path_));
  }
  return {};
}

}  // namespace quorvanta::engines::archive
