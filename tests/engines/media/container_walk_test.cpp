// Container walkers on byte files written here: MP4 boxes, ASF objects,
// EBML elements, the declared durations of M4A and WAV, the shared readers.
#include "engines/media/container_walk.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "tests/engines/media/media_fixture.h"
#include "tests/engines/media/walk_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::media {
namespace {

using core::ErrorKind;
using testing::box;
using testing::be32;
using testing::be64;
using testing::le_bytes;
using testing::walk_context;

// Takes two hex digits per byte and drops a lone last digit. Going through hex lets a std::string
// hold zero bytes, which a plain character literal would cut off at the first one.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

const std::string kAsfHeaderGuid = unhex("3026B2758E66CF11A6D900AA0062CE6C");
const std::string kStreamPropertiesGuid = unhex("9107DCB7B7A9CF118EE600C00C205365");
const std::string kHeaderExtensionGuid = unhex("B503BF5F2EA9CF118EE300C00C205365");
const std::string kFilePropertiesGuid = unhex("A1DCAB8C47A9CF118EE400C00C205365");
// Each entry is tried alone with an empty body in AsfObjects, so an identifier added here is
// tested without a new case.
const std::string kEncryptionGuids[] = {
    unhex("FBB3112223BDD211B4B700A0C955FC6E"),
    unhex("14E68A292226174CB935DAE07EE9289C"),
    unhex("338505438169E6499B74AD12CB86D58C"),
};

// Fixture that turns a byte string into a file and runs a walker on it. The limits are parameters,
// so a test can set them to the exact number of entries or levels in its input and then one lower.
class Walk : public ::testing::Test {
 protected:
  // Writes `bytes` and walks them as `format`.
  core::Result<void> walk(const std::string& bytes, std::string_view format = "mp4",
                          std::uint64_t entries = 1000, std::uint64_t depth = 16) {
    // Every call writes to the same name, so a result has to be judged by its own values and not
    // by rereading the file after a later call. expect_failure relies on this name too.
    const auto path = dir_.write("in.bin", bytes);
    return inspect_media_container(walk_context(path, entries, depth), format);
  }

  // Checks kind, exact detail text and path together, since several faults share a kind and differ
  // in the detail alone. The ASSERT leaves this helper but not the calling test, so later checks
  // still run.
  void expect_failure(const core::Result<void>& result, ErrorKind kind, std::string_view detail) {
    ASSERT_FALSE(result.has_value()) << detail;
    EXPECT_EQ(result.error().kind, kind) << result.error().detail;
    EXPECT_EQ(result.error().detail, detail);
    EXPECT_EQ(result.error().path, dir_ / "in.bin");
  }

  // Has two layers of result: an error means the file is damaged or over a limit, while a success
  // holding nullopt means that it declares no usable duration. Tests must check the outer layer
  // before they dereference.
  core::Result<DeclaredDuration> duration(const std::string& bytes, bool wav,
                                          std::uint64_t entries = 1000) {
    const auto path = dir_.write("in.bin", bytes);
    const ContainerWalkContext context = walk_context(path, entries);
    // The readers take an open descriptor and the file size, so the helper does the opening
    // itself. The local owner must outlive the reader call because fd->get() just lends the
    // descriptor.
    auto fd = open_container_reader(context);
    if (!fd) return std::unexpected(fd.error());
    return wav ? read_wav_audio_duration(context, fd->get(), bytes.size())
               : read_mp4_audio_duration(context, fd->get(), bytes.size());
  }

