// The ZIP writer: archives read back by the project's reader, ZIP64 end
// records past 65,535 members, the descriptor sink, a failing sink and
// deflated members.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "core/detect/detection_file.h"
#include "core/detect/zip_entry_reader.h"
#include "core/detect/zip_members.h"
#include "core/detect/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

// Lists the members of a finished archive. ASSERT_TRUE cannot be used in a function that returns a
// value, so a failure is recorded with EXPECT_TRUE and an empty list comes back; callers then stop
// at their own check of the member count before they index into it.
ZipMemberList read_back(std::string_view archive) {
  MemoryDetectionFile file(archive);
  auto list = read_zip_member_records(file, archive.size(), {}, zip_unbounded_limits("test"));
  EXPECT_TRUE(list) << (list ? "" : error_text(list.error()));
  return list ? *list : ZipMemberList{};
}

// Names run from m0 to m followed by count - 1, so the last name tells whether order and count
// survived. finish must come last, since it writes the records a reader starts from.
void write_members(ZipSink& sink, std::size_t count, std::string_view data) {
  ZipWriter writer(sink, {}, "test");
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(writer.add_stored("m" + std::to_string(i), data));
  }
  EXPECT_TRUE(writer.finish());
}

TEST(ZipWriter, WritesZip64EndRecordsPastTheSixteenBitCount) {
  MemoryZipSink sink;
  // The classic end record holds the count in 16 bits, where 70,000 would wrap to 4464. Reading
  // all the members back therefore depends on the ZIP64 records.
  write_members(sink, 70000, "x");
  const std::string& archive = sink.bytes();
  const ZipMemberList list = read_back(archive);
  ASSERT_EQ(list.members.size(), 70000u);
  EXPECT_EQ(list.members.back().name, "m69999");
  MemoryDetectionFile file(archive);
  // Reading the last member's data checks its recorded offset too, the one with the most bytes
  // before it.
  const auto data = read_zip_member_data(file, list, list.members.back(), {}, "test");
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, "x");
}

TEST(ZipWriter, DescriptorSinkWritesTheSameBytes) {
  // 3 << 20 is 3,145,728 bytes, so the descriptor sink has to pass on a member of several
  // megabytes as well as tiny ones.
  const std::string large(3 << 20, 'L');
  MemoryZipSink memory;
  {
    ZipWriter writer(memory, {}, "test");
    ASSERT_TRUE(writer.add_stored("small", "s"));
    ASSERT_TRUE(writer.add_stored("large", large, {0600, true}));
    ASSERT_TRUE(writer.add_stored("caf\xC3\xA9", "utf-8 name"));
    ASSERT_TRUE(writer.finish());
  }
  testing::TempDir dir;
  const int fd = ::open((dir / "out.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  {
    FdZipSink sink(fd);
    // This writer gets a path where the memory one got none. Equal bytes at the end show that the
    // path does not find its way into the archive. The calls below must mirror those above in
    // order and options.
    ZipWriter writer(sink, dir / "out.zip", "test");
    ASSERT_TRUE(writer.add_stored("small", "s"));
    ASSERT_TRUE(writer.add_stored("large", large, {0600, true}));
    ASSERT_TRUE(writer.add_stored("caf\xC3\xA9", "utf-8 name"));
    ASSERT_TRUE(writer.finish());
  }
  ::close(fd);
  EXPECT_EQ(testing::read_file(dir / "out.zip"), memory.bytes());
  const ZipMemberList list = read_back(memory.bytes());
  ASSERT_EQ(list.members.size(), 3u);
  // Bit 11 of the flags marks a name as UTF-8. It is set for the name with the two-byte letter and
  // must stay clear for the plain ASCII one.
  EXPECT_EQ(list.members[2].flags & 0x0800, 0x0800);
  EXPECT_EQ(list.members[0].flags & 0x0800, 0);
}

class FailingSink final : public ZipSink {
 public:
  // Fails from the first write on and with the same error each time, so a different error later
  // can only come from the writer itself.
  std::expected<void, IoError> write(std::string_view) override {
    return std::unexpected(IoError(IoErrorKind::StorageFull, "No space left on device"));
  }
};

TEST(ZipWriter, StaysFailedAfterTheSinkFails) {
  FailingSink sink;
  ZipWriter writer(sink, "/out/doc.pages", "write test archive");
  const auto added = writer.add_stored("a", "b");
  ASSERT_FALSE(added);
  // The sink's kind of failure reaches the caller through the writer's error.
  EXPECT_EQ(added.error().io_kind, IoErrorKind::StorageFull);
  const auto again = writer.finish();
  ASSERT_FALSE(again);
  // A second try at the sink would report full storage again. This text shows that the writer
  // remembers the failure and refuses by itself.
  EXPECT_EQ(again.error().detail, "ZIP writer is no longer usable");
}

TEST(ZipWriter, DeflatedMembersReadBackAndIncompressibleOnesAreStored) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
  MemoryZipSink sink;
  ZipWriter writer(sink, {}, "test");
  ASSERT_TRUE(writer.add_deflated("sheet.xml", text));
  // Two letters cannot shrink: a fixed DEFLATE block needs 3 header bits, 8 for each letter and 7
  // for the end mark, 26 bits or 4 bytes against 2. The writer falls back to storing them, as the
  // method check below expects.
  ASSERT_TRUE(writer.add_deflated("tiny", "ab", 1));
  ASSERT_TRUE(writer.add_deflated("empty", ""));
  ASSERT_TRUE(writer.finish());
  const ZipMemberList list = read_back(sink.bytes());
  ASSERT_EQ(list.members.size(), 3u);
  EXPECT_EQ(list.members[0].method, kZipDeflated);
  EXPECT_LT(list.members[0].packed_size, text.size() / 4);
  EXPECT_EQ(list.members[1].method, kZipStored);
  MemoryDetectionFile file(sink.bytes());
  // Same order as the add calls, since members are matched by index.
  const std::string expected[] = {text, "ab", ""};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto data = read_zip_member_data(file, list, list.members[i], {}, "test");
    ASSERT_TRUE(data) << error_text(data.error());
    EXPECT_EQ(*data, expected[i]);
  }
}

