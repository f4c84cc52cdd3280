/*
 * Checks the archive writers from single header fields up to whole files. The first tests compare
 * tar, gzip, 7z and ZIP encodings with exact bytes or boundary values, working in memory. The
 * later ones share the WriterFiles fixture: a BoundedOutputWriter wraps a descriptor in a
 * temporary folder, a writer or repack_staged_members sends the archive through it, and the result
 * is read back, compared with a second archive or expected to be refused. A writer's output counts
 * as complete only after finish, and a StagedFileRemover's work only after the remover is
 * destroyed, so the checks on both wait for that point.
 */
#include "engines/archive/archive_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/detect/zip_entry_reader.h"
#include "core/format/byte_reader.h"
#include "engines/archive/bounded_output.h"
#include "engines/archive/member_decoding.h"
#include "engines/archive/seven_zip_writer.h"
#include "engines/archive/stream_encoders.h"
#include "engines/archive/tar_builder.h"
#include "engines/archive/tar_stream.h"
#include "engines/archive/zip_entry_metadata.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

// The result is shorter than `length` when the block ends first, so a comparison also fails on a
// truncated header.
std::string field(const std::string& block, std::size_t at, std::size_t length) {
  return block.substr(at, length);
}

TEST(CompressedTarWriter, HeaderFieldsAndLongNames) {
  // A 9 GiB size needs the base-256 form; 8^11 - 1 still fits in octal.
  const std::string big = tar_number_field(9ull << 30, 12);
  EXPECT_EQ(static_cast<unsigned char>(big[0]), 0x80);
  // 9 << 30 is 0x240000000, the five bytes 02 40 00 00 00. They sit at the end of the 12-byte
  // field, big-endian, hence offset 7; the 0x80 in the first byte marks the binary form.
  EXPECT_EQ(big.substr(7), std::string("\x02\x40\x00\x00\x00", 5));
  EXPECT_EQ(tar_number_field((1ull << 33) - 1, 12), std::string("77777777777\0", 12));

  // A name of exactly 100 bytes fills the name field with no room for a NUL and still needs no
  // extra block.
  TarMemberFields fields{std::string(100, 'n'), 0750, 5, 43200, false, false};
  const std::string fits = tar_member_prefix(fields, 0);
  ASSERT_EQ(fits.size(), 512u);
  EXPECT_EQ(field(fits, 0, 100), std::string(100, 'n'));
  EXPECT_EQ(field(fits, 100, 8), std::string("0000750\0", 8));
  EXPECT_EQ(field(fits, 108, 16), std::string(16, '\0'));
  // 43200 is 124300 in octal, padded to eleven digits and closed by a NUL.
  EXPECT_EQ(field(fits, 136, 12), std::string("00000124300\0", 12));
  EXPECT_EQ(fits[156], '0');
  EXPECT_EQ(field(fits, 257, 8), std::string("ustar  \0", 8));
  unsigned sum = 0;
  // The tar checksum is taken with its own eight bytes, 148 to 155, counted as spaces, because its
  // value is not known while summing. Bytes are added unsigned, so names with bytes above 127
  // would sum the same on every platform.
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(fits[i]);
  EXPECT_EQ(field(fits, 148, 8), tar_number_field(sum, 8));

  fields.name = std::string(99, 'n') + "\xC3\xA9";  // 101 bytes, the last character split at 100
  const std::string longer = tar_member_prefix(fields, 0);
  // Three blocks: a header for the long name, the name itself padded to 512 bytes, and the
  // member's real header.
  ASSERT_EQ(longer.size(), 3 * 512u);
  EXPECT_EQ(field(longer, 0, 13), std::string(kGnuLongLinkName));
  EXPECT_EQ(longer[156], 'L');
  // The stated size is 102, the 101 bytes of the name plus the NUL that ends it.
  EXPECT_EQ(field(longer, 124, 12), tar_number_field(102, 12));
  EXPECT_EQ(field(longer, 512, 102), fields.name + std::string(1, '\0'));
  // The short name in the real header drops the split character whole: 99 letters and a NUL, not
  // half of a two-byte sequence.
  EXPECT_EQ(field(longer, 1024, 100), std::string(99, 'n') + std::string(1, '\0'));
}