  quorvanta::testing::TempDir dir_;
};

// ftyp, then moov > trak > mdia > minf > stbl > stsd > one sample entry:
// 12 boxes, the sample entry at depth 7.
std::string ordinary_mp4(const std::string& entry_type = "mp4a", const std::string& in_stbl = "") {
  // The two 32-bit fields are the version with flags and the entry count. They fill the 8 bytes
  // that precede the first sample entry, so the entry box starts where the walker looks for it.
  const std::string stsd = box("stsd", be32(0) + be32(1) + box(entry_type, std::string(28, '\0')));
  // in_stbl lands beside stsd, not inside it, which lets a test add a box at the sample table
  // level without touching the sample entry.
  const std::string minf = box("minf", box("stbl", stsd + in_stbl));
  const std::string mdia = box("mdia", box("mdhd", std::string(24, '\0')) +
                                           box("hdlr", std::string(25, '\0')) + minf);
  return box("ftyp", "isom") + box("moov", box("mvhd", std::string(100, '\0')) +
                                              box("trak", box("tkhd", std::string(84, '\0')) + mdia));
}

TEST_F(Walk, OrdinaryMp4AndItsBounds) {
  // The mdat adds a thirteenth box at the top level, so 13 entries and depth 7 are the exact needs
  // of this file. One less of either must fail.
  const std::string file = ordinary_mp4() + box("mdat", "xxxx");
  EXPECT_TRUE(walk(file, "mp4", 13, 7).has_value());
  expect_failure(walk(file, "mov", 12, 7), ErrorKind::LimitsExceeded,
                 "MP4 container entry limit exceeded");
  expect_failure(walk(file, "m4a", 13, 6), ErrorKind::LimitsExceeded,
                 "MP4 container depth limit exceeded");
  // A limit of zero means that no box is allowed; it does not switch the limit off.
  expect_failure(walk(file, "mp4", 0, 7), ErrorKind::LimitsExceeded,
                 "MP4 container entry limit exceeded");
}

TEST_F(Walk, Mp4EncryptionSigns) {
  expect_failure(walk(ordinary_mp4("encv")), ErrorKind::UnsupportedInput, kEncryptedMediaText);
  // The sample entry is an ordinary mp4a here, so the sinf box next to stsd is the sole sign of
  // encryption.
  expect_failure(walk(ordinary_mp4("mp4a", box("sinf", "x"))), ErrorKind::UnsupportedInput,
                 kEncryptedMediaText);
  // The tenc box is empty and sits directly in trak, which shows that its type is enough, without
  // a payload or the usual parents.
  expect_failure(walk(box("moov", box("trak", box("tenc")))), ErrorKind::UnsupportedInput,
                 kEncryptedMediaText);
  // Boxes inside moof and inside sample entries are not looked at.
  EXPECT_TRUE(walk(ordinary_mp4() + box("moof", box("traf", box("senc", "x")))).has_value());
  // The same encv type that is refused as a sample entry passes here, because it is a child of a
  // top-level udta box, which the walk does not enter.
  EXPECT_TRUE(walk(ordinary_mp4("mp4a") + box("udta", box("encv"))).has_value());
  // A moov of size 0 runs to the end of the file and is walked.
  expect_failure(walk(box("ftyp", "isom") + be32(0) + "moov" + box("trak", box("encv"))),
                 ErrorKind::UnsupportedInput, kEncryptedMediaText);
  // Counterpart of the case above without the encv box: it shows that the refusal came from the
  // content and not from the zero size.
  EXPECT_TRUE(walk(box("ftyp", "isom") + be32(0) + "moov" + box("trak")).has_value());
}

TEST_F(Walk, Mp4StructuralFaults) {
  // A size-1 box needs 16 bytes in its parent for the 64-bit size.
  const std::string large = be32(1) + "free" + be64(16);
  // Smallest box with a 64-bit size: 4 bytes of size, 4 of type and 8 of extended size make 16,
  // the very value declared. It has no payload and is valid.
  EXPECT_TRUE(walk(large).has_value());
  expect_failure(walk(large.substr(0, 15)), ErrorKind::DecodeFailed,
                 "truncated extended MP4 box header");
  // Declares 17 bytes where the file has 16.
  expect_failure(walk(be32(1) + "free" + be64(17)), ErrorKind::DecodeFailed,
                 "MP4 box exceeds its parent");
  // A declared 15 is smaller than the 16-byte header itself. Such a size would put the next box
  // inside this one, and it gets the same message as a size that is too large.
  expect_failure(walk(be32(1) + "free" + be64(15)), ErrorKind::DecodeFailed,
                 "MP4 box exceeds its parent");
  // Seven bytes remain after ftyp, one short of the 8 that a plain box header takes. Leftover
  // bytes are an error, not padding.
  expect_failure(walk(box("ftyp", "isom") + "1234567"), ErrorKind::DecodeFailed,
                 "truncated MP4 box header");
  // Size 7 is below the 8-byte header, the plain-size form of the 15-byte case above.
  expect_failure(walk(be32(7) + "free"), ErrorKind::DecodeFailed, "MP4 box exceeds its parent");
  // The child claims 20 bytes but moov has a payload of 8. The bound is the enclosing box, not
  // just the file.
  expect_failure(walk(box("moov", be32(20) + "trak")), ErrorKind::DecodeFailed,
                 "MP4 box exceeds its parent");
  expect_failure(walk(box("moov", box("stsd", "1234567"))), ErrorKind::DecodeFailed,
                 "truncated MP4 sample description");
  // Eight bytes cover the fixed fields and leave no entries. The last four, read as a count, would
  // be a huge number, yet the walk accepts the box, so the entries are bounded by the box size and
  // not by that count.
  EXPECT_TRUE(walk(box("moov", box("stsd", "12345678"))).has_value());
}

TEST_F(Walk, OtherFormatsAreNotOpened) {
  // The path does not exist, so success proves that these formats return before any open. The
  // empty format name is treated like the other unhandled ones.
  for (const char* format : {"mp3", "flac", "avi", "ogg", ""}) {
    EXPECT_TRUE(
        inspect_media_container(walk_context(dir_ / "missing.bin"), format).has_value())
        << format;
  }
  // Control case: with a format that is walked, the same absent path does reach the open and fails
  // there.
  const auto missing = inspect_media_container(walk_context(dir_ / "missing.bin"), "mkv");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().operation, "open media container");
}

