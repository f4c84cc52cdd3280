#include "pages-codec/iwa/iwa_archives.h"

#include <gtest/gtest.h>

#include <random>

#include "pages-codec/iwa/iwa_chunks.h"
#include "tests/pages-codec/iwa/iwa_test_bytes.h"

namespace quorvanta::pages_codec {
namespace {

using testing::hex;
using testing::varint;

// One record: the info's length, the info, then `payload`.
std::string record(std::string_view info_hex, std::string_view payload) {
  const std::string info = hex(info_hex);
  std::string out;
  iwa_append_varint(out, info.size());
  return out + info + std::string(payload);
}

TEST(IwaArchiveRecords, SplitsOneRecordWithOneMessage) {
  const std::string stream = record("08 2A 12 04 08 01 18 03", "xyz");
  const auto archives = iwa_split_archives(stream);
  ASSERT_TRUE(archives) << archives.error();
  ASSERT_EQ(archives->size(), 1u);
  const IwaArchive& archive = archives->front();
  EXPECT_EQ(archive.identifier, 42u);
  EXPECT_TRUE(archive.extra_fields.empty());
  ASSERT_EQ(archive.messages.size(), 1u);
  EXPECT_EQ(archive.messages[0].type, 1u);
  EXPECT_EQ(archive.messages[0].payload, "xyz");
  EXPECT_TRUE(archive.messages[0].versions.empty());
  EXPECT_TRUE(archive.messages[0].extra_fields.empty());
  EXPECT_EQ(iwa_write_archives(*archives), stream);
}

TEST(IwaArchiveRecords, RefusesBadRecordsWithTheirTexts) {
  struct Case {
    std::string name;
    std::string stream;
    std::string failure;
  };
  const Case cases[] = {
      {"payload longer than the stream", record("08 2A 12 04 08 01 18 04", "xyz"),
       "object 42: its messages claim 4 bytes of payload and 3 remain in the stream"},
      {"identifier after the message", record("12 04 08 01 18 04 08 2A", "xyz"),
       "object 0: its messages claim 4 bytes of payload and 3 remain in the stream"},
      {"two messages that add up too far",
       record("08 07 12 04 08 01 18 02 12 04 08 01 18 02", "abc"),
       "object 7: its messages claim 4 bytes of payload and 3 remain in the stream"},
      {"lengths that would wrap around",
       record("08 07 12 04 08 01 18 02 12 0D 08 01 18 FE FF FF FF FF FF FF FF FF 01", "abc"),
       "object 7: its messages claim 18446744073709551615 bytes of payload and 3 remain in the "
       "stream"},
      {"info length past the end", hex("80"), "truncated varint"},
      {"info longer than the stream", hex("05 08 01"), "truncated field"},
      {"info that does not parse", hex("01 08"), "truncated varint"},
      {"message info that does not parse", record("08 01 12 01 00", ""),
       "field number 0 out of range"},
      {"versions that do not parse", record("08 01 12 04 12 02 01 80", ""), "truncated varint"},
      {"a good record, then a bad one",
       record("08 2A 12 04 08 01 18 01", "x") + record("08 2B 12 04 08 01 18 09", "y"),
       "object 43: its messages claim 9 bytes of payload and 1 remain in the stream"},
  };
  for (const Case& c : cases) {
    const auto archives = iwa_split_archives(c.stream);
    ASSERT_FALSE(archives) << c.name;
    EXPECT_EQ(archives.error(), c.failure) << c.name;
  }
}

TEST(IwaArchiveRecords, KeepsFieldsItDoesNotInterpret) {
  // Field 7 stands before the message info; writing puts it after.
  const auto archives = iwa_split_archives(record("08 2A 38 05 12 04 08 01 18 03", "xyz"));
  ASSERT_TRUE(archives) << archives.error();
  EXPECT_EQ(archives->front().extra_fields, PbFields{varint(7, 5)});
  EXPECT_EQ(iwa_write_archives(*archives), record("08 2A 12 04 08 01 18 03 38 05", "xyz"));

  // A field 1 of another wire type and an unpacked field 2 go to the extras.
  const auto loose = iwa_split_archives(record("0D 01 00 00 00 08 02 12 06 08 03 10 04 18 01", "q"));
  ASSERT_TRUE(loose) << loose.error();
  const IwaArchive& archive = loose->front();
  EXPECT_EQ(archive.identifier, 2u);
  EXPECT_EQ(archive.extra_fields, (PbFields{{1, PbFixed32{1}}}));
  ASSERT_EQ(archive.messages.size(), 1u);
  EXPECT_EQ(archive.messages[0].type, 3u);
  EXPECT_TRUE(archive.messages[0].versions.empty());
  EXPECT_EQ(archive.messages[0].extra_fields, PbFields{varint(2, 4)});
  EXPECT_EQ(iwa_write_archives(*loose), record("08 02 12 06 08 03 18 01 10 04 0D 01 00 00 00", "q"));
}

TEST(IwaArchiveRecords, PackedVersionsRoundTrip) {
  const std::string info = "08 09 12 08 08 01 12 02 01 05 18 03";
  const auto archives = iwa_split_archives(record(info, "abc"));
  ASSERT_TRUE(archives) << archives.error();
  const IwaMessage& message = archives->front().messages.at(0);
  EXPECT_EQ(message.versions, (std::vector<std::uint32_t>{1, 5}));
  EXPECT_EQ(message.payload, "abc");
  EXPECT_EQ(iwa_write_archives(*archives), record(info, "abc"));
  // The message info itself comes back as the same eight bytes.
  EXPECT_NE(iwa_write_archives(*archives).find(hex("08 01 12 02 01 05 18 03")), std::string::npos);
}

TEST(IwaArchiveRecords, NormalisesWhatItCannotKeepInPlace) {
  // A repeated identifier keeps the last value; types and versions keep 32 bits.
  const auto archives = iwa_split_archives(
      record("08 01 08 02 12 10 08 81 80 80 80 10 12 06 82 80 80 80 10 00 18 00", ""));
  ASSERT_TRUE(archives) << archives.error();
  const IwaArchive& archive = archives->front();
  EXPECT_EQ(archive.identifier, 2u);
  EXPECT_EQ(archive.messages.at(0).type, 1u);
  EXPECT_EQ(archive.messages.at(0).versions, (std::vector<std::uint32_t>{2, 0}));
  EXPECT_EQ(iwa_write_archives(*archives), record("08 02 12 08 08 01 12 02 02 00 18 00", ""));
  // An empty packed field disappears; a missing identifier is written as 0.
  const auto bare = iwa_split_archives(record("12 04 12 00 18 00", ""));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(iwa_write_archives(*bare), record("08 00 12 04 08 00 18 00", ""));
}

IwaArchive random_archive(std::mt19937_64& random) {
  IwaArchive archive;
  archive.identifier = random() % 3 == 0 ? random() : random() % 1000;
  const int messages = static_cast<int>(random() % 4);
  for (int m = 0; m < messages; ++m) {
    IwaMessage message;
    message.type = static_cast<std::uint32_t>(random());
    if (random() % 2) message.versions = {1, 0, static_cast<std::uint32_t>(random() % 10)};
    message.payload = iwa_encode_fields(testing::random_fields(random, 2, 1000));
    if (random() % 3 == 0) message.extra_fields = {varint(5, random() % 100)};
    archive.messages.push_back(std::move(message));
  }
  if (random() % 3 == 0) archive.extra_fields = {varint(7, random())};
  return archive;
}

TEST(IwaArchiveRecords, RandomRecordsRoundTripThroughTheChunkStream) {
  std::mt19937_64 random(1218);
  for (int round = 0; round < 50; ++round) {
    std::vector<IwaArchive> archives;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) archives.push_back(random_archive(random));
    const std::string stream = iwa_write_archives(archives);
    const auto split = iwa_split_archives(stream);
    ASSERT_TRUE(split) << split.error();
    EXPECT_EQ(*split, archives) << round;
    const auto read = iwa_read_archives(iwa_compress_stream(stream));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, archives) << round;
  }
}

