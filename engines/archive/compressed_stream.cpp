/*
 * Decodes gzip, XZ and Zstandard input from a file descriptor as a pull stream of plain bytes and
 * copies a lone stream to a writer under the budget's limits. open_compressed_stream picks a
 * decoder by format id, reads the first decoded bytes to see whether they look like a TAR header,
 * and puts a reader in front that replays them. decode_single_stream then pulls everything through
 * a guard and a zero check into the writer. Both functions share the stream's encoded counter,
 * which the decoding side advances and the guard receives. A stream can be decoded once, because
 * no reader here rewinds.
 */
#include "engines/archive/compressed_stream.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engines/archive/archive_errors.h"
#include "engines/archive/saturating.h"
#include "engines/archive/tar_stream.h"

namespace quorvanta::engines::archive {

namespace {

// 256 MiB: decoder_limits lowers the XZ limit to this even when the memory budget is larger.
constexpr std::uint64_t kXzMemoryCeiling = 268435456;
// A window log is a power of two, so 27 admits Zstandard windows of up to 128 MiB.
constexpr int kZstdWindowLogCeiling = 27;
constexpr std::uint64_t kGzipTrailerBytes = 8;
constexpr std::uint64_t kGzipMinimalHeaderBytes = 10;

// Decoders report through read, whose error type is IoError, so the archive error is wrapped by
// carried; open_compressed_stream converts what read reports back with error_from_reader_io.
std::unexpected<core::IoError> decoder_failure(const std::filesystem::path& path,
                                               std::string_view text) {
  return std::unexpected(carried(archive_decode_error(path, text)));
}

// The compressed input of a decoder: guarded reads gathered into a buffer.
class InputBuffer {
 public:
  // Keeps a reference to the reader, not ownership, so the reader has to outlive the buffer; the
  // decoders declare file_ before input_ for that reason.
  explicit InputBuffer(EncodedInputReader& file, std::size_t size) : file_(file), data_(size) {}

  // Refills the buffer when it is empty; answers false at the end of input.
  std::expected<bool, core::IoError> refill() {
    if (length_ > 0) return true;
    std::size_t filled = 0;
    // Reads may come back short, so the loop goes on until the buffer is full or a read gives 0. A
    // last partial fill still answers true; only the next call, with nothing left to read, answers
    // false.
    while (filled < data_.size()) {
      const std::size_t got =
          QV_TRY(file_.read(std::span<char>(data_.data() + filled, data_.size() - filled)));
      if (got == 0) {
        ended_ = true;
        break;
      }
      filled += got;
    }
    taken_ += filled;
    start_ = 0;
    length_ = filled;
    return filled > 0;
  }
  const std::uint8_t* data() const {
    return reinterpret_cast<const std::uint8_t*>(data_.data()) + start_;
  }
  std::size_t length() const { return length_; }
  // n must not exceed length(). The decoders pass what the library reports as used, so unused
  // bytes stay in place for the next call.
  void consume(std::size_t n) {
    start_ += n;
    length_ -= n;
  }
  // True only once the end was seen and the buffered bytes are used up, so a decoder is not told
  // of the end while input is still waiting.
  bool ended() const { return ended_ && length_ == 0; }
  // Counts bytes read from the file, including those still buffered; follow_counter subtracts
  // length() to get what was really decoded.
  std::uint64_t taken() const { return taken_; }

 private:
  EncodedInputReader& file_;
  std::vector<char> data_;
  std::size_t start_ = 0;
  std::size_t length_ = 0;
  std::uint64_t taken_ = 0;
  bool ended_ = false;
};

// gzip members one after another, each DEFLATE behind its header.
class GzipDecoder final : public core::ByteReader {
 public:
  GzipDecoder(std::unique_ptr<EncodedInputReader> file, SharedCounter encoded,
              std::filesystem::path path, SharedFlag unread_tail)
      : file_(std::move(file)),
        input_(*file_, kStreamBufferBytes),
        encoded_(std::move(encoded)),
        path_(std::move(path)),
        unread_tail_(std::move(unread_tail)) {}
  // zlib keeps the addresses of zs_ and header_, and input_ refers to *file_, so a copied decoder
  // would point into the old one.
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;
  ~GzipDecoder() override {
    if (started_) inflateEnd(&zs_);
  }