std::string asf_object(const std::string& guid, const std::string& body) {
  // The size field counts the whole object, so it is the body plus 24: 16 bytes of identifier and
  // 8 of size.
  return guid + le_bytes(24 + body.size(), 8) + body;
}

std::string asf_file(const std::string& objects, std::uint64_t header_size = 0) {
  // Zero asks for the true size, where 30 is the fixed head: 16 + 8 + 4 + 2 bytes. Any other value
  // is written as given, so a test can declare a wrong size.
  if (header_size == 0) header_size = 30 + objects.size();
  // The object count is written as 1 whatever `objects` holds, and tests with none or two
  // top-level objects still pass. The trailing text lies beyond the declared header and would be a
  // malformed object if the walk ran on into it.
  return kAsfHeaderGuid + le_bytes(header_size, 8) + le_bytes(1, 4) + "\x01\x02" + objects +
         "data-objects-follow";
}

// `size` is that of the whole object and must be at least 24, or the unsigned subtraction wraps
// round.
std::string stream_properties(std::size_t size, std::uint16_t flags) {
  std::string body(size - 24, '\0');
  if (size >= 76) {
    // Offsets 72 and 73 count from the start of the object, hence the 24 taken off for its head.
    // The low byte goes first.
    body[72 - 24] = static_cast<char>(flags & 0xFF);
    body[73 - 24] = static_cast<char>(flags >> 8);
  }
  return asf_object(kStreamPropertiesGuid, body);
}

