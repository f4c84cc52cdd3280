#include "engines/archive/decode_ahead.h"

#include <fcntl.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

#include "core/job/engine_limits.h"
#include "core/output/staged_output.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/tar_stream.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/tar_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

// A decoder that gives scripted chunks of numbered bytes, moving its encoded
// count by the chunk's size plus 7 on each read, then ends, fails with a
// carried error or throws.
class ScriptedDecoder final : public core::ByteReader {
 public:
  enum class Last { End, Failure, Throw, Endless };
  ScriptedDecoder(std::vector<std::size_t> chunks, Last last, SharedCounter counter)
      : chunks_(std::move(chunks)), last_(last), counter_(std::move(counter)) {}

  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    *counter_ += 7;
    std::size_t n = 0;
    if (next_ < chunks_.size()) {
      // A smaller buffer leaves the rest of the chunk for the next read.
      n = std::min(buffer.size(), chunks_[next_] - taken_);
      taken_ += n;
      if (taken_ == chunks_[next_]) {
        ++next_;
        taken_ = 0;
      }
    } else if (last_ == Last::Endless) {
      n = buffer.size();
    } else if (last_ == Last::Failure) {
      return std::unexpected(carried(archive_decode_error("/in/a.tar.gz", "damaged gzip stream")));
    } else if (last_ == Last::Throw) {
      throw std::runtime_error("decoder threw");
    }
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(produced_++ % 251);
    *counter_ += n;
    return n;
  }

 private:
  std::vector<std::size_t> chunks_;
  Last last_;
  SharedCounter counter_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
  std::uint64_t produced_ = 0;
};

struct ReadStep {
  std::size_t bytes = 0;
  std::uint64_t encoded = 0;
  std::string failure;
  bool operator==(const ReadStep&) const = default;
};

// Reads to the end or the first failure with requests of `request` bytes,
// recording each read's size and the count `counter` shows after it.
std::vector<ReadStep> read_all(core::ByteReader& reader, const SharedCounter& counter,
                               std::size_t request, std::string& bytes) {
  std::vector<ReadStep> steps;
  std::vector<char> buffer(request);
  for (;;) {
    auto got = reader.read(buffer);
    if (!got) {
      steps.push_back({0, *counter, core::error_text(error_from_reader_io("/in/a.tar.gz", got.error()))});
      return steps;
    }
    steps.push_back({*got, *counter, {}});
    if (*got == 0) return steps;
    bytes.append(buffer.data(), *got);
  }
}

// The same script read directly and through a reader decoding ahead, with
// small blocks so that the queue wraps many times.
TEST(DecodeAhead, ChunksCountsEndAndFailureAreTheDecodersOwn) {
  std::vector<std::size_t> chunks = {512, 1, 32768, 8192, 8192, 3000, 32768, 32768, 17};
  for (int i = 0; i < 40; ++i) chunks.push_back(static_cast<std::size_t>(1 + i * 811 % 32768));
  struct Case {
    ScriptedDecoder::Last last;
    std::size_t request;
  };
  for (const Case c : {Case{ScriptedDecoder::Last::End, 32768}, Case{ScriptedDecoder::Last::Failure, 32768},
                       Case{ScriptedDecoder::Last::End, 5000}}) {
    SCOPED_TRACE(c.request);
    SharedCounter direct_count = new_shared_counter();
    ScriptedDecoder direct(chunks, c.last, direct_count);
    std::string direct_bytes;
    const std::vector<ReadStep> expected = read_all(direct, direct_count, c.request, direct_bytes);

    SharedCounter decoder_count = new_shared_counter();
    SharedCounter delivered = new_shared_counter();
    DecodedAheadReader ahead(std::make_unique<ScriptedDecoder>(chunks, c.last, decoder_count),
                             decoder_count, delivered, 32768, 2);
    ASSERT_TRUE(ahead.start());
    std::string ahead_bytes;
    const std::vector<ReadStep> steps = read_all(ahead, delivered, c.request, ahead_bytes);
    EXPECT_TRUE(ahead_bytes == direct_bytes);
    if (c.request == 32768) {
      EXPECT_EQ(steps, expected);
    } else {
      // Smaller requests split the chunks (and the direct decoder reads more
      // often); the bytes and the end stay the same.
      EXPECT_EQ(steps.back().bytes, 0u);
      EXPECT_EQ(steps.back().failure, expected.back().failure);
    }
  }
}

