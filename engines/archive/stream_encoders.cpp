#include "engines/archive/stream_encoders.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::engines::archive {

namespace {

constexpr int kGzipLevel = 6;
constexpr std::uint32_t kXzPreset = 6;
constexpr int kZstdLevel = 10;
constexpr unsigned kMostZstdWorkers = 4;
constexpr std::size_t kGzipPieceBytes = 1 << 20;
constexpr std::size_t kGzipPiecesAhead = 2;

// The Zstandard frame is the same for any number of workers from one up, so
// the output does not depend on the machine's processor count.
int zstd_workers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(processors, 1U, kMostZstdWorkers));
}

std::unexpected<core::IoError> codec_failure(std::string_view text) {
  return std::unexpected(core::IoError(core::IoErrorKind::Other, std::string(text)));
}

// DEFLATE runs on a helper thread, one piece of input after another, while
// the caller reads the next data; the caller writes every output byte. The
// stream is the one deflate makes of the same bytes on the caller's thread:
// without flushes, its output does not depend on how the input is split.
class GzipEncoder final : public StreamEncoder {
 public:
  explicit GzipEncoder(ByteWriter& out) : out_(out) {}
  GzipEncoder(const GzipEncoder&) = delete;
  GzipEncoder& operator=(const GzipEncoder&) = delete;
  ~GzipEncoder() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_one();
    if (worker_.joinable()) worker_.join();
    if (started_) deflateEnd(&zs_);
  }
  bool start() {
    started_ = deflateInit2(&zs_, kGzipLevel, Z_DEFLATED, 16 + MAX_WBITS, 8,
                            Z_DEFAULT_STRATEGY) == Z_OK;
    if (started_) worker_ = std::thread([this] { work(); });
    return started_;
  }
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
    while (!bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), kGzipPieceBytes - filling_.size());
      filling_.append(bytes.data(), take);
      bytes = bytes.subspan(take);
      if (filling_.size() == kGzipPieceBytes) QV_TRY(hand_over(false));
    }
    return {};
  }
  std::expected<void, core::IoError> finish() override {
    QV_TRY(hand_over(true));
    while (!pieces_.empty()) QV_TRY(write_oldest());
    return {};
  }

 private:
  struct Piece {
    std::string input;
    bool last = false;
    std::string output;
    bool done = false;    // guarded by mutex_
    bool failed = false;  // guarded by mutex_
  };

  std::expected<void, core::IoError> hand_over(bool last) {
    if (pieces_.size() >= kGzipPiecesAhead) QV_TRY(write_oldest());
    auto piece = std::make_shared<Piece>();
    piece->input.swap(filling_);
    piece->last = last;
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(piece);
    }
    pieces_.push_back(std::move(piece));
    queued_.notify_one();
    filling_.reserve(kGzipPieceBytes);
    return {};
  }

  std::expected<void, core::IoError> write_oldest() {
    const std::shared_ptr<Piece> piece = std::move(pieces_.front());
    pieces_.pop_front();
    {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return piece->done; });
      if (piece->failed) return codec_failure("gzip encoding failed");
    }
    if (piece->output.empty()) return {};
    return out_.write_all(std::span<const char>(piece->output.data(), piece->output.size()));
  }

  bool deflate_piece(Piece& piece) {
    zs_.next_in = reinterpret_cast<Bytef*>(piece.input.data());
    zs_.avail_in = static_cast<uInt>(piece.input.size());
    const int flush = piece.last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      const std::size_t had = piece.output.size();
      piece.output.resize(had + kMemberChunkBytes);
      zs_.next_out = reinterpret_cast<Bytef*>(piece.output.data() + had);
      zs_.avail_out = static_cast<uInt>(kMemberChunkBytes);
      const int status = deflate(&zs_, flush);
      piece.output.resize(had + kMemberChunkBytes - zs_.avail_out);
      if (status == Z_STREAM_ERROR) return false;
      if (piece.last ? status == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) {
        return true;
      }
    }
  }

  void work() {
    for (;;) {
      std::shared_ptr<Piece> piece;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        piece = std::move(waiting_.front());
        waiting_.pop_front();
      }
      const bool deflated = deflate_piece(*piece);
      std::string().swap(piece->input);
      {
        const std::lock_guard lock(mutex_);
        piece->done = true;
        piece->failed = !deflated;
      }
      finished_.notify_one();
    }
  }

  ByteWriter& out_;
  z_stream zs_{};  // the worker's once started
  bool started_ = false;
  std::string filling_;
  std::deque<std::shared_ptr<Piece>> pieces_;  // handed over, not yet written
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Piece>> waiting_;
  bool stopping_ = false;
  std::thread worker_;
};

