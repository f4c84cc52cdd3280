// libFuzzer entry: the protobuf, chunk and record readers must answer or fail
// with their text, never crash or read out of bounds, and never take memory
// beyond what the input justifies. What they accept must come back through
// the writers unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/iwa/iwa_chunks.h"
#include "pages-codec/iwa/pb_fields.h"

namespace {

using namespace quorvanta::pages_codec;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

void fuzz_fields(std::string_view bytes) {
  const auto fields = iwa_parse_fields(bytes);
  const auto lossless = iwa_parse_fields_lossless(bytes);
  if (!fields) {
    check(!lossless);
    return;
  }
  const std::string encoded = iwa_encode_fields(*fields);
  check(encoded.size() <= bytes.size());  // shortest varints never grow a message
  check(lossless.has_value() == (!bytes.empty() && encoded == bytes));
  const auto again = iwa_parse_fields_lossless(encoded);
  check(encoded.empty() || (again && *again == *fields));
}

void fuzz_records(std::string_view stream) {
  const auto archives = iwa_split_archives(stream);
  if (!archives) return;
  std::size_t payload = 0;
  for (const IwaArchive& archive : *archives) {
    for (const IwaMessage& message : archive.messages) payload += message.payload.size();
  }
  check(payload <= stream.size());
  // Written records read back as the same records (the writer's form is stable).
  const std::string written = iwa_write_archives(*archives);
  const auto again = iwa_split_archives(written);
  check(again && *again == *archives);
  // Compressed as they are written, they give the entry of the whole stream.
  check(iwa_write_compressed_archives(*archives) == iwa_compress_stream(written));
}

void fuzz_chunks(std::string_view entry) {
  const auto stream = iwa_decompress_stream(entry);
  if (!stream) return;
  // Every chunk takes at least five bytes and gives at most 64 KiB.
  check(stream->size() <= (entry.size() / 5) * kIwaBlockSize);
  const auto again = iwa_decompress_stream(iwa_compress_stream(*stream));
  check(again && *again == *stream);
  fuzz_records(*stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz_fields(bytes);
  fuzz_records(bytes);
  fuzz_chunks(bytes);
  return 0;
}