TEST_F(Walk, AsfObjects) {
  // One byte short of the 30-byte fixed head.
  expect_failure(walk(asf_file("").substr(0, 29), "wma"), ErrorKind::DecodeFailed,
                 "truncated ASF header");
  // 29 is less than the fixed head and 1000 is more than the 49 bytes of the file. Both ends of
  // the range give the same message.
  expect_failure(walk(asf_file("", 29), "wma"), ErrorKind::DecodeFailed, "ASF header exceeds file");
  expect_failure(walk(asf_file("", 1000), "wma"), ErrorKind::DecodeFailed, "ASF header exceeds file");
  expect_failure(walk(std::string(16, 'x') + asf_file("").substr(16), "wmv"),
                 ErrorKind::DecodeFailed, "invalid ASF header identifier");
  EXPECT_TRUE(walk(asf_file(""), "wma").has_value());

  // 77 and 78 bytes are the two sides of the minimum size for this object.
  expect_failure(walk(asf_file(stream_properties(77, 0)), "wma"), ErrorKind::DecodeFailed,
                 "truncated ASF stream properties");
  // All flag bits but the highest are set and the file passes; the next case sets the highest
  // alone and is refused. So bit 15 by itself decides.
  EXPECT_TRUE(walk(asf_file(stream_properties(78, 0x7FFF)), "wma").has_value());
  expect_failure(walk(asf_file(stream_properties(78, 0x8000)), "wmv"), ErrorKind::UnsupportedInput,
                 kEncryptedMediaText);
  for (const std::string& guid : kEncryptionGuids) {
    expect_failure(walk(asf_file(asf_object(guid, "")), "wma"), ErrorKind::UnsupportedInput,
                   kEncryptedMediaText);
  }
  // Five bytes are left inside the header after a complete object, too few for the next 24-byte
  // object head.
  expect_failure(walk(asf_file(asf_object(kFilePropertiesGuid, "") + "short"), "wma"),
                 ErrorKind::DecodeFailed, "truncated ASF object");
  // The header holds just the 24-byte head, so a declared size of 25 is one too many. The 23 below
  // is one too few to cover the head, and is reported alike.
  expect_failure(walk(asf_file(kFilePropertiesGuid + le_bytes(25, 8)), "wma"),
                 ErrorKind::DecodeFailed, "ASF object exceeds header");
  expect_failure(walk(asf_file(kFilePropertiesGuid + le_bytes(23, 8)), "wma"),
                 ErrorKind::DecodeFailed, "ASF object exceeds header");

  // The header extension is entered past its 46-byte head.
  const std::string extension_head(22, '\0');
  // 24 bytes of head and 21 of body make 45, one short of the 46 needed.
  expect_failure(walk(asf_file(asf_object(kHeaderExtensionGuid, std::string(21, '\0'))), "wma"),
                 ErrorKind::DecodeFailed, "truncated ASF header extension");
  const std::string nested =
      asf_object(kHeaderExtensionGuid, extension_head + asf_object(kEncryptionGuids[2], ""));
  expect_failure(walk(asf_file(nested), "wma"), ErrorKind::UnsupportedInput, kEncryptedMediaText);
  // Three objects: the extension, one nested in it at depth 2, and a sibling after it. The sibling
  // makes the count depend on the walk returning to the outer level, so 3 entries and depth 2 are
  // exact limits.
  const std::string plain =
      asf_object(kHeaderExtensionGuid, extension_head + asf_object(kFilePropertiesGuid, "x")) +
      asf_object(kFilePropertiesGuid, "");
  EXPECT_TRUE(walk(asf_file(plain), "wma", 3, 2).has_value());
  expect_failure(walk(asf_file(plain), "wma", 2, 2), ErrorKind::LimitsExceeded,
                 "ASF header entry limit exceeded");
  expect_failure(walk(asf_file(plain), "wma", 3, 1), ErrorKind::LimitsExceeded,
                 "ASF header depth limit exceeded");
}

// An EBML element with a one-byte size (or the given size bytes).
std::string ebml(const std::string& id, const std::string& data) {
  // The top bit marks a one-byte size and the other seven hold it, so data must stay at or below
  // 126 bytes. At 127 the byte would become 0xFF, which means an unknown size.
  return id + static_cast<char>(0x80 | data.size()) + data;
}
const std::string kUnknown = "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
const std::string kSegment = "\x18\x53\x80\x67";
const std::string kCluster = "\x1F\x43\xB6\x75";
const std::string kTracks = "\x16\x54\xAE\x6B";

std::string ebml_head() { return ebml("\x1A\x45\xDF\xA3", ebml("\x42\x82", "webm")); }