  // Has to succeed before the first read. Adding 16 to the window bits makes zlib accept the gzip
  // wrapper alone, not zlib or raw DEFLATE data.
  core::Result<void> start() {
    if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) {
      return std::unexpected(archive_decode_error(path_, "cannot start the gzip decoder"));
    }
    started_ = true;
    inflateGetHeader(&zs_, &header_);
    return {};
  }

  // Empty until read has passed the first member's header. The time is a copy, since header_ is
  // filled again for each later member.
  std::optional<std::uint32_t> header_time() const {
    if (first_header_done_) return first_time_;
    return std::nullopt;
  }

  // Loops until it has at least one byte, because 0 means the end to the caller. A round may yield
  // nothing, for instance when the input held only header bytes or an empty member.
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    if (finished_ || out.empty()) return 0;
    const auto cap = static_cast<uInt>(std::min<std::size_t>(out.size(), kStreamBufferBytes));
    for (;;) {
      if (input_.length() == 0 && !QV_TRY(input_.refill())) {
        // Input may end cleanly only between members. Ending inside a later header closes the
        // stream with a note, and ending anywhere else is a truncation error.
        if (member_done_) {
          finished_ = true;
          return 0;
        }
        if (in_later_header()) return end_at_damage();
        return decoder_failure(path_, "truncated gzip stream");
      }
      if (member_done_) {
        // More input after a finished member: it has to be another member.
        if (inflateReset(&zs_) != Z_OK) return decoder_failure(path_, "cannot restart gzip decoder");
        // inflateReset drops the registered header, so it is registered again. This also sets
        // header_.done back to 0, which in_later_header needs to tell a new header from the
        // finished one.
        inflateGetHeader(&zs_, &header_);
        member_done_ = false;
      }
      zs_.next_in = const_cast<Bytef*>(input_.data());
      zs_.avail_in = static_cast<uInt>(input_.length());
      zs_.next_out = reinterpret_cast<Bytef*>(out.data());
      zs_.avail_out = cap;
      const int status = inflate(&zs_, Z_NO_FLUSH);
      // avail_in now holds the unused rest: with 1000 bytes buffered and 200 left, 800 are
      // consumed.
      input_.consume(input_.length() - zs_.avail_in);
      // Only the first member's time is kept, even if later members carry another.
      if (!first_header_done_ && header_.done == 1) {
        first_header_done_ = true;
        first_time_ = static_cast<std::uint32_t>(header_.time);
      }
      const std::size_t made = cap - zs_.avail_out;
      if (status == Z_STREAM_END) {
        member_done_ = true;
        ++members_;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        if (in_later_header()) return end_at_damage();
        return decoder_failure(path_, zs_.msg != nullptr ? zs_.msg : "damaged gzip stream");
      }
      follow_counter();
      if (made > 0) return made;
    }
  }

 private:
  // Whether the decoder is inside the header of a member after a whole one,
  // or found there bytes that start no member (zlib marks that -1).
  bool in_later_header() const { return members_ > 0 && header_.done != 1; }

  // A member after whole ones whose header is damaged or cut short, or bytes
  // there that are no member at all (text a writer appended): the members
  // before it are the file, as gzip -d and bsdtar read it; the job notes the
  // rest.
  std::size_t end_at_damage() {
    // Later reads must keep answering 0 instead of trying the same damaged bytes again.
    finished_ = true;
    if (unread_tail_) unread_tail_->store(true);
    return 0;
  }

  // Publishes the compressed bytes used so far without the gzip framing: one fixed header and one
  // trailer per finished member. Two members of 250 bytes together give 250 - 10 - 16 = 224.
  // Optional header fields and the headers of later members stay in the count.
  void follow_counter() {
    if (!encoded_) return;
    std::uint64_t consumed = sat_sub(input_.taken(), input_.length());
    if (first_header_done_) consumed = sat_sub(consumed, kGzipMinimalHeaderBytes);
    *encoded_ = sat_sub(consumed, members_ * kGzipTrailerBytes);
  }

