// The gzip encoder that deflates blocks side by side: one gzip member with
// one DEFLATE stream, whatever the sizes around the block edges, the number
// of workers and the caller's write sizes; sink failures come back.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/archive/parallel_deflate.h"
#include "engines/archive/stream_encoders.h"
#include "tests/engines/archive/archive_fixture.h"

namespace quorvanta::engines::archive {
namespace {

constexpr std::size_t kBlock = 64 << 10;

// Fails every write from the `fail_at`-th on (counting from 0).
class FailingSink final : public ByteWriter {
 public:
  explicit FailingSink(std::size_t fail_at) : fail_at_(fail_at) {}
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
    if (writes_++ >= fail_at_) {
      ++refused;
      return std::unexpected(core::IoError(core::IoErrorKind::StorageFull, "sink is full"));
    }
    accepted += bytes.size();
    return {};
  }
  std::size_t accepted = 0;
  std::size_t refused = 0;

 private:
  std::size_t fail_at_;
  std::size_t writes_ = 0;
};

// Text with long repeats, many reaching back across block edges.
std::string repetitive(std::size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    out += "#include <member_" + std::to_string(i % 97) + ".h>  // line " + std::to_string(i % 13) + "\n";
  }
  out.resize(size);
  return out;
}

std::string encode(const std::string& data, GzipBlockOptions options, std::size_t step) {
  StringWriter out;
  auto encoder = make_parallel_gzip_encoder(out, options);
  EXPECT_TRUE(encoder.has_value());
  if (!encoder) return {};
  for (std::size_t at = 0; at < data.size(); at += step) {
    const std::size_t take = std::min(step, data.size() - at);
    EXPECT_TRUE((*encoder)->write_all(std::span<const char>(data.data() + at, take)).has_value());
  }
  EXPECT_TRUE((*encoder)->finish().has_value());
  return out.data;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// zlib's own gzip stream of `data` at level 6, on one thread.
std::string zlib_gzip(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

TEST(ParallelGzip, OneStreamRoundTripsAtEveryBlockEdge) {
  struct Case {
    std::size_t size;
    std::size_t block;
    bool noisy;
  };
  const std::vector<Case> cases = {
      {0, kBlock, false},
      {1, kBlock, false},
      {kBlock - 1, kBlock, false},
      {kBlock, kBlock, true},
      {kBlock + 1, kBlock, false},
      {kBlock + 1, kBlock, true},
      {5 * kBlock + 777, kBlock, false},
      {5 * kBlock + 777, kBlock, true},
      {6 * kBlock, kBlock, false},
      // Blocks shorter than the 32 KiB window: the dictionary spans blocks.
      {100000, 10000, false},
      {100000, 10000, true},
  };
  const std::string reference_header = zlib_gzip("x").substr(0, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", block " << c.block
                                    << (c.noisy ? ", noise" : ", text"));
    const std::string data = c.noisy ? noise_bytes(c.size, 12345) : repetitive(c.size);
    const std::string stream = encode(data, {c.block, 3}, 7001);
    // The bytes depend only on the data and the block size.
    EXPECT_EQ(encode(data, {c.block, 1}, c.size + 1), stream);

    ASSERT_GE(stream.size(), 18u);
    EXPECT_EQ(stream.substr(0, 10), reference_header);
    EXPECT_EQ(le32(stream, stream.size() - 8), crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    EXPECT_EQ(le32(stream, stream.size() - 4), static_cast<std::uint32_t>(data.size()));

    // zlib reads one member holding one stream, and nothing after it.
    z_stream zs{};
    ASSERT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
    std::string back(data.size() + 1, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = reinterpret_cast<Bytef*>(back.data());
    zs.avail_out = static_cast<uInt>(back.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u);
    back.resize(back.size() - zs.avail_out);
    inflateEnd(&zs);
    EXPECT_TRUE(back == data);

    // Repeats are found across block edges: text packs about as well as
    // zlib's single run; noise grows by little more than the flushes.
    const std::size_t single = zlib_gzip(data).size();
    const std::size_t blocks = (c.size + c.block - 1) / c.block;
    if (c.noisy) {
      EXPECT_LE(stream.size(), single + 6 * blocks);
    } else {
      EXPECT_LE(stream.size(), single + single / 50 + 6 * blocks);
    }
  }
}

TEST(ParallelGzip, TheStreamEncoderForGzipIsTheParallelOne) {
  const std::string data = repetitive(3 * kGzipBlockBytes + 5);
  StringWriter out;
  auto encoder = make_stream_encoder(StreamCodec::Gzip, out);
  ASSERT_TRUE(encoder.has_value());
  ASSERT_TRUE((*encoder)->write_all(std::span<const char>(data.data(), data.size())).has_value());
  ASSERT_TRUE((*encoder)->finish().has_value());
  EXPECT_EQ(out.data, encode(data, {kGzipBlockBytes, 2}, 32768));
}

TEST(ParallelGzip, SinkFailuresComeBackAndNothingIsWrittenAfterThem) {
  const std::string data = noise_bytes(20 * kBlock, 12345);
  for (const std::size_t fail_at : {std::size_t{0}, std::size_t{3}, std::size_t{19}}) {
    SCOPED_TRACE(testing::Message() << "failing write " << fail_at);
    FailingSink sink(fail_at);
    auto encoder = make_parallel_gzip_encoder(sink, {kBlock, 4});
    ASSERT_TRUE(encoder.has_value());
    std::optional<core::IoError> error;
    for (std::size_t at = 0; at < data.size() && !error; at += 32768) {
      auto written = (*encoder)->write_all(std::span<const char>(data.data() + at, 32768));
      if (!written) error = written.error();
    }
    if (!error) {
      auto finished = (*encoder)->finish();
      ASSERT_FALSE(finished.has_value());
      error = finished.error();
    }
    EXPECT_EQ(error->message(), "sink is full");
    EXPECT_EQ(sink.refused, 1u);
    // Once failed, the encoder refuses to go on; dropping it with blocks
    // still in flight stops its workers.
    EXPECT_FALSE((*encoder)->write_all(std::span<const char>(data.data(), 1)).has_value());
    EXPECT_FALSE((*encoder)->finish().has_value());
    EXPECT_EQ(sink.refused, 1u);
  }
}

}  // namespace
}  // namespace quorvanta::engines::archive
