/*
 * Checks the IWA chunk framing from both sides: what the compressor writes and what the
 * decompressor accepts or refuses. Hand-built bytes exercise the refusals with their exact texts,
 * while generated inputs are compressed, decompressed and compared byte for byte. Chunk headers
 * are parsed here by a small separate reader, so the expected chunk counts do not rest on the
 * codec's own parsing. The generated inputs come from fixed seeds, so a failure repeats on the
 * next run.
 */
#include "pages-codec/iwa/iwa_chunks.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/pages-codec/iwa/iwa_test_bytes.h"

namespace quorvanta::pages_codec {
namespace {

using testing::hex;

// One chunk of type 0 around `body`.
std::string chunk(std::string_view body) {
  // A zero type byte, then the body length in 24 bits, low byte first: a 5-byte body is preceded
  // by 00 05 00 00.
  std::string out(1, '\0');
  out.push_back(static_cast<char>(body.size() & 0xFF));
  out.push_back(static_cast<char>((body.size() >> 8) & 0xFF));
  out.push_back(static_cast<char>((body.size() >> 16) & 0xFF));
  out += body;
  return out;
}

struct ChunkHeader {
  unsigned type;
  std::size_t length;
};

// The chunk headers of a well-framed stream.
std::vector<ChunkHeader> headers_of(std::string_view stream) {
  std::vector<ChunkHeader> headers;
  std::size_t offset = 0;
  while (offset + 4 <= stream.size()) {
    // Going through unsigned char keeps bytes of 0x80 and above from sign-extending into the
    // higher bits of the length.
    const auto byte = [&](std::size_t k) { return static_cast<std::size_t>(static_cast<unsigned char>(stream[offset + k])); };
    const ChunkHeader header{static_cast<unsigned>(byte(0)), byte(1) | (byte(2) << 8) | (byte(3) << 16)};
    headers.push_back(header);
    offset += 4 + header.length;
  }
  // One to three leftover bytes stop the offset short and an oversized length carries it past the
  // end, so only exact framing gives equality.
  EXPECT_EQ(offset, stream.size());
  return headers;
}

// Compressible bytes repeat a 12-byte text, with about one byte in 97 raised by one; the others
// are plain random bytes. The same arguments give the same bytes.
std::string patterned(std::size_t size, std::uint64_t seed, bool compressible) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = compressible ? static_cast<char>("iwa archive "[i % 12] + (random() % 97 == 0))
                            : static_cast<char>(random());
  }
  return bytes;
}

TEST(IwaChunkStream, RefusesBadFramingWithItsTexts) {
  const std::string good = iwa_compress_stream("hello hello hello");
  struct Case {
    std::string name;
    std::string stream;
    std::string failure;
  };
  // Block bodies open with their decompressed size in base 128, low group first: 81 80 04 is 1 + 4
  // * 16384 = 65537, and 80 80 80 80 10 is 16 * 2^28 = 2^32. In the short block, 05 declares five
  // bytes but the tag 08 brings a literal of only three.
  const Case cases[] = {
      {"empty chunk", hex("00 00 00 00"), "snappy: snappy: corrupt input (empty)"},
      {"three bytes", hex("00 01 00"), "truncated IWA chunk header"},
      {"one stray byte", good + hex("00"), "truncated IWA chunk header"},
      {"three stray bytes", good + hex("00 00 00"), "truncated IWA chunk header"},
      {"marker FF", hex("FF 01 00 00 00"), "unexpected chunk marker 0xff"},
      {"marker 01", good + hex("01 01 00 00 00"), "unexpected chunk marker 0x01"},
      {"10 announced, 9 present", hex("00 0A 00 00") + std::string(9, 'x'),
       "truncated IWA chunk body"},
      {"65537 declared", chunk(hex("81 80 04 00 61")),
       "IWA chunk claims to decompress to 65537 bytes, over the 65536-byte block size"},
      {"over 32 bits declared", chunk(hex("80 80 80 80 10 00")),
       "snappy: snappy: input buffer (size = 4294967296) is larger than allowed (size = "
       "4294967295)"},
      {"unreadable preamble", chunk(hex("FF FF")), "snappy: snappy: corrupt input (invalid header)"},
      {"short block", chunk(hex("05 08 61 62 63")),
       "snappy: snappy: corrupt input (the block does not decode)"},
  };
  for (const Case& c : cases) {
    const auto out = iwa_decompress_stream(c.stream);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error(), c.failure) << c.name;
  }
}

TEST(IwaChunkStream, AcceptsABlockOfExactlyTheBlockSize) {
  const std::string input = patterned(65536, 1, true);
  const std::string stream = iwa_compress_stream(input);
  ASSERT_EQ(headers_of(stream).size(), 1u);
  EXPECT_EQ(stream.substr(4, 3), hex("80 80 04"));  // the preamble declares 65536
  const auto out = iwa_decompress_stream(stream);
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(*out == input);
}

TEST(IwaChunkStream, WritesOneChunkPerBlock) {
  struct Case {
    std::size_t size;
    std::size_t chunks;
  };
  // The count is the size divided by 65536, rounded up: 196608 is exactly three blocks, and one
  // byte more needs a fourth.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{65536, 1}, Case{65537, 2}, Case{196608, 3},
                       Case{196609, 4}}) {
    const std::string input = patterned(c.size, c.size, true);
    const std::string stream = iwa_compress_stream(input);
    const std::vector<ChunkHeader> headers = headers_of(stream);
    ASSERT_EQ(headers.size(), c.chunks) << c.size;
    for (const ChunkHeader& h : headers) EXPECT_EQ(h.type, 0u);
  }
  // The second chunk of 65537 bytes holds the last byte alone.
  const std::string input = patterned(65537, 3, false);
  const std::string stream = iwa_compress_stream(input);
  // Offset of the second header. Decoding from there shows that a chunk needs nothing from the one
  // before it.
  const std::size_t second = 4 + headers_of(stream)[0].length;
  const auto tail = iwa_decompress_stream(std::string_view(stream).substr(second));
  ASSERT_TRUE(tail) << tail.error();
  EXPECT_EQ(*tail, input.substr(65536));  // one byte
}

TEST(IwaChunkStream, ReadsBackWhatItWrote) {
  EXPECT_EQ(iwa_compress_stream(""), "");
  EXPECT_EQ(iwa_decompress_stream("").value(), "");
  const std::size_t sizes[] = {1, 100, 65535, 65536, 65537, 300001};
  for (const std::size_t size : sizes) {
    for (const bool compressible : {true, false}) {
      const std::string input = patterned(size, size * 2 + compressible, compressible);
      const auto out = iwa_decompress_stream(iwa_compress_stream(input));
      ASSERT_TRUE(out) << size << ": " << out.error();
      EXPECT_TRUE(*out == input) << size;
    }
  }
}

TEST(IwaChunkStream, ConcatenatedStreamsDecompressToConcatenatedBytes) {
  // Chunks that other writers cut at other places still join up.
  const std::string a = patterned(1000, 5, true);
  // 70000 bytes make blocks of 65536 and 4464, so a short block of 1000 stands before a full one;
  // a reader may not expect short blocks only at the end.
  const std::string b = patterned(70000, 6, false);
  const auto out = iwa_decompress_stream(iwa_compress_stream(a) + iwa_compress_stream(b));
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(*out == a + b);
}

}  // namespace
}  // namespace quorvanta::pages_codec