  std::unique_ptr<EncodedInputReader> file_;
  InputBuffer input_;
  SharedCounter encoded_;
  std::filesystem::path path_;
  SharedFlag unread_tail_;
  z_stream zs_{};
  gz_header header_{};
  bool started_ = false;
  bool member_done_ = false;
  bool finished_ = false;
  bool first_header_done_ = false;
  std::uint32_t first_time_ = 0;
  std::uint64_t members_ = 0;
};

// Decodes XZ streams, including several joined in one file. liblzma then reports the end only
// after LZMA_FINISH, so read has to keep calling until the input has run out.
class XzDecoder final : public core::ByteReader {
 public:
  XzDecoder(std::unique_ptr<EncodedInputReader> file, std::filesystem::path path)
      : file_(std::move(file)), input_(*file_, kStreamBufferBytes), path_(std::move(path)) {}
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;
  // LZMA_STREAM_INIT lets lzma_end run even when start failed or was never called, so no started
  // flag is needed here.
  ~XzDecoder() override { lzma_end(&stream_); }

  core::Result<void> start(std::uint64_t memlimit_kib) {
    if (lzma_stream_decoder(&stream_, memlimit_kib * 1024, LZMA_CONCATENATED) != LZMA_OK) {
      return std::unexpected(archive_decode_error(path_, "cannot start the XZ decoder"));
    }
    return {};
  }

  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    if (finished_ || out.empty()) return 0;
    const std::size_t cap = std::min<std::size_t>(out.size(), kStreamBufferBytes);
    for (;;) {
      if (input_.length() == 0) QV_TRY(input_.refill());
      // LZMA_FINISH is sent only with an empty buffer, and ended() stays true from then on.
      // liblzma requires that once finishing has begun, the action and the remaining input do not
      // change.
      const bool last = input_.ended();
      stream_.next_in = input_.data();
      stream_.avail_in = input_.length();
      stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
      stream_.avail_out = cap;
      const lzma_ret status = lzma_code(&stream_, last ? LZMA_FINISH : LZMA_RUN);
      input_.consume(input_.length() - stream_.avail_in);
      const std::size_t made = cap - stream_.avail_out;
      // The last output can arrive together with the end status, so made is returned now and the
      // next call answers 0.
      if (status == LZMA_STREAM_END) {
        finished_ = true;
        return made;
      }
      if (status == LZMA_MEMLIMIT_ERROR) {
        return decoder_failure(path_, "XZ stream needs more memory than the decoder allows");
      }
      // LZMA_BUF_ERROR with no output means the decoder is stuck. After the end of input that is
      // reported as truncation, otherwise as damage.
      if (status != LZMA_OK && !(status == LZMA_BUF_ERROR && made > 0)) {
        return decoder_failure(path_, last && status == LZMA_BUF_ERROR ? "truncated XZ stream"
                                                                       : "damaged XZ stream");
      }
      if (made > 0) return made;
    }
  }

 private:
  std::unique_ptr<EncodedInputReader> file_;
  InputBuffer input_;
  std::filesystem::path path_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool finished_ = false;
};

// Decodes Zstandard frames one after another; the context begins a new frame by itself when more
// input follows a finished one. frame_open_ decides whether running out of input is a proper end.
class ZstdDecoder final : public core::ByteReader {
 public:
  ZstdDecoder(std::unique_ptr<EncodedInputReader> file, std::filesystem::path path)
      : file_(std::move(file)),
        input_(*file_, ZSTD_DStreamInSize()),
        path_(std::move(path)),
        context_(ZSTD_createDCtx()) {}
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