TEST_F(Walk, EbmlElements) {
  const std::string track = ebml("\xAE", ebml("\xD7", "\x01") + ebml("\x86", "V_VP9"));
  // Mixes both spellings of an unknown size: the eight-byte form on the Segment and first Cluster,
  // the single 0xFF on the second Cluster. With no end given, the walker must recognise by itself
  // that a new Cluster begins.
  const std::string streaming = ebml_head() + kSegment + kUnknown + ebml(kTracks, track) +
                                kCluster + kUnknown + ebml("\xE7", std::string(1, '\0')) +
                                ebml("\xA3", "frame") + kCluster + "\xFF" + ebml("\xA3", "f2");
  // The 11 are the EBML head (its child is not counted), Segment, Tracks, the track and its two
  // children, then the first Cluster with two children and the second with one.
  EXPECT_TRUE(walk(streaming, "webm").has_value());
  // Every element counts, the blocks of unknown-size clusters included: 11.
  EXPECT_TRUE(walk(streaming, "mkv", 11).has_value());
  expect_failure(walk(streaming, "mkv", 10), ErrorKind::LimitsExceeded,
                 "Matroska header entry count exceeded");
  // Segment, Tracks, the track and the track's children give the four levels.
  EXPECT_TRUE(walk(streaming, "mkv", 11, 4).has_value());
  expect_failure(walk(streaming, "mkv", 11, 3), ErrorKind::LimitsExceeded,
                 "Matroska header depth exceeded");

  // Segment and Cluster may leave their size open, as above, but a block may not, since nothing
  // would tell where it ends.
  expect_failure(walk(ebml_head() + kSegment + kUnknown + "\xA3" + kUnknown, "mkv"),
                 ErrorKind::DecodeFailed, "unknown size on a non-streaming EBML element");
  // The first set bit of 0x08 announces a five-byte identifier, longer than the four bytes
  // allowed. The explicit length 7 is needed because the literal contains zero bytes.
  expect_failure(walk(std::string("\x08\x00\x00\x00\x00\x81\x00", 7), "mkv"),
                 ErrorKind::DecodeFailed, "invalid/truncated EBML integer");
  // The size begins with a zero byte, so it has no marker bit within the eight bytes a size may
  // take.
  expect_failure(walk(std::string("\xEC\x00\x81", 3), "mkv"), ErrorKind::DecodeFailed,
                 "invalid/truncated EBML integer");
  // 0x1A announces four bytes, but the file ends after three.
  expect_failure(walk(std::string("\x1A\x45\xDF", 3), "mkv"), ErrorKind::DecodeFailed,
                 "invalid/truncated EBML integer");
  // The size says 5 and 3 bytes follow. The literals are split because a hex escape swallows every
  // hex digit after it, so "\x85abc" would be read as one escape.
  expect_failure(walk(ebml_head() + "\xEC\x85" + "abc", "mkv"), ErrorKind::DecodeFailed,
                 "EBML element exceeds parent");
  // The second identifier is the last byte of the Segment, and its size byte lies just past the
  // Segment's end. The file still has that byte, so the fault is reported against the parent and
  // not as a truncated integer.
  expect_failure(walk(ebml(kSegment, ebml("\xEC", "abc") + "\xEC") + "\x81", "mkv"),
                 ErrorKind::DecodeFailed, "EBML element exceeds parent");

  // The encryption element 0x5035 sits three levels below Tracks' child, so the walk has to enter
  // each master element on the way to find it.
  const std::string encrypted_track =
      ebml("\xAE", ebml("\x6D\x80", ebml("\x62\x40", ebml("\x50\x35", ebml("\x47\xE1", "\x05")))));
  expect_failure(walk(ebml_head() + ebml(kSegment, ebml(kTracks, encrypted_track)), "mkv"),
                 ErrorKind::UnsupportedInput, kEncryptedMediaText);
  // Outside the five master elements a ContentEncryption id is never reached.
  EXPECT_TRUE(walk(ebml_head() + ebml(kSegment, ebml("\x15\x49\xA9\x66",
                                                     ebml("\x50\x35", "x"))), "mkv")
                  .has_value());
}

