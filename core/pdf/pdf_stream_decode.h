// Capped decoding of PDF stream data, and the allowance that object-stream
// decoding draws from during one load.
//
// FlateDecode alone is inflated through zlib 8,192 decoded bytes at a time,
// so a caller can charge each step before the next one runs. Other filter
// chains (ASCIIHex, ASCII85, LZW, RunLength, Flate with predictors) go
// through qpdf's pipelines into a counting end that stops at the cap. Image
// filters (DCT, JPX, JBIG2, CCITT) are never decoded here.
//
// Thread-safety: plain calls; the decode budget belongs to one load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// The allowance of one load, in bytes of the allocation limit: `used` starts
// at 32 x the input length and every decoded object-stream byte costs 128.
struct ObjectStreamDecodeBudget {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t decoded = 0;
  std::uint64_t peak = 0;
};

// What is left of the allowance, in decoded bytes: (total - used) / 128.
std::uint64_t pdf_object_stream_room(const ObjectStreamDecodeBudget& decode);

// Cancellation and the deadline, then LimitsExceeded "PDF cumulative
// object-stream decode/allocation budget exceeded" when `decoded_bytes` is
// more than the room left; otherwise charges them.
Result<void> pdf_charge_object_stream_decode(ObjectStreamDecodeBudget& decode,
                                             std::uint64_t decoded_bytes,
                                             const PdfBudget& budget,
                                             const std::filesystem::path& path);

// True when the stream's filter list is the one name FlateDecode and its
// dictionary has no DecodeParms.
bool pdf_plain_flate(const PdfDictionary& dictionary);

// Inflates `content` as a zlib stream, 8,192 decoded bytes per step, calling
// `step` with each step's bytes. Cancellation and the deadline are checked
// before every step. A zlib failure is DecodeFailed "decode PDF object
// stream: " and its cause; data after the end of the zlib stream, and a
// stream cut short, end the inflation without a failure.
Result<void> pdf_inflate_steps(std::span<const std::uint8_t> content, const PdfBudget& budget,
                               const std::filesystem::path& path,
                               const std::function<Result<void>(std::span<const std::uint8_t>)>& step);

// The decoded content of a stream, through its whole filter chain, never
// more than `limit` bytes: beyond it the decode fails with a
// DecompressionLimit failure. Filter and DecodeParms may be references into
// `document`. With `keep` false the bytes are counted and dropped.
struct PdfDecodedStream {
  std::uint64_t size = 0;
  std::vector<std::uint8_t> bytes;  // empty unless kept
};
PdfResult<PdfDecodedStream> pdf_decode_stream_limited(const PdfStream& stream,
                                                      const PdfDocument* document,
                                                      std::uint64_t limit, bool keep);
// The same, asking `stop` after every mebibyte decoded: once it answers true
// the decode ends with the failure "PDF stream decoding stopped".
PdfResult<PdfDecodedStream> pdf_decode_stream_limited(const PdfStream& stream, const PdfDocument* document,
                                                      std::uint64_t limit, bool keep,
                                                      const std::function<bool()>& stop);

}  // namespace quorvanta::core