  core::Result<void> start(std::optional<int> window_log) {
    // The constructor cannot report a failed ZSTD_createDCtx, so the null context is caught here,
    // before read can use it.
    if (context_ == nullptr) {
      return std::unexpected(archive_decode_error(path_, "cannot start the Zstandard decoder"));
    }
    // Without a value the library's own window limit stays in force. Frames that need a larger
    // window than the limit make read fail.
    if (window_log) {
      const std::size_t status = ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, *window_log);
      if (ZSTD_isError(status) != 0U) {
        return std::unexpected(archive_decode_error(path_, ZSTD_getErrorName(status)));
      }
    }
    return {};
  }

  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    if (out.empty()) return 0;
    const std::size_t cap = std::min<std::size_t>(out.size(), kMemberChunkBytes);
    for (;;) {
      if (input_.length() == 0 && !QV_TRY(input_.refill())) {
        // Outside a frame the end is clean, and repeated calls answer 0 again. Inside one, the
        // context may still hold output that did not fit earlier, so it is drained first and only
        // an empty drain counts as truncation.
        if (!frame_open_) return 0;
        // Flush what the decoder still holds.
        ZSTD_inBuffer none{nullptr, 0, 0};
        ZSTD_outBuffer target{out.data(), cap, 0};
        const std::size_t status = ZSTD_decompressStream(context_, &target, &none);
        if (ZSTD_isError(status) != 0U) return decoder_failure(path_, ZSTD_getErrorName(status));
        if (target.pos > 0) return target.pos;
        return decoder_failure(path_, "truncated Zstandard stream");
      }
      ZSTD_inBuffer source{input_.data(), input_.length(), 0};
      ZSTD_outBuffer target{out.data(), cap, 0};
      const std::size_t status = ZSTD_decompressStream(context_, &target, &source);
      input_.consume(source.pos);
      if (ZSTD_isError(status) != 0U) return decoder_failure(path_, ZSTD_getErrorName(status));
      // ZSTD_decompressStream returns 0 only when a frame is fully decoded and flushed; any other
      // non-error value means more input or output is due.
      frame_open_ = status != 0;
      if (target.pos > 0) return target.pos;
    }
  }

 private:
  std::unique_ptr<EncodedInputReader> file_;
  InputBuffer input_;
  std::filesystem::path path_;
  ZSTD_DCtx* context_;
  bool frame_open_ = false;
};

// The peeked bytes first, then the decoder.
class PeekedReader final : public core::ByteReader {
 public:
  PeekedReader(std::unique_ptr<core::ByteReader> inner, std::string peeked)
      : inner_(std::move(inner)), peeked_(std::move(peeked)) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    // A read never joins peeked and decoded bytes: with 512 peeked and room for 2000, the first
    // call gives 512 and the next goes to the decoder. If peeking already met the end, that
    // decoder is asked again and has to answer 0 once more.
    if (offset_ < peeked_.size()) {
      const std::size_t n = std::min(out.size(), peeked_.size() - offset_);
      std::memcpy(out.data(), peeked_.data() + offset_, n);
      offset_ += n;
      return n;
    }
    return inner_->read(out);
  }

 private:
  std::unique_ptr<core::ByteReader> inner_;
  std::string peeked_;
  std::size_t offset_ = 0;
};

// Passes bytes through and remembers whether all of them were zero.
class ZeroTrackingReader final : public core::ByteReader {
 public:
  explicit ZeroTrackingReader(core::ByteReader& inner) : inner_(inner) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    const std::size_t n = QV_TRY(inner_.read(out));
    // Only the n bytes just read are checked, as the rest of out may be stale. After one nonzero
    // byte the scan is skipped for good. A stream without bytes also counts as all zero, so
    // callers check the size too.
    if (all_zero_) {
      all_zero_ = std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n),
                              [](char c) { return c == 0; });
    }
    return n;
  }
  bool all_zero() const { return all_zero_; }

 private:
  core::ByteReader& inner_;
  bool all_zero_ = true;
};

}  // namespace

// Turns the memory budget into library limits. A budget of 100 MiB gives XZ 102400 KiB and
// Zstandard a window log of 26, since 2^26 bytes fit and 2^27 do not.
DecoderLimits decoder_limits(const ArchiveBudget& budget) {
  DecoderLimits limits;
  limits.xz_memlimit_kib = std::min(budget.memory_budget_bytes, kXzMemoryCeiling) / 1024;
  // A zero budget has no logarithm (bit_width(0) - 1 is -1), so the window log is left unset.
  if (budget.memory_budget_bytes > 0) {
    const int floor_log = std::bit_width(budget.memory_budget_bytes) - 1;
    limits.zstd_window_log = std::min(floor_log, kZstdWindowLogCeiling);
  }
  return limits;
}