TEST_F(Walk, EbmlIntegers) {
  struct Case {
    std::string bytes;
    bool is_id;
    std::uint64_t value;
    std::uint64_t length;
    bool unknown;
  };
  // Identifiers keep the marker bit in their value (0xAE stays 0xAE), sizes lose it (0x81 gives 1,
  // 0x40 0x02 gives 2). A size with all value bits set is flagged unknown and still returns those
  // bits, as 0xFF gives 127. The last row differs from unknown by one bit and must be an ordinary
  // size.
  const Case cases[] = {
      {"\x1A\x45\xDF\xA3", true, 0x1A45DFA3, 4, false},
      {"\xAE", true, 0xAE, 1, false},
      {"\x81", false, 1, 1, false},
      {"\xFF", false, 127, 1, true},
      {"\x40\x02", false, 2, 2, false},
      {kUnknown, false, 0x00FFFFFFFFFFFFFF, 8, true},
      {"\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFE", false, 0x00FFFFFFFFFFFFFE, 8, false},
  };
  for (const Case& c : cases) {
    const auto path = dir_.write("int.bin", c.bytes);
    const ContainerWalkContext context = walk_context(path);
    auto fd = open_container_reader(context);
    ASSERT_TRUE(fd.has_value());
    // The size of the file and an offset of 0 are passed in, so every integer here ends exactly at
    // the end of the file and a read of one byte too many would fail.
    auto integer = read_ebml_integer(context, fd->get(), c.bytes.size(), 0, c.is_id);
    ASSERT_TRUE(integer.has_value()) << core::error_text(integer.error());
    EXPECT_EQ(integer->value, c.value);
    EXPECT_EQ(integer->length, c.length);
    EXPECT_EQ(integer->unknown_size, c.unknown);
  }
}

TEST_F(Walk, ChecksCancellationDeadlineAndClosesDescriptors) {
  const auto path = dir_.write("in.mp4", ordinary_mp4());
  // Taken before the first walk, so the later comparison shows a descriptor left open by either
  // early stop.
  const std::size_t before = testing::open_descriptor_count();
  ContainerWalkContext cancelled = walk_context(path);
  core::request_cancel(cancelled.cancel);
  auto stopped = inspect_media_container(cancelled, "mp4");
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(stopped.error().detail, "cancellation requested");
  EXPECT_EQ(stopped.error().operation, "inspect media container");

  ContainerWalkContext late = walk_context(path);
  // The deadline is set to the present, so it has been reached by the time the walker compares it
  // with the clock.
  late.deadline = std::chrono::steady_clock::now();
  auto expired = inspect_media_container(late, "mp4");
  ASSERT_FALSE(expired.has_value());
  EXPECT_EQ(expired.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(expired.error().detail, "media job deadline exceeded");
  EXPECT_EQ(testing::open_descriptor_count(), before);

  // Through a pinned descriptor: its own duplicate, closed afterwards; the
  // pinned one stays open.
  ContainerWalkContext pinned = walk_context(path);
  // The offset is then moved to 5. Duplicated descriptors share one file offset, so a walker that
  // read from the current position would start in the middle of ftyp. The second walk shows that
  // the first left the descriptor usable.
  pinned.descriptor.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ::lseek(pinned.descriptor.get(), 5, SEEK_SET);
  EXPECT_TRUE(inspect_media_container(pinned, "mp4").has_value());
  EXPECT_TRUE(inspect_media_container(pinned, "mp4").has_value());
  // The one extra descriptor is the pinned one, still owned by the context.
  EXPECT_EQ(testing::open_descriptor_count(), before + 1);

  // A link is not followed when the walker opens the path itself.
  std::filesystem::create_symlink(path, dir_ / "link.mp4");
  EXPECT_FALSE(inspect_media_container(walk_context(dir_ / "link.mp4"), "mp4").has_value());
}

// Builds the payload for mdhd as well as mvhd, since both start with the same fields. Version 1
// has 16 bytes of times and a 64-bit duration; any other version gets 8 bytes and a duration cut
// to 32 bits, so version 2 is an unknown version on the short layout.
std::string mvhd(std::uint8_t version, std::uint32_t timescale, std::uint64_t duration) {
  std::string payload = std::string(1, static_cast<char>(version)) + std::string(3, '\0');
  if (version == 1) {
    payload += std::string(16, '\0') + be32(timescale) + be64(duration);
  } else {
    payload += std::string(8, '\0') + be32(timescale) + be32(static_cast<std::uint32_t>(duration));
  }
  return payload + std::string(20, '\0');
}

TEST_F(Walk, M4aDeclaredDuration) {
  const auto track = [](const std::string& mdhd) {
    return box("trak", box("tkhd", std::string(84, '\0')) + box("mdia", box("mdhd", mdhd)));
  };
  struct Case {
    std::string file;
    DeclaredDuration expected;
  };
  // Expected values are microseconds: 2500 / 1000 gives 2500000, taken from mvhd although the
  // track says one second. In the second row all-ones durations mean unknown, so 441000 / 44100
  // from a track gives 10000000. A zero duration or a file without moov gives nullopt. The last
  // row uses a 64-bit moov size, and 1 / 3 of a second is cut to 333333.
  const Case cases[] = {
      {box("moov", box("mvhd", mvhd(0, 1000, 2500)) + track(mvhd(0, 44100, 44100))), 2500000},
      {box("moov", box("mvhd", mvhd(0, 1000, 0xFFFFFFFF)) + track(mvhd(0, 48000, 0xFFFFFFFF)) +
                       track(mvhd(1, 44100, 441000)) + track(mvhd(0, 1, 7))),
       10000000},
      {box("moov", box("mvhd", mvhd(1, 600, 900))), 1500000},
      {box("moov", box("mvhd", mvhd(0, 1000, 0))), std::nullopt},
      {box("ftyp", "M4A ") + box("free"), std::nullopt},
      {be32(1) + "moov" + be64(16 + box("mvhd", mvhd(0, 3, 1)).size()) + box("mvhd", mvhd(0, 3, 1)),
       333333},
  };
  for (const Case& c : cases) {
    auto declared = duration(c.file, false);
    ASSERT_TRUE(declared.has_value()) << core::error_text(declared.error());
    EXPECT_EQ(*declared, c.expected);
  }
  // Covers unknown versions, a zero timescale, a duration that overflows when scaled to
  // microseconds, a payload that is too short and bad box sizes. UINT64_MAX - 1 is used because
  // all ones would mean unknown. The row ending in "abc" has a valid duration and still fails, so
  // the boxes after moov are checked too. All share one text, unlike the container walk with its
  // separate details.
  for (const std::string& damaged :
       {box("moov", box("mvhd", mvhd(2, 1000, 5))), box("moov", box("mvhd", mvhd(0, 0, 5))),
        box("moov", track(mvhd(2, 1000, 5))),
        box("moov", box("mvhd", mvhd(1, 1, UINT64_MAX - 1))), box("moov", box("mvhd", "\0")),
        box("moov", box("mvhd", mvhd(0, 1, 1))) + "abc", be32(0) + "moo",
        box("moov", be32(4) + "mvhd"), box("moov") + be32(1) + "free" + be64(8)}) {
    auto declared = duration(damaged, false);
    ASSERT_FALSE(declared.has_value());
    EXPECT_EQ(declared.error().detail, kDamagedAudioText);
    EXPECT_EQ(declared.error().operation, "check audio integrity");
    EXPECT_EQ(declared.error().kind, ErrorKind::DecodeFailed);
  }
  const std::string nested = box("moov", track(mvhd(0, 1, 1)));
  // The five boxes are moov, trak, tkhd, mdia and mdhd. Running out of entries is reported as such
  // and not as damage.
  EXPECT_TRUE(duration(nested, false, 5).has_value());
  auto too_many = duration(nested, false, 4);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().detail, "MP4 header entry count exceeded");
}