TEST(DecodeAhead, ThrownExceptionsReachTheReaderAfterTheBytesBeforeThem) {
  SharedCounter count = new_shared_counter();
  DecodedAheadReader ahead(
      std::make_unique<ScriptedDecoder>(std::vector<std::size_t>{100, 200}, ScriptedDecoder::Last::Throw, count),
      count, new_shared_counter(), 32768, 2);
  ASSERT_TRUE(ahead.start());
  std::vector<char> buffer(32768);
  EXPECT_EQ(ahead.read(buffer).value_or(0), 100u);
  EXPECT_EQ(ahead.read(buffer).value_or(0), 200u);
  EXPECT_THROW((void)ahead.read(buffer), std::runtime_error);
}

TEST(DecodeAhead, DroppedReaderStopsItsHelper) {
  SharedCounter count = new_shared_counter();
  auto ahead = std::make_unique<DecodedAheadReader>(
      std::make_unique<ScriptedDecoder>(std::vector<std::size_t>{}, ScriptedDecoder::Last::Endless, count),
      count, new_shared_counter(), 65536, 4);
  ASSERT_TRUE(ahead->start());
  std::vector<char> buffer(1000);
  EXPECT_EQ(ahead->read(buffer).value_or(0), 1000u);
  ahead.reset();  // an endless decoder: returns only when the helper stopped
}

// gzip of `data` by zlib.
std::string gzip(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A gzip TAR decoded ahead stages the same members as one decoded on the
// job's thread; damaged, it fails with the same error and leaves nothing
// but the staging folder the framework removes.
TEST(DecodeAhead, CompressedTarStagesLikeTheJobThreadsDecoder) {
  std::string tar;
  for (int i = 0; i < 30; ++i) {
    const std::string body(static_cast<std::size_t>(i) * 9001 % 70000, static_cast<char>('a' + i % 26));
    tar += tar_file("dir/f" + std::to_string(i) + ".txt", body);
  }
  tar += std::string(1024, '\0');
  const std::string good = gzip(tar);
  std::string damaged = good;
  damaged[damaged.size() / 2] ^= 0x55;

  testing::TempDir dir;
  for (const std::string& bytes : {good, damaged}) {
    dir.write("a.tar.gz", bytes);
    std::vector<core::Result<std::vector<StagedMember>>> results;
    for (const bool ahead : {false, true}) {
      const platform::UniqueFd fd(::open((dir.path() / "a.tar.gz").c_str(), O_RDONLY | O_CLOEXEC));
      ArchiveBudget budget = test_budget();
      budget.clock = {};
      budget.deadline.reset();
      auto stream = open_compressed_stream(fd.get(), "tar.gz", "/in/a.tar.gz", budget);
      ASSERT_TRUE(stream.has_value()) << core::error_text(stream.error());
      ASSERT_TRUE(stream->looks_like_tar);
      if (ahead) {
        decode_ahead(*stream, budget);
        ASSERT_NE(dynamic_cast<DecodedAheadReader*>(stream->reader.get()), nullptr);
      }
      const std::filesystem::path root = dir.path() / (ahead ? ".quorvanta-ahead" : ".quorvanta-direct");
      std::filesystem::remove_all(root);
      std::filesystem::create_directories(root);
      core::OutputLimits limits;
      limits.engine = core::default_engine_limits(core::EngineDomain::Archive);
      core::StagedOutputs staged(root, limits);
      results.push_back(archive_consume_tar_stream(*stream->reader, stream->encoded_counter,
                                                   "/in/a.tar.gz", budget, &staged, {}));
    }
    ASSERT_EQ(results[0].has_value(), results[1].has_value());
    if (results[0]) {
      EXPECT_EQ(*results[0], *results[1]);
      EXPECT_EQ(results[0]->size(), 30u);
    } else {
      EXPECT_EQ(core::error_text(results[0].error()), core::error_text(results[1].error()));
    }
  }
}

}  // namespace
}  // namespace quorvanta::engines::archive