// An entry of one archive copied into another as it is stored: the same
// compressed bytes, CRC-32, sizes, method, flags and time stamp; the
// data-descriptor flag goes, since the copy's headers carry the sizes.
TEST(ZipWriter, RawCopiesKeepTheEntryAsStored) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  MemoryZipSink first;
  ZipWriter source(first, {}, "test");
  ASSERT_TRUE(source.add_deflated("a.txt", text));
  MemoryByteReader streamed("streamed data");
  ZipStreamedMember member;
  // MS-DOS packs the hour from bit 11, the minute from bit 5 and the seconds in units of two, so
  // this is 13:45:20. The date holds the years since 1980 from bit 9, then the month and the day.
  member.dos_time = (13 << 11) | (45 << 5) | 10;
  member.dos_date = (44 << 9) | (6 << 5) | 30;
  ASSERT_TRUE(source.add_streamed("b.txt", streamed, member));
  ASSERT_TRUE(source.finish());

  MemoryDetectionFile file(first.bytes());
  auto reader = ZipArchiveReader::open(file, first.bytes().size(), {}, zip_unbounded_limits("test"));
  ASSERT_TRUE(reader);
  MemoryZipSink second;
  ZipWriter copy(second, {}, "test");
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    const ZipEntryInfo& e = reader->entry(i);
    // The start of the data is asked for, not worked out from the entry: a local header has name
    // and extra lengths of its own, which may differ from the directory's.
    const auto offset = reader->data_offset(i);
    ASSERT_TRUE(offset) << error_text(offset.error());
    // packed is a view into the first archive, so first must not change while the copy is written
    // to second.
    const std::string_view packed = std::string_view(first.bytes()).substr(*offset, e.packed_size);
    // The CRC-32 and unpacked size are handed over from the entry along with the packed bytes;
    // nothing is inflated on the way.
    ASSERT_TRUE(copy.add_raw(e.raw_name, ZipRawMember{e.method, e.crc32, e.unpacked_size, packed,
                                                      ZipKeptFields{e.flags, e.dos_time, e.dos_date}}));
  }
  ASSERT_TRUE(copy.finish());

  MemoryDetectionFile copied_file(second.bytes());
  auto copied = ZipArchiveReader::open(copied_file, second.bytes().size(), {}, zip_unbounded_limits("test"));
  ASSERT_TRUE(copied);
  ASSERT_EQ(copied->entry_count(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const ZipEntryInfo& was = reader->entry(i);
    const ZipEntryInfo& now = copied->entry(i);
    EXPECT_EQ(now.raw_name, was.raw_name);
    EXPECT_EQ(now.method, was.method);
    EXPECT_EQ(now.crc32, was.crc32);
    EXPECT_EQ(now.packed_size, was.packed_size);
    EXPECT_EQ(now.unpacked_size, was.unpacked_size);
    EXPECT_EQ(now.dos_time, was.dos_time);
    EXPECT_EQ(now.dos_date, was.dos_date);
    // 0x0008 is the data-descriptor flag. Every other flag bit has to come across unchanged.
    EXPECT_EQ(now.flags, was.flags & ~0x0008);
    EXPECT_EQ(std::string_view(second.bytes()).substr(copied->data_offset(i).value(), now.packed_size),
              std::string_view(first.bytes()).substr(reader->data_offset(i).value(), was.packed_size));
  }
  const ZipMemberList list = read_back(second.bytes());
  // Field by field equality does not show that the copy can be read, so the deflated member is
  // also inflated from the second archive.
  const auto data = read_zip_member_data(copied_file, list, list.members[0], {}, "test");
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, text);
}

// Text that deflates well but not trivially: numbered lines of words.
std::string sample_text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    // Entry 1 gives 2654435761 % 100003 = 56132, so the row numbers jump about while the words
    // around them repeat.
    text += "row " + std::to_string(i * 2654435761u % 100003) + " of the ledger, entry " +
            std::to_string(i) + "\n";
  }
  // The loop adds whole lines and can overshoot, so the text is cut to the exact size. For size 0
  // it never runs and the text stays empty.
  text.resize(size);
  return text;
}