std::string chunk(const std::string& id, const std::string& data, bool pad = true) {
  // The size field leaves out the pad byte. With `pad` false an odd chunk ends without it, which
  // is how a test makes a damaged file.
  std::string out = id + le_bytes(data.size(), 4) + data;
  if (pad && data.size() % 2 == 1) out += '\0';
  return out;
}

// The RIFF size covers the four bytes of "WAVE" and the chunks, but not the first 8 bytes.
std::string wav(const std::string& chunks) { return "RIFF" + le_bytes(4 + chunks.size(), 4) + "WAVE" + chunks; }

// Just the byte rate varies, as the expected durations are data bytes divided by it. The other
// fields stay fixed even when they do not agree with it.
std::string fmt_chunk(std::uint32_t byte_rate) {
  return chunk("fmt ", le_bytes(1, 2) + le_bytes(2, 2) + le_bytes(44100, 4) +
                           le_bytes(byte_rate, 4) + le_bytes(4, 2) + le_bytes(16, 2));
}

TEST_F(Walk, WavDeclaredDuration) {
  struct Case {
    std::string file;
    std::uint64_t entries;
    DeclaredDuration expected;
  };
  // 17640 bytes at 176400 per second give 100000 microseconds. In the second row the odd LIST
  // chunk must be skipped with its pad byte to find data, whose 3 bytes at 1000 per second give
  // 3000. Absent or empty data gives nullopt. The entry limits equal the chunk counts, so a file
  // without chunks passes with a limit of 0.
  const Case cases[] = {
      {wav(fmt_chunk(176400) + chunk("data", std::string(17640, '\0'))), 2, 100000},
      {wav(fmt_chunk(1000) + chunk("LIST", "odd") + chunk("data", "abc")), 3, 3000},
      {wav(fmt_chunk(1000)), 1, std::nullopt},
      {wav(fmt_chunk(1000) + chunk("data", "")), 2, std::nullopt},
      {wav(""), 0, std::nullopt},
      {wav(""), 5, std::nullopt},
  };
  for (const Case& c : cases) {
    auto declared = duration(c.file, true, c.entries);
    ASSERT_TRUE(declared.has_value()) << core::error_text(declared.error());
    EXPECT_EQ(*declared, c.expected);
  }
  // In order: a missing pad byte, data without a format, a byte rate of zero, a tail too short for
  // a chunk head, a short format chunk, a wrong signature, a file one byte short of the 12-byte
  // head, and a data chunk claiming 9 bytes with 3 present.
  for (const std::string& damaged :
       {wav(fmt_chunk(1000) + chunk("data", "abc", false)), wav(chunk("data", "abcd")),
        wav(fmt_chunk(0) + chunk("data", "ab")), wav(fmt_chunk(1000) + "junk"),
        wav(chunk("fmt ", "short") + chunk("data", "ab")), std::string("RIFX0000WAVE"),
        std::string("RIFF0000WAV"), wav(fmt_chunk(1000) + "data" + le_bytes(9, 4) + "abc")}) {
    auto declared = duration(damaged, true);
    ASSERT_FALSE(declared.has_value());
    EXPECT_EQ(declared.error().detail, kDamagedAudioText);
  }
  // The lone "x" is too short for a chunk head, yet the error is about the limit: the entry count
  // is checked before the head is read.
  for (const auto& [file, entries] : {std::pair{wav("x"), std::uint64_t{0}},
                                      std::pair{wav(fmt_chunk(1) + chunk("data", "ab")), std::uint64_t{1}}}) {
    auto declared = duration(file, true, entries);
    ASSERT_FALSE(declared.has_value());
    EXPECT_EQ(declared.error().detail, "WAV header entry count exceeded");
    EXPECT_EQ(declared.error().kind, ErrorKind::LimitsExceeded);
  }
}