// Reading a chunked entry gives what splitting its decompressed stream gives,
// value or failure, wherever the chunks cut the records and whatever is
// damaged or cut off.
TEST(IwaArchiveRecords, ReadingChunkByChunkMatchesSplittingTheWholeStream) {
  std::mt19937_64 random(2718);
  for (int round = 0; round < 200; ++round) {
    std::vector<IwaArchive> archives;
    const int count = static_cast<int>(random() % 12) + 1;
    for (int i = 0; i < count; ++i) archives.push_back(random_archive(random));
    std::string stream = iwa_write_archives(archives);
    if (round % 3 == 1 && !stream.empty()) {
      stream[random() % stream.size()] ^= static_cast<char>(1 + random() % 255);
    }
    if (round % 3 == 2) stream.resize(random() % (stream.size() + 1));
    std::string entry;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t length = random() % 4 == 0 ? 0 : 1 + random() % 300;
      entry += iwa_compress_stream(std::string_view(stream).substr(at, length));
      if (length == 0) entry += hex("00 01 00 00 00");  // an empty block
      at += length;
    }
    const auto read = iwa_read_archives(entry);
    const auto split = iwa_split_archives(stream);
    ASSERT_EQ(read.has_value(), split.has_value()) << round;
    if (read) {
      EXPECT_EQ(*read, *split) << round;
    } else {
      EXPECT_EQ(read.error(), split.error()) << round;
    }
  }
  // A chunk failure after a damaged record wins, as when decompressing first.
  const std::string damaged = iwa_compress_stream(hex("05 08 01 12 09")) + hex("01 00 00 00");
  EXPECT_EQ(iwa_read_archives(damaged).error(), "unexpected chunk marker 0x01");
}

