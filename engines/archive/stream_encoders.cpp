/*
 * Compresses a byte stream into a chosen format and passes the result to a borrowed writer, which
 * must outlive the encoder. make_stream_encoder() builds the encoder and, for XZ and Zstandard,
 * calls start() before handing it out, so callers never hold one that failed to start. In both
 * classes write_all() and finish() share one loop, run(), which lets the library fill a fixed
 * buffer, writes out what was made, and repeats until the condition for that mode holds.
 */
#include "engines/archive/stream_encoders.h"

#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engines/archive/parallel_deflate.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::uint32_t kXzPreset = 6;
constexpr int kZstdLevel = 10;
constexpr unsigned kMostZstdWorkers = 4;

// The Zstandard frame is the same for any number of workers from one up, so
// the output does not depend on the machine's processor count.
int zstd_workers() {
  // Zero workers would select the library's single-threaded mode, so an unknown processor count,
  // reported as 0, is raised to 1; 16 processors give 4.
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(processors, 1U, kMostZstdWorkers));
}

std::unexpected<core::IoError> codec_failure(std::string_view text) {
  return std::unexpected(core::IoError(core::IoErrorKind::Other, std::string(text)));
}

class XzEncoder final : public StreamEncoder {
 public:
  explicit XzEncoder(ByteWriter& out) : out_(out), buffer_(kMemberChunkBytes) {}
  XzEncoder(const XzEncoder&) = delete;
  XzEncoder& operator=(const XzEncoder&) = delete;
  // Only frees the library's state, also after a failed start(); it does not call finish(), so a
  // stream left unfinished stays incomplete.
  ~XzEncoder() override { lzma_end(&stream_); }
  bool start() {
    lzma_options_lzma options{};
    // Returns true on failure, unlike lzma_stream_encoder() below, which returns a status code.
    if (lzma_lzma_preset(&options, kXzPreset)) return false;
    lzma_filter filters[2]{};
    filters[0].id = LZMA_FILTER_LZMA2;
    filters[0].options = &options;
    // Marks the end of the filter list; the library reads entries until it meets this id.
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
      // Written before the end test, since the call that reports LZMA_STREAM_END can also have
      // produced the last bytes.
      if (made > 0) QV_TRY(out_.write_all(std::span<const char>(buffer_.data(), made)));
      // When running, a full buffer may mean that more output is waiting, so the loop goes on
      // until the input is used up and room is left over. When finishing, LZMA_OK only means that
      // another call is needed.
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
  // Also accepts the null context left by a failed ZSTD_createCCtx(), which start() reports.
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
      // While continuing, it is enough that all input was taken in: output still inside the
      // context comes out in later calls, at the latest in finish(). At the end, a nonzero left
      // means data remains to be flushed, so the loop goes round with an emptied buffer.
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
      return make_parallel_gzip_encoder(out);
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
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return codec_failure("unknown encoder");
}

}  // namespace quorvanta::engines::archive