// Headers, data and padding of many small members leave the builder in
// writes of exactly 32 KiB, the last one shorter, with the same bytes as
// written member by member.
TEST(CompressedTarWriter, GathersMembersIntoWholeWrites) {
  // Keeps each write as its own string, because joining them as StringWriter does would lose the
  // write sizes under test.
  class Recorder final : public ByteWriter {
   public:
    std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
      writes.emplace_back(bytes.data(), bytes.size());
      return {};
    }
    std::vector<std::string> writes;
  };
  Recorder out;
  TarBuilder builder(out, "/dest/out.tar", test_budget());
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    // Sizes run from 0 to 59 * 997 = 58823, so there are empty members, ones far smaller than a
    // write and ones larger than 32 KiB.
    const std::string data(static_cast<std::size_t>(i * 997), static_cast<char>('a' + i % 26));
    TarMemberFields fields{"m" + std::to_string(i), 0644, data.size(), 100, false, true};
    core::MemoryByteReader reader(data);
    // Every other member has 5 nanoseconds, which mixes longer prefixes among the plain ones and
    // shifts where the writes are cut.
    ASSERT_TRUE(builder.append(fields, i % 2 == 0 ? 0 : 5, &reader).has_value());
    // The outer remainder turns a padding of 512 into 0, as for the empty first member. The second
    // has 997 bytes: 997 % 512 is 485, so 27 zero bytes follow.
    expected += tar_member_prefix(fields, i % 2 == 0 ? 0 : 5) + data +
                std::string((512 - data.size() % 512) % 512, '\0');
  }
  ASSERT_TRUE(builder.finish().has_value());
  // A tar ends with two zero blocks of 512 bytes; nothing more is expected after them.
  expected += std::string(1024, '\0');
  std::string all;
  for (std::size_t i = 0; i < out.writes.size(); ++i) {
    if (i + 1 < out.writes.size()) {
      EXPECT_EQ(out.writes[i].size(), kMemberChunkBytes) << i;
    }
    all += out.writes[i];
  }
  EXPECT_LE(out.writes.back().size(), kMemberChunkBytes);
  EXPECT_EQ(all, expected);
}

