// The codec's IWA stream path against libsnappy alone on the same blocks.
//
// The stream holds about 64 MiB of archive records shaped like a document's:
// short messages of varints, references and text. Both benchmarks start from
// the same compressed entry and end with a compressed entry; the difference is
// the codec's framing, record splitting and record writing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <snappy.h>

#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/iwa/iwa_chunks.h"
#include "pages-codec/iwa/pb_fields.h"

namespace {

using namespace quorvanta::pages_codec;

// A lower bound, not an exact size: document_stream() stops after the archive that crosses
// 67,108,864 bytes.
constexpr std::size_t kStreamBytes = 64u << 20;

std::string document_stream() {
  static const char* const kWords[] = {"the", "paragraph", "style", "Body", "Heading",
                                       "table", "cell", "of", "a", "document"};
  // The fixed seed gives the same sequence on each run, so results from different runs measure the
  // same input.
  std::mt19937_64 random(64);
  std::vector<IwaArchive> archives;
  std::size_t total = 0;
  for (std::uint64_t id = 1; total < kStreamBytes; ++id) {
    PbFields fields;
    fields.push_back({1, PbVarint{random() % 4}});
    fields.push_back({2, PbBytes{iwa_encode_fields({{1, PbVarint{id + random() % 500}}})}});
    std::string text;
    // Between 5 and 64 words, so payload lengths vary from archive to archive.
    const int words = static_cast<int>(random() % 60) + 5;
    for (int w = 0; w < words; ++w) {
      text += kWords[random() % 10];
      text += ' ';
    }
    fields.push_back({3, PbBytes{std::move(text)}});
    for (int k = 0; k < 6; ++k) {
      // Six entries share number 5, which is how protobuf holds a repeated field.
      fields.push_back({5, PbBytes{iwa_encode_fields({{1, PbVarint{random() % 1000}},
                                                       {2, PbVarint{random() % 100000}}})}});
    }
    fields.push_back({9, PbFixed32{static_cast<std::uint32_t>(random())}});
    IwaArchive archive;
    archive.identifier = id;
    archive.messages.push_back(IwaMessage{{1, 0, 5}, {}, iwa_encode_fields(fields), 2001});
    // The flat 16 is added to each payload's size. The total only decides when the loop ends, so
    // it need not match the written size.
    total += archive.messages.back().payload.size() + 16;
    archives.push_back(std::move(archive));
  }
  return iwa_write_archives(archives);
}

// Built on the first call and kept until exit. Both benchmarks call this before their loops, so
// generating and compressing the stream stays out of the timing.
const std::string& entry() {
  static const std::string compressed = iwa_compress_stream(document_stream());
  return compressed;
}

void IwaStreamThroughTheCodec(benchmark::State& state) {
  const std::string& input = entry();
  for (auto _ : state) {
    auto archives = iwa_read_archives(input);
    if (!archives) state.SkipWithError(archives.error().c_str());
    const std::string written = iwa_write_compressed_archives(*archives);
    benchmark::DoNotOptimize(written.data());
  }
  // Counts the compressed input, not the expanded stream. The other benchmark does the same, so
  // the two rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}

void IwaStreamThroughSnappyAlone(benchmark::State& state) {
  const std::string& input = entry();
  for (auto _ : state) {
    // Two passes: the declared sizes first, so the output is allocated once.
    std::vector<std::pair<std::size_t, std::size_t>> blocks;  // offset, length
    std::size_t total = 0;
    for (std::size_t offset = 0; offset < input.size();) {
      // Bytes 1 to 3 of the header hold the compressed length, lowest byte first: 0x34, 0x12, 0x00
      // give 4660, and the next header lies 4664 bytes on. The unsigned char casts keep bytes
      // above 0x7F from being sign-extended.
      const std::size_t length = static_cast<unsigned char>(input[offset + 1]) |
                                 static_cast<std::size_t>(static_cast<unsigned char>(input[offset + 2])) << 8 |
                                 static_cast<std::size_t>(static_cast<unsigned char>(input[offset + 3])) << 16;
      std::size_t size = 0;
      snappy::GetUncompressedLength(input.data() + offset + 4, length, &size);
      blocks.emplace_back(offset + 4, length);
      total += size;
      offset += 4 + length;
    }
    std::string stream(total, '\0');
    std::size_t at = 0;
    for (const auto& [offset, length] : blocks) {
      std::size_t size = 0;
      // `blocks` keeps only compressed lengths, so the expanded size is read again to move `at` to
      // where the next block goes.
      snappy::GetUncompressedLength(input.data() + offset, length, &size);
      if (!snappy::RawUncompress(input.data() + offset, length, stream.data() + at)) {
        state.SkipWithError("corrupt block");
      }
      at += size;
    }
    // Each block compressed straight behind its header, as the codec does.
    std::string out;
    // Room for the worst case of every block, with one more for a partial last block, so the
    // string doesn't reallocate as it grows below.
    out.reserve((stream.size() / kIwaBlockSize + 1) * (4 + snappy::MaxCompressedLength(kIwaBlockSize)));
    for (std::size_t start = 0; start < stream.size(); start += kIwaBlockSize) {
      const std::size_t size = std::min(kIwaBlockSize, stream.size() - start);
      const std::size_t at = out.size();
      // Grows to the block's worst case without zero-filling the new bytes; what is already in
      // `out` is kept.
      out.resize_and_overwrite(at + 4 + snappy::MaxCompressedLength(size), [&](char* data, std::size_t) {
        std::size_t written = 0;
        // The body is compressed first because the header in front of it needs the resulting
        // length.
        snappy::RawCompress(stream.data() + start, size, data + at + 4, &written);
        data[at] = 0;
        data[at + 1] = static_cast<char>(written & 0xFF);
        data[at + 2] = static_cast<char>((written >> 8) & 0xFF);
        data[at + 3] = static_cast<char>((written >> 16) & 0xFF);
        // The returned value becomes the string's size, which cuts the unused tail so that the
        // next header follows directly.
        return at + 4 + written;
      });
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}

}  // namespace

// The library may call each function several times to settle the iteration count; the static in
// entry() keeps the stream from being rebuilt each time.
BENCHMARK(IwaStreamThroughTheCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(IwaStreamThroughSnappyAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