core::Result<CompressedStream> open_compressed_stream(int fd, std::string_view format_id,
                                                      const std::filesystem::path& display_path,
                                                      const ArchiveBudget& budget) {
  CompressedStream stream;
  stream.encoded_counter = new_shared_counter();
  const DecoderLimits limits = decoder_limits(budget);
  std::unique_ptr<core::ByteReader> decoder;
  GzipDecoder* gzip = nullptr;
  if (format_id == "gz" || format_id == "tar.gz") {
    // The file reader gets a counter of its own here, because GzipDecoder writes a figure without
    // framing to the stream's counter. For XZ and Zstandard the file reader is given the stream's
    // counter directly.
    auto file = std::make_unique<EncodedInputReader>(fd, clone_budget(budget), display_path,
                                                     budget.encoded_byte_limit, false,
                                                     new_shared_counter());
    auto made = std::make_unique<GzipDecoder>(std::move(file), stream.encoded_counter, display_path,
                                              budget.unread_tail);
    QV_TRY(made->start());
    // Kept to ask for the header time later; ownership moves to decoder, but the object stays
    // where it is.
    gzip = made.get();
    decoder = std::move(made);
  } else if (format_id == "xz" || format_id == "tar.xz") {
    auto file = std::make_unique<EncodedInputReader>(fd, clone_budget(budget), display_path,
                                                     budget.encoded_byte_limit, false,
                                                     stream.encoded_counter);
    auto made = std::make_unique<XzDecoder>(std::move(file), display_path);
    QV_TRY(made->start(limits.xz_memlimit_kib));
    decoder = std::move(made);
  } else if (format_id == "zst" || format_id == "tar.zst") {
    auto file = std::make_unique<EncodedInputReader>(fd, clone_budget(budget), display_path,
                                                     budget.encoded_byte_limit, false,
                                                     stream.encoded_counter);
    auto made = std::make_unique<ZstdDecoder>(std::move(file), display_path);
    QV_TRY(made->start(limits.zstd_window_log));
    decoder = std::move(made);
  } else {
    return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, display_path,
                                         "unsupported compressed stream"));
  }

  std::string peeked(kTarPeekBytes, '\0');
  std::size_t filled = 0;
  // One read may give fewer bytes than asked, so it repeats until the peek is full or the data
  // ends. Damage within these first bytes therefore already fails the opening.
  while (filled < peeked.size()) {
    auto got = decoder->read(std::span<char>(peeked.data() + filled, peeked.size() - filled));
    if (!got) return std::unexpected(error_from_reader_io(display_path, got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  peeked.resize(filled);
  stream.looks_like_tar = filled == kTarPeekBytes && looks_like_tar_header(peeked);
  // The peek has to come first, since it is what decodes the header. Other formats leave
  // header_time as it was.
  if (gzip != nullptr) stream.header_time = gzip->header_time().value_or(0);
  stream.reader = std::make_unique<PeekedReader>(std::move(decoder), std::move(peeked));
  return stream;
}

constexpr std::uint64_t kEmptyTarMaxBytes = 10240;

core::Result<SingleStreamResult> decode_single_stream(CompressedStream& stream,
                                                      ByteWriter& writer,
                                                      const std::filesystem::path& display_path,
                                                      const ArchiveBudget& budget) {
  // A lone stream produces one output entry, so a limit of zero refuses it before anything is
  // read.
  if (budget.max_output_entries == 0) {
    return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, display_path,
                                         "archive entry count limit exceeded"));
  }
  // Data is pulled from the last reader backwards: copy_member_data asks zeros, zeros asks
  // guarded, and guarded reads the stream. The zero check thus sees exactly the bytes handed on
  // for writing.
  MemberOutputGuard guarded(*stream.reader, budget, display_path, stream.encoded_counter,
                            new_shared_counter());
  ZeroTrackingReader zeros(guarded);
  const CopiedData copied =
      QV_TRY(copy_member_data(zeros, writer, budget.max_output_bytes, display_path, budget));
  // The flag starts false and is then worked out from size and content. All-zero output of 10240
  // bytes (20 blocks of 512) sets it; 512 bytes are too few, 10752 too many, and 1500 is no whole
  // number of blocks.
  SingleStreamResult result{copied.bytes, copied.crc32, false};
  // A TAR of nothing is its two end blocks padded to one 10,240-byte
  // record; more zeros than that are a file of zeros.
  result.empty_tar = copied.bytes >= 1024 && copied.bytes <= kEmptyTarMaxBytes &&
                     copied.bytes % 512 == 0 && zeros.all_zero();
  return result;
}

}  // namespace quorvanta::engines::archive
