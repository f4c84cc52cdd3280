#include "engines/archive/lzma2_segments.h"

#include <fcntl.h>
#include <lzma.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error/io_error.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

constexpr std::uint32_t kDictionary = 65536;
constexpr std::uint8_t kDictionaryProperty = 8;  // LZMA2's byte for 64 KiB

// Text that compresses, different for every seed.
std::string prose(std::size_t size, int seed) {
  std::string out;
  for (int line = 0; out.size() < size; ++line) {
    out += "line " + std::to_string(line * 7 + seed) + " of part " + std::to_string(seed) + ", some words\n";
  }
  out.resize(size);
  return out;
}

// `text` as a raw LZMA2 stream with its end mark.
std::string lzma2_stream(const std::string& text) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  options.dict_size = kDictionary;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string out(text.size() + text.size() / 2 + 4096, '\0');
  std::size_t written = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                                   text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size()),
            LZMA_OK);
  out.resize(written);
  return out;
}

// The stored chunks the reader hands out, decoded as the chain decoder
// would: by liblzma's LZMA2 decoder, with the smallest dictionary, as
// stored chunks need no history.
std::string decode_framed(const std::string& framed) {
  lzma_options_lzma options{};
  options.dict_size = LZMA_DICT_SIZE_MIN;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string out(1 << 22, '\0');
  std::size_t in_at = 0;
  std::size_t out_at = 0;
  EXPECT_EQ(lzma_raw_buffer_decode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(framed.data()), &in_at,
                                   framed.size(), reinterpret_cast<std::uint8_t*>(out.data()), &out_at, out.size()),
            LZMA_OK);
  EXPECT_EQ(in_at, framed.size());
  out.resize(out_at);
  return out;
}

class Lzma2Segments : public ::testing::Test {
 protected:
  // Two streams of their own joined into one: the second starts with a
  // dictionary reset, as 7-Zip's encoder writes its blocks. 16 bytes of
  // something else come before it, as in an archive.
  void SetUp() override {
    first_ = prose(300000, 1);
    second_ = prose(200000, 2);
    const std::string a = lzma2_stream(first_);
    const std::string b = lzma2_stream(second_);
    second_offset_ = kLead + a.size() - 1;
    stream_ = a.substr(0, a.size() - 1) + b;
    write(stream_);
  }

  void write(const std::string& stream) {
    dir_.write("packed", std::string(kLead, 'x') + stream);
    fd_ = platform::UniqueFd(::open((dir_ / "packed").c_str(), O_RDONLY | O_CLOEXEC));
    file_.emplace(fd_.get(), test_budget(), dir_ / "packed", test_budget().encoded_byte_limit, false,
                  new_shared_counter());
  }

  std::optional<std::vector<Lzma2Segment>> segments(std::uint64_t unpacked) {
    return lzma2_segments(*file_, kLead, stream_.size(), unpacked);
  }

  // Everything the reader gives until its end or its failure.
  std::string read_all(std::vector<Lzma2Segment> found, unsigned helpers, std::optional<core::IoError>* failure) {
    Lzma2SegmentReader reader(*file_, std::move(found), kDictionaryProperty, helpers, path_);
    std::string out;
    std::string buffer(5000, '\0');
    for (;;) {
      auto got = reader.read(buffer);
      if (!got) {
        *failure = got.error();
        return out;
      }
      if (*got == 0) return out;
      out.append(buffer, 0, *got);
    }
  }

  static constexpr std::size_t kLead = 16;
  testing::TempDir dir_;
  std::filesystem::path path_ = "archive.7z";
  std::string first_;
  std::string second_;
  std::string stream_;
  std::uint64_t second_offset_ = 0;
  platform::UniqueFd fd_;
  std::optional<EncodedInputReader> file_;
};

TEST_F(Lzma2Segments, SplitAtDictionaryResetsAndDecodedInOrder) {
  const auto found = segments(first_.size() + second_.size());
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].packed_offset, kLead);
  EXPECT_EQ((*found)[0].unpacked_size, first_.size());
  EXPECT_EQ((*found)[1].packed_offset, second_offset_);
  EXPECT_EQ((*found)[1].unpacked_size, second_.size());
  EXPECT_EQ((*found)[0].packed_size + (*found)[1].packed_size + 1, stream_.size());  // and the end mark
  for (const unsigned helpers : {1u, 2u}) {
    std::optional<core::IoError> failure;
    const std::string framed = read_all(*found, helpers, &failure);
    ASSERT_FALSE(failure.has_value()) << helpers;
    EXPECT_TRUE(decode_framed(framed) == first_ + second_) << helpers;
  }
}

// Headers that do not walk cleanly leave the stream to the ordinary decoder.
TEST_F(Lzma2Segments, HeadersThatDoNotAddUpFindNone) {
  const std::uint64_t total = first_.size() + second_.size();
  EXPECT_FALSE(segments(total - 1).has_value());
  EXPECT_FALSE(segments(total + 1).has_value());
  EXPECT_FALSE(lzma2_segments(*file_, kLead, stream_.size() - 1, total).has_value());  // no end mark
  std::string keeps = stream_;
  keeps[0] = static_cast<char>(0xA0);  // the first chunk keeps a dictionary it never had
  write(keeps);
  EXPECT_FALSE(segments(total).has_value());
  std::string reserved = stream_;
  reserved[0] = 0x03;
  write(reserved);
  EXPECT_FALSE(segments(total).has_value());
}