// A stream of several megabytes is read through more than one block, with
// records cut by chunk and block edges and one record larger than a block;
// the payloads read stay whole after the list they came in is gone.
TEST(IwaArchiveRecords, PayloadsOfALongStreamOutliveTheirList) {
  std::mt19937_64 random(3141);
  std::vector<IwaArchive> archives;
  for (std::size_t total = 0; total < (3u << 20);) {
    IwaArchive archive;
    archive.identifier = archives.size() + 1;
    const std::size_t size = archives.size() == 40 ? (3u << 19) : random() % 70000;
    std::string payload(size, '\0');
    for (char& c : payload) c = static_cast<char>(random() % 7);
    archive.messages.push_back(IwaMessage{{1, 0, 5}, {}, std::move(payload), 2001});
    total += size;
    archives.push_back(std::move(archive));
  }
  const std::string entry = iwa_compress_stream(iwa_write_archives(archives));
  std::vector<IwaPayload> kept;
  {
    auto read = iwa_read_archives(entry);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(*read, archives);
    for (const IwaArchive& archive : *read) kept.push_back(archive.messages.front().payload);
  }
  ASSERT_EQ(kept.size(), archives.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i], archives[i].messages.front().payload) << i;
  }
}

// Records compressed block by block as they are written give the entry of
// the whole stream compressed afterwards: records ending on, just before and
// just after a block edge, one record spanning several blocks, and none.
TEST(IwaArchiveRecords, CompressedAsWrittenMatchesTheWholeStreamCompressed) {
  const auto with_payloads = [](const std::vector<std::size_t>& sizes) {
    std::vector<IwaArchive> archives;
    std::mt19937_64 random(sizes.size());
    for (const std::size_t size : sizes) {
      std::string payload(size, '\0');
      for (char& c : payload) c = static_cast<char>(random() % 5);
      IwaArchive archive;
      archive.identifier = archives.size() + 1;
      archive.messages.push_back(IwaMessage{{1, 0, 5}, {}, std::move(payload), 2001});
      archives.push_back(std::move(archive));
    }
    return archives;
  };
  std::vector<std::vector<std::size_t>> cases = {
      {},
      {0},
      {40000, 40000, 40000},
      {3 * kIwaBlockSize + 17, 5, 2 * kIwaBlockSize},
      {10, 5 * kIwaBlockSize},
  };
  // A record's framing is shorter than 32 bytes, so these streams end just
  // before, on and just after a block edge, as do those of two records.
  for (std::size_t size = kIwaBlockSize - 32; size <= kIwaBlockSize + 2; ++size) {
    cases.push_back({size});
    cases.push_back({100, size - 100});
  }
  bool on_the_edge = false;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const auto archives = with_payloads(cases[c]);
    const std::string written = iwa_write_archives(archives);
    on_the_edge = on_the_edge || written.size() == kIwaBlockSize;
    EXPECT_EQ(iwa_write_compressed_archives(archives), iwa_compress_stream(written)) << c;
  }
  EXPECT_TRUE(on_the_edge);
  std::mt19937_64 random(4242);
  for (int round = 0; round < 20; ++round) {
    std::vector<IwaArchive> archives;
    const int count = static_cast<int>(random() % 400);
    for (int i = 0; i < count; ++i) archives.push_back(random_archive(random));
    const std::string entry = iwa_write_compressed_archives(archives);
    EXPECT_EQ(entry, iwa_compress_stream(iwa_write_archives(archives))) << round;
    const auto read = iwa_read_archives(entry);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, archives) << round;
  }
}

TEST(IwaPayloadBytes, CopiesShareAndEditsStayWithTheirPayload) {
  IwaPayload first(std::string(100, 'a'));
  IwaPayload copy = first;
  EXPECT_EQ(copy.data(), first.data());  // shared, not copied
  copy.edit([](std::string& bytes) { bytes[0] = 'b'; });
  EXPECT_EQ(first, std::string(100, 'a'));
  EXPECT_EQ(copy.view(), "b" + std::string(99, 'a'));
  // A payload no copy shares is changed in place.
  const char* before = copy.data();
  copy.edit([](std::string& bytes) { bytes[1] = 'c'; });
  EXPECT_EQ(copy.data(), before);
  EXPECT_EQ(copy.view().substr(0, 3), "bca");
  // Moved from, a payload is empty; the bytes go along.
  IwaPayload moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(copy, "");
  EXPECT_EQ(moved.data(), before);
  // Equal bytes compare equal whoever holds them; empty payloads are "".
  EXPECT_EQ(IwaPayload(std::string("xyz")), IwaPayload("xyz"));
  EXPECT_NE(IwaPayload("xyz"), IwaPayload("xy"));
  EXPECT_EQ(IwaPayload().view(), "");
  EXPECT_STREQ(IwaPayload().data(), "");
}

TEST(IwaArchiveRecords, PassesOnChunkFailures) {
  const auto archives = iwa_read_archives(hex("00 01 00"));
  ASSERT_FALSE(archives);
  EXPECT_EQ(archives.error(), "truncated IWA chunk header");
  const auto empty = iwa_read_archives("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace quorvanta::pages_codec