// A member encoded apart from the writer and handed over in three steps is
// byte for byte the member add_streamed writes, stored or deflated.
TEST(ZipWriter, MembersEncodedApartMatchStreamedOnes) {
  const std::string text = sample_text(200000);
  for (const std::uint16_t method : {kZipStored, kZipDeflated}) {
    ZipStreamedMember member;
    member.method = method;
    // The length is given because the bytes contain zeros; without it the string would end after
    // three characters. The field's own length, 5, plus its four bytes of id and length makes 9.
    member.extra = std::string("UT\x05\x00\x01\x01\x00\x00\x00", 9);
    member.external_attributes = 0x81A40000;
    MemoryZipSink streamed;
    {
      ZipWriter writer(streamed, {}, "test");
      MemoryByteReader data(text);
      ASSERT_TRUE(writer.add_streamed("a.txt", data, member));
      ASSERT_TRUE(writer.finish());
    }
    MemoryZipSink apart;
    {
      ZipWriter writer(apart, {}, "test");
      MemoryByteReader data(text);
      std::vector<std::string> pieces;
      // The encoder hands out packed data in pieces of at most 32,768 bytes, so the 200,000 stored
      // bytes take at least seven. They are kept until the encoding is over, because the writer is
      // only opened for the member after that.
      const auto summary = zip_encode_member_data(
          data, method, member.level,
          [&](std::string_view packed, std::uint64_t) -> Result<void> {
            EXPECT_LE(packed.size(), 32768u);
            pieces.emplace_back(packed);
            return {};
          },
          "test", {});
      ASSERT_TRUE(summary);
      EXPECT_EQ(summary->size, text.size());
      EXPECT_EQ(summary->crc32, zip_crc32(text));
      ASSERT_TRUE(writer.begin_member("a.txt", member));
      // Both refusals must leave the open member intact: the steps after them succeed, and the
      // final comparison would show any byte they had written.
      EXPECT_FALSE(writer.finish());  // refused while a member is open
      EXPECT_FALSE(writer.add_stored("b", "b"));
      for (const std::string& piece : pieces) ASSERT_TRUE(writer.write_member_data(piece));
      // The CRC-32 and size are handed to the writer only here, after all the data.
      ASSERT_TRUE(writer.end_member(*summary));
      ASSERT_TRUE(writer.finish());
    }
    EXPECT_EQ(apart.bytes(), streamed.bytes()) << method;
  }
}

// Parts deflated on their own, each with the 32 KiB before it as history,
// join into one stream that the project's reader inflates and checks.
TEST(ZipWriter, DeflatePartsJoinIntoOneStream) {
  struct Case {
    std::size_t size;
    std::size_t part;
  };
  const std::vector<Case> cases = {{0, 1000}, {1, 1000}, {65536, 32768}, {100000, 40000},
                                    {300000, 1 << 20}, {1 << 20, 50000}};
  for (const Case& c : cases) {
    const std::string text = sample_text(c.size);
    std::string packed;
    std::size_t at = 0;
    // The body runs once even for an empty text, since a DEFLATE stream needs a final block
    // although it holds no data.
    do {
      const std::size_t take = std::min(c.part, text.size() - at);
      // With parts of 40,000 bytes the second starts at 40,000 and gets bytes 7232 to 39,999 as
      // history. At exactly 32,768 the history starts at 0 and is still full length.
      const std::size_t from = at > 32768 ? at - 32768 : 0;
      // True for one part only; a last mark set earlier would end the joined stream there.
      const bool last = at + take == text.size();
      const auto part = zip_deflate_part(std::string_view(text).substr(from, at - from),
                                         std::string_view(text).substr(at, take), 6, last, "test", {});
      ASSERT_TRUE(part) << error_text(part.error());
      packed += *part;
      at += take;
    } while (at < text.size());
    MemoryZipSink sink;
    ZipWriter writer(sink, {}, "test");
    // CRC-32 and size cover the whole text, so a wrong join between parts shows up when the member
    // is read.
    ASSERT_TRUE(writer.add_raw("t", ZipRawMember{kZipDeflated, zip_crc32(text), text.size(), packed}));
    ASSERT_TRUE(writer.finish());
    const ZipMemberList list = read_back(sink.bytes());
    ASSERT_EQ(list.members.size(), 1u);
    MemoryDetectionFile file(sink.bytes());
    const auto data = read_zip_member_data(file, list, list.members[0], {}, "test");
    ASSERT_TRUE(data) << c.size << " " << error_text(data.error());
    EXPECT_EQ(*data, text) << c.size;
    // Small texts are left out because the block overhead outweighs the gain: an empty text still
    // packs to some bytes.
    if (c.size >= 65536) {
      EXPECT_LT(packed.size(), text.size() / 3) << c.size;
    }
  }
}

}  // namespace
}  // namespace quorvanta::core