class XzEncoder final : public StreamEncoder {
 public:
  explicit XzEncoder(ByteWriter& out) : out_(out), buffer_(kMemberChunkBytes) {}
  XzEncoder(const XzEncoder&) = delete;
  XzEncoder& operator=(const XzEncoder&) = delete;
  ~XzEncoder() override { lzma_end(&stream_); }
  bool start() {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, kXzPreset)) return false;
    lzma_filter filters[2]{};
    filters[0].id = LZMA_FILTER_LZMA2;
    filters[0].options = &options;
    filters[1].id = LZMA_VLI_UNKNOWN;
    return lzma_stream_encoder(&stream_, filters, LZMA_CHECK_CRC64) == LZMA_OK;
  }
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
    return run(bytes, LZMA_RUN);
  }
  std::expected<void, core::IoError> finish() override { return run({}, LZMA_FINISH); }

 private:
  std::expected<void, core::IoError> run(std::span<const char> bytes, lzma_action action) {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    stream_.avail_in = bytes.size();
    for (;;) {
      stream_.next_out = reinterpret_cast<std::uint8_t*>(buffer_.data());
      stream_.avail_out = buffer_.size();
      const lzma_ret status = lzma_code(&stream_, action);
      if (status != LZMA_OK && status != LZMA_STREAM_END) return codec_failure("XZ encoding failed");
      const std::size_t made = buffer_.size() - stream_.avail_out;
      if (made > 0) QV_TRY(out_.write_all(std::span<const char>(buffer_.data(), made)));
      if (action == LZMA_FINISH ? status == LZMA_STREAM_END
                                : (stream_.avail_in == 0 && stream_.avail_out != 0)) {
        return {};
      }
    }
  }

  ByteWriter& out_;
  std::vector<char> buffer_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class ZstdEncoder final : public StreamEncoder {
 public:
  explicit ZstdEncoder(ByteWriter& out)
      : out_(out), buffer_(ZSTD_CStreamOutSize()), context_(ZSTD_createCCtx()) {}
  ZstdEncoder(const ZstdEncoder&) = delete;
  ZstdEncoder& operator=(const ZstdEncoder&) = delete;
  ~ZstdEncoder() override { ZSTD_freeCCtx(context_); }
  // Level 10 with a few worker threads; the frame is written, and every
  // output byte counted and checked, on the caller's thread.
  bool start() {
    if (context_ == nullptr ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, kZstdLevel)) != 0U) {
      return false;
    }
    // A library built without threads refuses workers; it then compresses
    // on this thread, into an equally valid frame.
    (void)ZSTD_CCtx_setParameter(context_, ZSTD_c_nbWorkers, zstd_workers());
    return true;
  }
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
    return run(bytes, ZSTD_e_continue);
  }
  std::expected<void, core::IoError> finish() override { return run({}, ZSTD_e_end); }

 private:
  std::expected<void, core::IoError> run(std::span<const char> bytes, ZSTD_EndDirective mode) {
    ZSTD_inBuffer source{bytes.data(), bytes.size(), 0};
    for (;;) {
      ZSTD_outBuffer target{buffer_.data(), buffer_.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context_, &target, &source, mode);
      if (ZSTD_isError(left) != 0U) return codec_failure(ZSTD_getErrorName(left));
      if (target.pos > 0) QV_TRY(out_.write_all(std::span<const char>(buffer_.data(), target.pos)));
      if (mode == ZSTD_e_end ? left == 0 : source.pos == source.size) return {};
    }
  }

  ByteWriter& out_;
  std::vector<char> buffer_;
  ZSTD_CCtx* context_;
};

}  // namespace

std::expected<std::unique_ptr<StreamEncoder>, core::IoError> make_stream_encoder(
    StreamCodec codec, ByteWriter& out) {
  switch (codec) {
    case StreamCodec::Gzip: {
      auto encoder = std::make_unique<GzipEncoder>(out);
      if (!encoder->start()) return codec_failure("cannot start the gzip encoder");
      return encoder;
    }
    case StreamCodec::Xz: {
      auto encoder = std::make_unique<XzEncoder>(out);
      if (!encoder->start()) return codec_failure("cannot start the XZ encoder");
      return encoder;
    }
    case StreamCodec::Zstd: {
      auto encoder = std::make_unique<ZstdEncoder>(out);
      if (!encoder->start()) return codec_failure("cannot start the Zstandard encoder");
      return encoder;
    }
  }
  return codec_failure("unknown encoder");
}

}  // namespace quorvanta::engines::archive