// Damage in the second segment's data: the first segment's bytes arrive
// whole, then the block is damaged.
TEST_F(Lzma2Segments, DamagedSegmentFailsTheBlockAfterTheSegmentsBeforeIt) {
  std::string damaged = stream_;
  for (std::size_t i = 0; i < 64; ++i) damaged[second_offset_ - kLead + 200 + i] ^= 0x5A;
  write(damaged);
  const auto found = segments(first_.size() + second_.size());
  ASSERT_TRUE(found.has_value());
  std::optional<core::IoError> failure;
  const std::string framed = read_all(*found, 2, &failure);
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->message().find("damaged 7Z block data"), std::string::npos)
      << failure->message();
  // The framed bytes so far hold the first segment whole (and no end mark).
  EXPECT_GE(framed.size(), first_.size());
}

// `size` bytes that repeat `period` as a raw LZMA2 stream with a 1 MiB
// dictionary and its end mark, encoded a piece at a time: the text is
// never held whole.
std::string repeating_stream(const std::string& period, std::size_t size) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 0);
  options.dict_size = 1 << 20;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&stream, filters), LZMA_OK);
  std::string out;
  std::array<std::uint8_t, 1 << 16> buffer{};
  std::size_t fed = 0;
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK) {
    if (stream.avail_in == 0 && fed < size) {
      stream.next_in = reinterpret_cast<const std::uint8_t*>(period.data());
      stream.avail_in = std::min(period.size(), size - fed);
      fed += stream.avail_in;
    }
    stream.next_out = buffer.data();
    stream.avail_out = buffer.size();
    status = lzma_code(&stream, fed < size ? LZMA_RUN : LZMA_FINISH);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
  }
  EXPECT_EQ(status, LZMA_STREAM_END);
  lzma_end(&stream);
  return out;
}

// The most this process has held, in KiB, since `reset_peak_memory`.
long peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A long segment is handed out as its helper decodes it, the helper keeps
// only a few MiB ahead of the reader, and what the reader has taken is
// given back: reading 96 MiB holds a small part of it, never the segment.
TEST_F(Lzma2Segments, ALongSegmentIsNotHeldWholeWhileItIsRead) {
  std::string period(65536, '\0');
  std::uint32_t seed = 12345;
  for (char& c : period) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  constexpr std::size_t kLong = std::size_t{96} << 20;
  constexpr std::size_t kShort = std::size_t{1} << 20;
  const std::string first = repeating_stream(period, kLong);
  const std::string stream = first.substr(0, first.size() - 1) + repeating_stream(period, kShort);
  write(stream);
  auto found = lzma2_segments(*file_, kLead, stream.size(), kLong + kShort);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u);

  reset_peak_memory();
  const long before = peak_memory_kib();
  std::size_t checked = 0;
  std::size_t wrong = 0;
  {
    constexpr std::uint8_t kOneMiBProperty = 16;
    Lzma2SegmentReader reader(*file_, std::move(*found), kOneMiBProperty, 1, path_);
    lzma_options_lzma options{};
    options.dict_size = LZMA_DICT_SIZE_MIN;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream framed = LZMA_STREAM_INIT;
    ASSERT_EQ(lzma_raw_decoder(&framed, filters), LZMA_OK);
    std::string in(70000, '\0');
    std::string out(1 << 16, '\0');
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK) {
      auto got = reader.read(in);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      if (*got == 0) break;
      framed.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
      framed.avail_in = *got;
      while (framed.avail_in > 0 && status == LZMA_OK) {
        framed.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        framed.avail_out = out.size();
        status = lzma_code(&framed, LZMA_RUN);
        for (std::size_t i = 0; i < out.size() - framed.avail_out; ++i, ++checked) {
          if (out[i] != period[checked % period.size()]) ++wrong;
        }
      }
    }
    lzma_end(&framed);
    EXPECT_EQ(status, LZMA_STREAM_END);
  }
  EXPECT_EQ(checked, kLong + kShort);
  EXPECT_EQ(wrong, 0u);
  EXPECT_LT(peak_memory_kib() - before, 48 * 1024) << "KiB held beyond the start while the segments were read";
}

TEST(Lzma2SegmentHelpers, FitTheMemoryGiven) {
  const std::vector<Lzma2Segment> three(3, Lzma2Segment{0, 10, 90});  // 101 bytes held each
  struct Case {
    std::uint64_t memory;
    unsigned threads;
    unsigned helpers;
  };
  for (const Case c : {Case{1000, 8, 3}, Case{1000, 3, 2}, Case{1000, 1, 0}, Case{2 * 101 + 64, 8, 1},
                       Case{2 * 101 + 63, 8, 0}}) {
    EXPECT_EQ(lzma2_segment_helpers(three, 64, c.memory, c.threads), c.helpers) << c.memory << " " << c.threads;
  }
  EXPECT_EQ(lzma2_segment_helpers({Lzma2Segment{0, 10, 90}}, 64, 1000, 8), 0u);  // one segment
}

}  // namespace
}  // namespace quorvanta::engines::archive
