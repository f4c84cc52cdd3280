// MemberPacker: files packed on worker threads and taken in order. The bytes
// depend only on the data (never on the worker count or the window), large
// deflated files inflate back to their data, and a read failure comes back
// with the file it belongs to while other files are unaffected.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "core/detect/zip_members.h"
#include "core/detect/zip_writer.h"
#include "core/error/error.h"
#include "engines/archive/member_packer.h"

namespace quorvanta::engines::archive {
namespace {

// Bytes in memory that fail with an I/O error once `fail_at` bytes were read.
class SampleReader final : public core::ByteReader {
 public:
  // The default fail_at is beyond the end of any data, so such a reader never fails.
  explicit SampleReader(std::string data, std::size_t fail_at = std::string::npos)
      : data_(std::move(data)), fail_at_(fail_at) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    // Tested before the end of the data, so a fail_at of 0 fails the first read without giving a
    // byte.
    if (at_ >= fail_at_) return std::unexpected(core::IoError(core::IoErrorKind::Other, "Input/output error"));
    // Stops at the buffer's end, the data's end or the failure point, whichever comes first. With
    // 1000 bytes and fail_at 10, the first read into a large buffer gives 10 bytes and the next
    // one fails. At the end of the data the result is 0, which means end of file.
    const std::size_t n = std::min({out.size(), data_.size() - at_, fail_at_ - at_});
    std::copy_n(data_.data() + at_, n, out.data());
    at_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t fail_at_;
  std::size_t at_ = 0;
};

// The same size and seed give the same text, so a test can build the expected data again instead
// of keeping it. The unsigned arithmetic wraps by design.
std::string sample(std::size_t size, unsigned seed) {
  std::string text;
  std::uint32_t state = seed * 2654435761u + 1;
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    text += "entry " + std::to_string(state % 9973) + (state & 0x100 ? " ok\n" : " held back\n");
  }
  // The loop stops after a whole line, so the excess is cut to reach the exact size.
  text.resize(size);
  return text;
}

// Negative window bits tell zlib to expect bare DEFLATE data without a header or checksum, the
// form a ZIP member holds.
std::string inflate_raw(std::string_view packed) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -MAX_WBITS), Z_OK);
  std::string out;
  std::string buffer(1 << 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  // Input that ends too early makes inflate return an error once it can make no progress, so the
  // loop ends and the status check below reports it.
  while (status == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
    zs.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - zs.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  // Nothing may follow the final block: a file packed in several parts must still form one DEFLATE
  // stream.
  EXPECT_EQ(zs.avail_in, 0u);
  inflateEnd(&zs);
  return out;
}

// Parts of 64 KiB above 256 KiB: the product's rule at a size that tests pack quickly.
constexpr PackingParts kParts{64 << 10, 256 << 10};

// What a drained file gave: read counts bytes of the source, not packed bytes.
struct Taken {
  std::string packed;
  std::uint64_t read = 0;
  core::ZipEncodedSummary summary;
};

// Drains one file. An empty optional marks its end, and the summary is asked for only after that.
Taken take(MemberPacker& packer, PackedFile& file) {
  Taken taken;
  for (;;) {
    auto piece = packer.next_piece(file);
    EXPECT_TRUE(piece) << core::error_text(piece.error());
    if (!piece || !*piece) break;
    EXPECT_LE((*piece)->packed.size(), 32768u);
    taken.packed += (*piece)->packed;
    taken.read += (*piece)->read;
  }
  taken.summary = packer.summary(file);
  return taken;
}

TEST(MemberPacker, PackedBytesDependOnlyOnTheData) {
  struct File {
    std::size_t size;
    std::uint16_t method;
  };
  // The sizes sit around the packing rule: empty, tiny, exactly at the threshold, one byte above
  // it, and nine parts plus a last one of 17 bytes. The last file is above the threshold but
  // stored (method 0), so its bytes must come out unchanged.
  const std::vector<File> files = {{0, 8},
                                   {5, 8},
                                   {100000, 8},
                                   {kParts.threshold, 8},
                                   {kParts.threshold + 1, 8},
                                   {9 * kParts.part_bytes + 17, 8},
                                   {kParts.threshold + 5, 0}};
  struct Setting {
    unsigned threads;
    std::uint64_t window;
  };
  // The windows are smaller than one part, larger than all the files together, and between one and
  // two parts.
  const std::vector<Setting> settings = {{1, 16 << 10}, {4, 64 << 20}, {3, 100 << 10}};
  std::vector<std::string> first;
  for (const Setting& setting : settings) {
    MemberPacker packer(setting.threads, setting.window, kParts);
    std::vector<std::shared_ptr<PackedFile>> queued;
    // All files are queued before the first is taken, on this one thread. A submit that waited for
    // room in a small window would therefore hang here.
    for (std::size_t i = 0; i < files.size(); ++i) {
      queued.push_back(packer.submit(std::make_unique<SampleReader>(sample(files[i].size, i)),
                                     files[i].size, files[i].method, 6, "encode ZIP", "/in/f"));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string data = sample(files[i].size, i);
      const Taken taken = take(packer, *queued[i]);
      EXPECT_EQ(taken.read, data.size()) << i;
      EXPECT_EQ(taken.summary.size, data.size()) << i;
      EXPECT_EQ(taken.summary.crc32, core::zip_crc32(data)) << i;
      if (files[i].method == 0) {
        EXPECT_EQ(taken.packed, data) << i;
      } else {
        EXPECT_EQ(inflate_raw(taken.packed), data) << i;
      }
      if (files[i].size <= kParts.threshold) {
        // Small files are packed as the ZIP writer streams a member.
        SampleReader again(data);
        std::string streamed;
        ASSERT_TRUE(core::zip_encode_member_data(
            again, files[i].method, 6,
            [&](std::string_view bytes, std::uint64_t) -> core::Result<void> {
              streamed += bytes;
              return {};
            },
            "encode ZIP", "/in/f"));
        EXPECT_EQ(taken.packed, streamed) << i;
      }
      // The first setting fills this list, one entry per file; the later settings are compared
      // with it.
      if (first.size() < files.size()) {
        first.push_back(taken.packed);
      } else {
        EXPECT_EQ(taken.packed, first[i]) << i << " with " << setting.threads << " workers";
      }
    }
  }
}

TEST(MemberPacker, AReadFailureComesBackWithItsFile) {
  struct Case {
    std::size_t size;
    std::size_t fail_at;
  };
  // The failures fall within a small file, in the fourth part of a large one (196613 bytes in),
  // and before the first byte.
  const std::vector<Case> cases = {{1000, 10}, {9 * kParts.part_bytes, 3 * kParts.part_bytes + 5},
                                   {9 * kParts.part_bytes, 0}};
  for (const Case& c : cases) {
    MemberPacker packer(4, 32 << 10, kParts);
    const std::string before = sample(2000, 1);
    const std::string after = sample(6 * kParts.part_bytes, 2);
    auto a = packer.submit(std::make_unique<SampleReader>(before), before.size(), 8, 6, "encode ZIP", "/in/a");
    auto b = packer.submit(std::make_unique<SampleReader>(sample(c.size, 3), c.fail_at), c.size, 8, 6,
                           "encode ZIP", "/in/b");
    auto d = packer.submit(std::make_unique<SampleReader>(after), after.size(), 8, 6, "encode ZIP", "/in/d");
    // Never taken: the packer still stops when it goes.
    packer.submit(std::make_unique<SampleReader>(after), after.size(), 8, 6, "encode ZIP", "/in/e");

    // Files before and after the failing one are unpacked in full, which shows that the error
    // stays with its own file.
    EXPECT_EQ(inflate_raw(take(packer, *a).packed), before);
    std::uint64_t read = 0;
    core::Result<std::optional<PackedPiece>> piece;
    for (;;) {
      piece = packer.next_piece(*b);
      if (!piece || !*piece) break;
      read += (*piece)->read;
    }
    // The loop also ends on an empty optional, the normal end of a file; this tells the two apart.
    ASSERT_FALSE(piece) << c.fail_at;
    EXPECT_EQ(piece.error().operation, "encode ZIP");
    EXPECT_EQ(piece.error().path, "/in/b");
    // Pieces may arrive before the error, but they cannot account for more bytes than the reader
    // gave out.
    EXPECT_LE(read, c.fail_at);
    EXPECT_EQ(inflate_raw(take(packer, *d).packed), after) << c.fail_at;
  }
}

}  // namespace
}  // namespace quorvanta::engines::archive