// The gzip stream is deflated in blocks side by side; the bytes are the same
// however the caller splits its writes, and inflate back to the input.
TEST(CompressedTarWriter, GzipStreamDoesNotDependOnHowItIsWritten) {
  std::string data;
  // The unsigned factor makes the product wrap modulo 2^32 instead of overflowing an int. The text
  // grows to at least 1,310,720 bytes.
  for (int i = 0; data.size() < (5U << 18); ++i) data += std::to_string(i * 2654435761U) + ",";
  std::vector<std::string> streams;
  // One write of everything, pieces of 32768 and pieces of 7001, an odd size that does not line up
  // with power-of-two block borders.
  for (const std::size_t step : {data.size(), std::size_t{32768}, std::size_t{7001}}) {
    StringWriter out;
    auto encoder = make_stream_encoder(StreamCodec::Gzip, out);
    ASSERT_TRUE(encoder.has_value());
    for (std::size_t at = 0; at < data.size(); at += step) {
      const std::size_t take = std::min(step, data.size() - at);
      ASSERT_TRUE((*encoder)->write_all(std::span<const char>(data.data() + at, take)).has_value());
    }
    ASSERT_TRUE((*encoder)->finish().has_value());
    streams.push_back(out.data);
  }
  EXPECT_EQ(streams[0], streams[1]);
  EXPECT_EQ(streams[0], streams[2]);
  z_stream zs{};
  // Adding 16 to the window bits makes zlib accept a gzip wrapper only, so a raw or zlib stream
  // would fail here.
  ASSERT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
  // The spare byte gives output beyond the expected length somewhere to show up, so the comparison
  // below would catch it.
  std::string back(data.size() + 1, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(streams[0].data());
  zs.avail_in = static_cast<uInt>(streams[0].size());
  zs.next_out = reinterpret_cast<Bytef*>(back.data());
  zs.avail_out = static_cast<uInt>(back.size());
  // A single call with Z_FINISH must reach the end of the stream. inflate stops after one gzip
  // member, so blocks written as separate members would come back short in the comparison.
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  back.resize(back.size() - zs.avail_out);
  inflateEnd(&zs);
  EXPECT_EQ(back, data);
}

TEST(ConversionWriter, PaxRecordsCarryNanoseconds) {
  // The leading number counts the whole record, its own digits included: 2 + 7 for " mtime=" + 11
  // for the time + 1 for the newline = 21. The fraction is padded to nine digits, as the next line
  // shows with 1 nanosecond.
  EXPECT_EQ(pax_mtime_record(5, 123456789), "21 mtime=5.123456789\n");
  EXPECT_EQ(pax_mtime_record(1700000000, 1), "30 mtime=1700000000.000000001\n");
  TarMemberFields fields{"a", 0644, 0, 5, false, true};
  const std::string prefix = tar_member_prefix(fields, 123456789);
  // The nanoseconds cost two more blocks: an 'x' header and its record come before the member's
  // own header, which starts at 1024.
  ASSERT_EQ(prefix.size(), 3 * 512u);
  EXPECT_EQ(prefix[156], 'x');
  // The literal is split so that the zeros stay digits; written together, \000 would be a single
  // octal escape.
  EXPECT_EQ(field(prefix, 257, 8), std::string("ustar\0" "00", 8));
  EXPECT_EQ(field(prefix, 512, 21), "21 mtime=5.123456789\n");
  EXPECT_EQ(field(prefix, 1024 + 108, 8), std::string("0000000\0", 8));
}

TEST(SevenZipWriter, AttributesAndFiletimes) {
  EXPECT_EQ(seven_zip_attributes(false, 0750), k7zExecutableAttributes);
  EXPECT_EQ(seven_zip_attributes(false, 0640), k7zFileAttributes);
  // Only the owner's execute bit counts: 0611 lets group and others execute and still gives the
  // plain file attributes.
  EXPECT_EQ(seven_zip_attributes(false, 0611), k7zFileAttributes);
  EXPECT_EQ(seven_zip_attributes(true, 0700), k7zFolderAttributes);
  // A FILETIME counts units of 100 nanoseconds from 1601, so the Unix epoch is already
  // 116444736000000000. Half a second past 43200 seconds adds 432005000000 units.
  EXPECT_EQ(seven_zip_filetime(0, 0, "/x").value(), 116444736000000000ULL);
  EXPECT_EQ(seven_zip_filetime(43200, 500000000, "/x").value(), 116444736000000000ULL + 432005000000ULL);
  // The last time that fits. Its 955161599 nanoseconds are cut to 9551615 units, which gives
  // exactly UINT64_MAX; one nanosecond more completes another unit and is refused instead of
  // wrapping.
  EXPECT_EQ(seven_zip_filetime(1833029933770ULL, 955161599, "/x").value(), UINT64_MAX);
  auto beyond = seven_zip_filetime(1833029933770ULL, 955161600, "/x");
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().detail, "7Z modification time out of range");
}

TEST(ZipEntryMetadata, DosDateTimes) {
  // The DOS date packs year - 1980, month and day as 7, 4 and 5 bits, so 0x21 is 1980-01-01. Times
  // before 1980, and from 2108 on, fall back to that date at midnight.
  EXPECT_EQ(unix_to_dos_date_time(0), (DosDateTime{0x21, 0}));
  EXPECT_EQ(unix_to_dos_date_time(157766400), (DosDateTime{0x21, 0}));  // 1975-01-01
  // 2023-11-14 22:13:20 and 22:13:59 (written as 58).
  EXPECT_EQ(unix_to_dos_date_time(1700000000),
            (DosDateTime{static_cast<std::uint16_t>((43 << 9) | (11 << 5) | 14),
                         static_cast<std::uint16_t>((22 << 11) | (13 << 5) | 10)}));
  // Seconds are stored halved: 59 / 2 gives 29, which reads back as 58.
  EXPECT_EQ(unix_to_dos_date_time(1700000039).time, (22 << 11) | (13 << 5) | 29);
  EXPECT_EQ(unix_to_dos_date_time(4354819200ULL), (DosDateTime{0x21, 0}));  // 2108-01-01
  // One second before 2108 is still representable: 127 is the highest year the seven bits hold,
  // 1980 + 127 = 2107.
  EXPECT_EQ(unix_to_dos_date_time(4354819199ULL).date, (127 << 9) | (12 << 5) | 31);
}

