/*
 * Decodes PDF stream data under limits, in two separate ways. Plain Flate data goes through zlib
 * in small steps handed to a callback, which lets a caller charge an ObjectStreamDecodeBudget
 * between steps. Any other filter chain is rebuilt as a stream in a scratch QPDF document and
 * piped into a CappedSink, which aborts by throwing; the exceptions are turned into error results
 * before they reach the caller.
 */
#include "core/pdf/pdf_stream_decode.h"

#include <zlib.h>

#include <array>
#include <string>

#include "core/pdf/pdf_qpdf.h"

namespace quorvanta::core {

namespace {

constexpr std::size_t kInflateInput = 32768;
constexpr std::size_t kInflateStep = 8192;
constexpr std::uint64_t kDecodeParmsDepth = 8;

const char* const kOverLimit = "PDF stream decompression limit exceeded";

struct OverLimit : std::exception {
  const char* what() const noexcept override { return kOverLimit; }
};

constexpr std::uint64_t kStopCheckBytes = std::uint64_t{1} << 20;

struct Stopped : std::exception {
  const char* what() const noexcept override { return "PDF stream decoding stopped"; }
};

// The end of a decode pipeline: counts, keeps when asked, and throws once the
// count would pass the cap, or once `stop` says so (asked every mebibyte).
class CappedSink : public Pipeline {
 public:
  // `stop` is held by reference, so the function must outlive the sink. An empty one turns the
  // stop check off.
  CappedSink(std::uint64_t limit, bool keep, const std::function<bool()>& stop)
      : Pipeline("capped sink", nullptr), limit_(limit), keep_(keep), stop_(stop) {}

  void write(unsigned char const* data, size_t len) override {
    // count_ never exceeds limit_, so the subtraction can't wrap, whereas count_ + len could. A
    // write that lands exactly on the limit passes. The flag is set before the throw because the
    // caller tells this case from other failures by over(), not by the exception's type.
    if (len > limit_ - count_) {
      over_ = true;
      throw OverLimit();
    }
    count_ += len;
    if (keep_) bytes_.insert(bytes_.end(), data, data + len);
    if (stop_ && count_ >= next_check_) {
      // The next check is counted from the present total, so one large write asks `stop` once, not
      // once for each mebibyte in it.
      next_check_ = count_ + kStopCheckBytes;
      if (stop_()) throw Stopped();
    }
  }
  void finish() override {}