TEST(WalkHelpers, DurationsFromCounts) {
  // The path is there for error reports, so no such file is needed. The count comes before the
  // rate: 1 sample at 3 per second gives 333333, rounded down.
  EXPECT_EQ(*duration_from_samples("/a", 44100, 44100), 1000000u);
  EXPECT_EQ(*duration_from_samples("/a", 1, 3), 333333u);
  // No samples means no duration, while samples with a rate of zero mean damage.
  EXPECT_EQ(*duration_from_samples("/a", 0, 3), std::nullopt);
  EXPECT_EQ(duration_from_samples("/a", 5, 0).error().detail, kDamagedAudioText);
  // Without a data chunk the zero rate does not matter and the answer is nullopt; with 5 bytes of
  // data the same rate is an error.
  EXPECT_EQ(*wav_duration_from_data(false, 5, 0, "/a"), std::nullopt);
  EXPECT_EQ(*wav_duration_from_data(true, 0, 4, "/a"), std::nullopt);
  EXPECT_EQ(wav_duration_from_data(true, 5, 0, "/a").error().detail, kDamagedAudioText);
  // The largest 32-bit data size at one byte per second: the product needs 64 bits, and 32-bit
  // arithmetic would wrap.
  EXPECT_EQ(*wav_duration_from_data(true, 0xFFFFFFFF, 1, "/a"), 0xFFFFFFFFull * 1000000u);
}

}  // namespace
}  // namespace quorvanta::engines::media