TEST(ZipEntryMetadata, EntryOptions) {
  auto at_zero = zip_entry_options(0, 0, 0644, false, 10, "/x");
  ASSERT_TRUE(at_zero.has_value());
  EXPECT_EQ(at_zero->extra, zip_extended_time_extra(0) + zip_ntfs_extra(116444736000000000ULL));
  EXPECT_EQ(at_zero->dos_date, 0x21);
  // The upper 16 bits are the Unix mode with its file type: 0100644 is 0x81A4.
  EXPECT_EQ(at_zero->external_attributes, 0x81A40000u);
  const core::ZipExtraTimes times = core::zip_extra_times(at_zero->extra);
  // Zero must come back as a stored time, not as an absent one.
  EXPECT_EQ(times.unix_mtime, 0u);
  EXPECT_EQ(times.ntfs_mtime, 116444736000000000ULL);

  const std::uint64_t limit = 1ull << 32;
  // The extended time field holds 32 bits, so from 2^32 seconds on it is left out and only the
  // NTFS time carries the value.
  EXPECT_FALSE(core::zip_extra_times(zip_entry_options(limit, 0, 0644, false, 0, "/x")->extra).unix_mtime);
  EXPECT_TRUE(core::zip_extra_times(zip_entry_options(limit, 0, 0644, false, 0, "/x")->extra).ntfs_mtime);
  EXPECT_EQ(core::zip_extra_times(zip_entry_options(limit - 1, 0, 0644, false, 0, "/x")->extra).unix_mtime,
            limit - 1);
  EXPECT_FALSE(zip_entry_options(0, 0, 0644, false, 4294967294ULL, "/x")->large);
  // 4294967295 is the marker that sends readers to the ZIP64 field, so a size equal to it already
  // needs the large form.
  EXPECT_TRUE(zip_entry_options(0, 0, 0644, false, 4294967295ULL, "/x")->large);
  EXPECT_EQ(zip_entry_options(0, 0, 04755, false, 0, "/x")->external_attributes, 0x89ED0000u);
  // A folder has 040755 in the upper half, 0x41ED, and the DOS directory bit 0x10 in the lower
  // half.
  EXPECT_EQ(zip_entry_options(0, 0, 0755, true, 0, "/x")->external_attributes, 0x41ED0010u);
  auto beyond = zip_entry_options(1833029933770ULL, 955161600, 0644, false, 0, "/x");
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(beyond.error().detail, "ZIP modification time exceeds NTFS range");
}

TEST(ConversionWriter, Zip64Threshold) {
  // The switch to ZIP64 comes 4,356,147 bytes before the 32-bit maximum of 4294967295, not at it.
  EXPECT_FALSE(conversion_needs_zip64(4290611147ULL));
  EXPECT_TRUE(conversion_needs_zip64(4290611148ULL));
}