  std::uint64_t count() const { return count_; }
  bool over() const { return over_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::uint64_t limit_;
  bool keep_;
  const std::function<bool()>& stop_;
  std::uint64_t next_check_ = kStopCheckBytes;
  std::uint64_t count_ = 0;
  bool over_ = false;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// With total 12,800 and used 6,400 the room is 50 bytes. The comparison comes first because the
// unsigned difference would wrap to a huge allowance once used exceeds total.
std::uint64_t pdf_object_stream_room(const ObjectStreamDecodeBudget& decode) {
  return decode.total > decode.used ? (decode.total - decode.used) / 128 : 0;
}

Result<void> pdf_charge_object_stream_decode(ObjectStreamDecodeBudget& decode,
                                             std::uint64_t decoded_bytes,
                                             const PdfBudget& budget,
                                             const std::filesystem::path& path) {
  QV_TRY(pdf_check_deadline(budget, path));
  // The room is rounded down, so 128 times an accepted size always fits in what is left, and a
  // charge never pushes used past total. A refused charge leaves the budget as it was.
  if (decoded_bytes > pdf_object_stream_room(decode)) {
    return std::unexpected(pdf_error(ErrorKind::LimitsExceeded, path,
                                     "PDF cumulative object-stream decode/allocation budget exceeded"));
  }
  decode.used = pdf_saturating_add(decode.used, pdf_saturating_mul(128, decoded_bytes));
  decode.decoded = pdf_saturating_add(decode.decoded, decoded_bytes);
  decode.peak = std::max(decode.peak, decode.decoded);
  return {};
}

// Accepts the name itself or an array holding just that name. Longer arrays and values of other
// kinds leave `name` null and give false.
bool pdf_plain_flate(const PdfDictionary& dictionary) {
  if (dictionary.contains("DecodeParms")) return false;
  const PdfObject* filter = dictionary.find("Filter");
  if (filter == nullptr) return false;
  const PdfName* name = filter->get_if<PdfName>();
  if (const PdfArray* list = filter->get_if<PdfArray>(); list != nullptr && list->size() == 1) {
    name = (*list)[0].get_if<PdfName>();
  }
  return name != nullptr && name->bytes == "FlateDecode";
}

Result<void> pdf_inflate_steps(std::span<const std::uint8_t> content, const PdfBudget& budget,
                               const std::filesystem::path& path,
                               const std::function<Result<void>(std::span<const std::uint8_t>)>& step) {
  z_stream zs{};
  if (inflateInit2(&zs, 15) != Z_OK) {
    return std::unexpected(pdf_error(ErrorKind::DecodeFailed, path,
                                     "decode PDF object stream: inflate could not start"));
  }
  // Declared only after inflateInit2 succeeded, so inflateEnd runs on every way out, including the
  // early returns inside QV_TRY.
  struct Guard {
    z_stream* zs;
    ~Guard() { inflateEnd(zs); }
  } guard{&zs};
  std::array<std::uint8_t, kInflateStep> out{};
  std::size_t consumed = 0;
  while (true) {
    QV_TRY(pdf_check_deadline(budget, path));
    // New input is supplied only when zlib has used up the last chunk; otherwise the unread rest
    // of it would be skipped.
    if (zs.avail_in == 0 && consumed < content.size()) {
      const std::size_t chunk = std::min(kInflateInput, content.size() - consumed);
      zs.next_in = const_cast<Bytef*>(content.data() + consumed);
      zs.avail_in = static_cast<uInt>(chunk);
      consumed += chunk;
    }
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = out.size() - zs.avail_out;
    // Z_BUF_ERROR only means that no progress was possible, as with empty or truncated input, so
    // it is left to the end test below.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      const std::string cause = zs.msg != nullptr ? zs.msg : "invalid zlib stream";
      return std::unexpected(
          pdf_error(ErrorKind::DecodeFailed, path, "decode PDF object stream: " + cause));
    }
    // The final bytes can arrive together with Z_STREAM_END, so they are delivered before the
    // return. The span points into `out`, which the next round overwrites: a step must copy what
    // it wants to keep.
    if (produced > 0) QV_TRY(step(std::span<const std::uint8_t>(out.data(), produced)));
    if (status == Z_STREAM_END) return {};
    // Nothing more to read and nothing produced: the stream was cut short.
    if (produced == 0 && zs.avail_in == 0 && consumed >= content.size()) return {};
  }
}

PdfResult<PdfDecodedStream> pdf_decode_stream_limited(const PdfStream& stream,
                                                      const PdfDocument* document,
                                                      std::uint64_t limit, bool keep) {
  return pdf_decode_stream_limited(stream, document, limit, keep, {});
}

PdfResult<PdfDecodedStream> pdf_decode_stream_limited(const PdfStream& stream, const PdfDocument* document,
                                                      std::uint64_t limit, bool keep,
                                                      const std::function<bool()>& stop) {
  // Lives outside the try block because its count and its over() flag are read after an exception
  // has been caught.
  CappedSink sink(limit, keep, stop);
  bool decoded = false;
  try {
    QPDF scratch;
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
    QPDFObjectHandle handle = QPDFObjectHandle::newStream(
        &scratch, std::string(stream.content.begin(), stream.content.end()));
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    bool filtered = false;
    for (const char* key : {"Filter", "DecodeParms"}) {
      if (const PdfObject* value = stream.dictionary.find(key)) {
        QPDFObjectHandle converted = pdf_to_qpdf(*value, document, kDecodeParmsDepth);
        if (!converted.isNull()) {
          dictionary.replaceKey(std::string("/") + key, converted);
          if (std::string_view(key) == "Filter") {
            // An empty filter array means there is nothing to decode, so it doesn't count as
            // filtered.
            filtered = !(converted.isArray() && converted.getArrayNItems() == 0);
          }
        }
      }
    }
    handle.replaceDict(dictionary);
    bool attempted = false;
    decoded = handle.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
    // When qpdf can't apply the filters it passes the raw bytes through; without this test they
    // would be returned as decoded content.
    if (filtered && !attempted) decoded = false;
  } catch (const std::exception& error) {
    // Exceeding the limit falls through to its own failure below. Everything else, Stopped
    // included, is reported here.
    if (!sink.over()) return std::unexpected(pdf_qpdf_failure(error));
  }
  if (sink.over()) {
    return std::unexpected(PdfLibraryError{PdfLibraryFailure::DecompressionLimit, kOverLimit});
  }
  if (!decoded) {
    return std::unexpected(
        PdfLibraryError{PdfLibraryFailure::Other, "PDF stream data could not be decoded"});
  }
  PdfDecodedStream result;
  result.size = sink.count();
  result.bytes = std::move(sink.bytes());
  return result;
}

}  // namespace quorvanta::core