// The aliases declared further down give the tests their own suite names on this one fixture;
// every test gets a fresh folder.
class WriterFiles : public ::testing::Test {
 protected:
  platform::UniqueFd create(const std::string& name) {
    return platform::UniqueFd(
        ::open((dir_.path() / name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  }
  std::uint64_t size_of(const std::string& name) {
    return std::filesystem::file_size(dir_.path() / name);
  }
  testing::TempDir dir_;
};

using BoundedOutputWriterTest = WriterFiles;

TEST_F(BoundedOutputWriterTest, OutputByteLimitRefusesBeforeWriting) {
  ArchiveBudget budget = test_budget();
  budget.max_output_bytes = 10;
  const platform::UniqueFd fd = create("out");
  BoundedOutputWriter out(fd.get(), budget, "/dest/out.tar");
  // Reaching the limit exactly is allowed; the eleventh byte is the first one refused.
  ASSERT_TRUE(out.write_all(std::span<const char>("0123456789", 10)).has_value());
  auto over = out.write_all(std::span<const char>("x", 1));
  ASSERT_FALSE(over.has_value());
  // ByteWriter can only return an IoError, so the archive error with its kind and detail travels
  // inside it and is taken out here.
  const auto error = core::error_in_io_error(over.error());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(error->detail, "encoded output byte limit exceeded");
  EXPECT_EQ(size_of("out"), 10u);
  EXPECT_FALSE(out.seek(11).has_value());
}

TEST_F(BoundedOutputWriterTest, DiskShortageAtTheCheckMarkStops) {
  ArchiveBudget budget = test_budget();
  auto probe = std::make_shared<ScriptedProbe>(
      std::vector<ScriptedProbe::Answer>{ScriptedProbe::Answer(kFreeSpaceReserve - 1)});
  budget.disk_guard = disk_guard_new(dir_.path(), probe);
  const platform::UniqueFd fd = create("out");
  BoundedOutputWriter out(fd.get(), budget, "/dest/out.tar");
  const std::string chunk(kMemberChunkBytes, 'a');
  std::uint64_t written = 0;
  std::optional<core::Error> stopped;
  // The bound ends the loop even if the guard never stops it, and the assertion after it then
  // fails.
  while (written <= kDiskCheckInterval) {
    auto wrote = out.write_all(std::span<const char>(chunk.data(), chunk.size()));
    if (!wrote) {
      stopped = core::error_in_io_error(wrote.error());
      break;
    }
    written += chunk.size();
  }
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->detail, "Stopped because the disk is almost full.");
  // `written` counts accepted chunks only, so the refused chunk is the one whose end lands on the
  // mark.
  EXPECT_EQ(written + chunk.size(), kDiskCheckInterval);
  // One query in total: neither creating the guard nor the writes before the mark asked for free
  // space.
  EXPECT_EQ(probe->calls(), 1u);
}

using SevenZipWriterFiles = WriterFiles;

// Parts of 64 KiB cut the data inside files and across them; any number of
// workers writes the same bytes, which read back as one LZMA2 stream.
TEST_F(SevenZipWriterFiles, PartsEncodedSideBySideMakeOneStreamOfTheSameBytes) {
  std::string text;
  for (int i = 0; text.size() < 150000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  std::string noise(70000, '\0');
  std::uint32_t state = 11;
  for (char& c : noise) {
    state = state * 1103515245U + 12345U;
    c = static_cast<char>(state >> 24);
  }
  // About 220,010 bytes make three full parts and a short fourth. The third, from 131072 to
  // 196608, holds the end of the text and the start of the noise, and the folder and the empty
  // file add no data.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"d", ""}, {"d/text", text}, {"d/empty", ""}, {"d/noise", noise}, {"d/tail", "0123456789"}};
  // An ASSERT inside the lambda leaves only the lambda, which must return void for that. The test
  // body goes on, so a failed write also shows in the comparisons after it.
  auto write = [&](const std::string& name, SevenZipParts parts) {
    const platform::UniqueFd fd = create(name);
    BoundedOutputWriter out(fd.get(), test_budget(), name);
    SevenZipWriter writer(out, name, test_budget(), parts);
    ASSERT_TRUE(writer.start().has_value());
    for (const auto& [member, data] : files) {
      core::MemoryByteReader reader(data);
      const bool folder = member == "d";
      ASSERT_TRUE(writer.add(member, folder, 116444736000000000ULL,
                             seven_zip_attributes(folder, 0644), folder ? nullptr : &reader)
                      .has_value());
    }
    ASSERT_TRUE(writer.finish().has_value());
  };
  write("one.7z", SevenZipParts{65536, 1});
  write("three.7z", SevenZipParts{65536, 3});
  const std::string one = testing::read_file(dir_.path() / "one.7z");
  // Equal files mean that the worker count decides neither the order of the parts nor where they
  // are cut.
  EXPECT_EQ(one, testing::read_file(dir_.path() / "three.7z"));

  const platform::UniqueFd fd(::open((dir_.path() / "three.7z").c_str(), O_RDONLY | O_CLOEXEC));
  auto back = decode_archive_members(fd.get(), "7z", "three.7z", 0, test_budget(), nullptr, {});
  ASSERT_TRUE(back.has_value()) << core::error_text(back.error());
  ASSERT_EQ(back->size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ((*back)[i].name, files[i].first);
    EXPECT_EQ((*back)[i].size, files[i].second.size()) << files[i].first;
    EXPECT_EQ((*back)[i].crc32, update_crc32(0, files[i].second)) << files[i].first;
  }

  // The smallest memory budget still gives one worker. At 1 GiB memory allows no more than 7, and
  // at 1 TiB only the processor count limits them; it may be reported as 0, hence the floor of 1.
  EXPECT_EQ(seven_zip_workers(kMinWorkingMemory, kSevenZipPartBytes), 1U);
  EXPECT_EQ(seven_zip_workers(1ULL << 30, kSevenZipPartBytes),
            std::clamp(std::thread::hardware_concurrency(), 1U, 7U));
  EXPECT_EQ(seven_zip_workers(1ULL << 40, kSevenZipPartBytes),
            std::max(std::thread::hardware_concurrency(), 1U));
}

using ConversionWriterFiles = WriterFiles;

TEST_F(ConversionWriterFiles, UnsupportedTargetsAndFormats) {
  const platform::UniqueFd fd = create("out");
  BoundedOutputWriter out(fd.get(), test_budget(), "/dest/out");
  auto rar = repack_staged_members(out, "rar", dir_.path(), {}, "/dest/out.rar", test_budget());
  ASSERT_FALSE(rar.has_value());
  EXPECT_EQ(rar.error().kind, ErrorKind::UnsupportedConversion);
  EXPECT_EQ(rar.error().detail, "unsupported archive target");
  for (const char* format : {"zip", "tar", "tar.bz2"}) {
    auto refused = write_compressed_archive(fd.get(), out, format, {}, "/dest/out", test_budget());
    ASSERT_FALSE(refused.has_value()) << format;
    EXPECT_EQ(refused.error().kind, ErrorKind::UnsupportedConversion) << format;
    EXPECT_EQ(refused.error().detail, "unsupported compression format") << format;
  }
  // Every refusal came before the first byte was written.
  EXPECT_EQ(size_of("out"), 0u);
}

TEST_F(ConversionWriterFiles, TimesEachTargetKeepsOrRefuses) {
  std::filesystem::create_directories(dir_.path() / "stage/d");
  dir_.write("stage/d/f", "payload");
  // The checksum and the size of 7 describe the staged file's content, which the members below
  // must match for the read-back comparison to hold.
  const std::uint32_t crc = update_crc32(0, std::span<const char>("payload", 7));
  auto members_at = [&](std::int64_t seconds, std::uint32_t nanos) {
    return std::vector<StagedMember>{{"d", seconds, nanos, 0, 0, 0755, true},
                                     {"d/f", seconds, nanos, 7, crc, 0644, false}};
  };
  struct Case {
    std::string target;
    std::int64_t seconds;
    std::uint32_t nanos;
    std::string refusal;  // empty: written and read back the same
  };
  // 123456789 nanoseconds is not a multiple of 100 and 123456700 is, which decides the ZIP cases.
  // 157766400 lies in 1975, before DOS dates begin, yet must survive a ZIP through its extra
  // fields.
  const std::vector<Case> cases = {
      {"tar", 5, 123456789, ""},
      {"gz", 5, 123456789, ""},
      {"zip", 5, 123456789, "ZIP cannot preserve modification times finer than 100 nanoseconds"},
      {"zip", 5, 123456700, ""},
      {"tar", 1ll << 32, 0, ""},
      {"zip", 1ll << 32, 0, "ZIP timestamps outside unsigned Unix seconds unsupported"},
      {"zip", 157766400, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string name = "out." + c.target;
    const auto members = members_at(c.seconds, c.nanos);
    {
      // The inner block closes the writer and its descriptor before the archive is opened again
      // for reading. Cases with the same target reuse the file name, and create truncates what the
      // last one left.
      const platform::UniqueFd fd = create(name);
      BoundedOutputWriter out(fd.get(), test_budget(), name);
      auto written = repack_staged_members(out, c.target, dir_.path() / "stage", members, name,
                                           test_budget());
      if (!c.refusal.empty()) {
        ASSERT_FALSE(written.has_value()) << c.target << " " << c.seconds;
        EXPECT_EQ(written.error().kind, ErrorKind::UnsupportedInput);
        EXPECT_EQ(written.error().detail, c.refusal);
        continue;
      }
      ASSERT_TRUE(written.has_value()) << c.target << ": " << core::error_text(written.error());
    }
    const platform::UniqueFd fd(::open((dir_.path() / name).c_str(), O_RDONLY | O_CLOEXEC));
    core::Result<std::vector<StagedMember>> back;
    if (c.target == "zip") {
      back = decode_archive_members(fd.get(), "zip", name, 0, test_budget(), nullptr, {});
    } else if (c.target == "tar") {
      core::FdByteReader reader(fd.get());
      back = list_tar_stream(reader, name, test_budget(), true);
    } else {
      // Bytes 4 to 7 of a gzip header are its modification time; zero means none is given, so the
      // member times live only in the tar inside.
      ASSERT_EQ(testing::read_file(dir_.path() / name).substr(4, 4), std::string(4, '\0'));
      continue;  // read back by the tool tests
    }
    ASSERT_TRUE(back.has_value()) << c.target << ": " << core::error_text(back.error());
    EXPECT_EQ(*back, members) << c.target << " " << c.seconds;
  }
}

// With a remover, every staged file is gone once the remover is; the
// folders stay for the staging folder's own removal, and the archive is the
// one written without a remover.
TEST_F(ConversionWriterFiles, RemoverTakesEachStagedFileOnceWritten) {
  const std::vector<StagedMember> members = {
      {"d", 5, 0, 0, 0, 0755, true},
      {"d/a", 5, 0, 3, update_crc32(0, std::span<const char>("one", 3)), 0644, false},
      {"d/b", 5, 0, 3, update_crc32(0, std::span<const char>("two", 3)), 0644, false}};
  std::filesystem::create_directories(dir_.path() / "stage/d");
  for (const char* target : {"tar", "zip"}) {
    // The files are written anew for each target because the remover took them in the previous
    // round; the folder was left in place.
    dir_.write("stage/d/a", "one");
    dir_.write("stage/d/b", "two");
    const std::string plain = std::string("plain.") + target;
    const std::string removed = std::string("removed.") + target;
    {
      // The run without a remover has to come first, since it leaves the staged files for the
      // second run to read.
      const platform::UniqueFd fd = create(plain);
      BoundedOutputWriter out(fd.get(), test_budget(), plain);
      auto written = repack_staged_members(out, target, dir_.path() / "stage", members, plain,
                                           test_budget());
      ASSERT_TRUE(written.has_value()) << core::error_text(written.error());
    }
    {
      const platform::UniqueFd fd = create(removed);
      BoundedOutputWriter out(fd.get(), test_budget(), removed);
      // Declared last in the block, so it is destroyed first. The checks on the files come after
      // the block because removal is only certain to be finished then.
      StagedFileRemover remover;
      auto written = repack_staged_members(out, target, dir_.path() / "stage", members, removed,
                                           test_budget(), &remover);
      ASSERT_TRUE(written.has_value()) << core::error_text(written.error());
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "stage/d/a")) << target;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "stage/d/b")) << target;
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "stage/d")) << target;
    EXPECT_EQ(testing::read_file(dir_.path() / plain), testing::read_file(dir_.path() / removed))
        << target;
  }
}

// A held remover collects the staged files and removes them only once it is
// released, each of its workers a run of them; dropping it releases it.
TEST_F(ConversionWriterFiles, HeldRemoverRemovesOnlyOnceReleased) {
  std::filesystem::create_directories(dir_.path() / "stage/d");
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 7; ++i) {
    files.push_back(dir_.path() / ("stage/d/f" + std::to_string(i)));
    dir_.write("stage/d/f" + std::to_string(i), "x");
  }
  // Looks at the disk on each call, so the same lambda serves before and after the removal.
  const auto left = [&] {
    return std::count_if(files.begin(), files.end(),
                         [](const auto& file) { return std::filesystem::exists(file); });
  };
  {
    // Seven files do not divide evenly among three workers, nor among the two used below, so a run
    // that loses the remainder would leave a file behind.
    StagedFileRemover remover(3, true);
    for (const auto& file : files) remover.remove(file);
    // Gives the workers time to remove something too early; without the pause the next check could
    // pass before they had run.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(left(), 7);
    remover.release();
  }
  EXPECT_EQ(left(), 0);
  for (int i = 0; i < 7; ++i) dir_.write("stage/d/f" + std::to_string(i), "x");
  {
    // No release here: leaving the block must both release the remover and wait until the files
    // are gone.
    StagedFileRemover remover(2, true);
    for (const auto& file : files) remover.remove(file);
  }
  EXPECT_EQ(left(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "stage/d"));
}

}  // namespace
}  // namespace quorvanta::engines::archive
