/*
 * Builds 7z indexes, coder descriptions and start headers byte by byte and checks which ones the
 * bounded 7z checks accept, and with which exact error they refuse the rest. Three parameterised
 * suites feed decode_7z_index, check_7z_coder and check_7z_start_header from case tables, and
 * expect_outcome compares their results. Cases made with index_with start from the valid default
 * in IndexParts and replace one piece, so a refusal can be traced to that piece. Two plain tests
 * at the end cover the size bound derived from the budget and the byte ranges read from the file.
 */
#include "engines/archive/seven_zip_index.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engines/archive/archive_errors.h"
#include "engines/archive/archive_index.h"
#include "engines/archive/member_name.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/index_fixture.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

// Takes ints so that a case can write 0xFF or 0xA3 without the narrowing error that a list of
// signed chars would give. The cast keeps the low eight bits, so 0xA3 becomes the byte A3 whether
// or not char is signed.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// 7z numbers have variable length, so a piece may change size with its values. Cases therefore
// rebuild the piece around a new number instead of patching a byte in it.
std::string num(std::uint64_t v) { return seven_zip_number(v); }

// The first byte packs three settings as (pb * 5 + lp) * 9 + lc: 93 = (2 * 5 + 0) * 9 + 3 means lc
// 3, lp 0, pb 2. The largest settings, 4, 4 and 8, give 224, which is why the coder cases probe
// 224 and 225. With the dictionary size the result has five bytes, the length IndexParts announces
// with num(5).
std::string lzma_props(int d, std::uint32_t dictionary) {
  std::string out = bytes({d});
  put32(out, dictionary);
  return out;
}

// Any four bytes do: decode_7z_index is given the index alone, so it has no stream data to compare
// a checksum with. None of them may be zero, because a string built from a literal stops at the
// first NUL.
const std::string kCrc = "\x12\x34\x56\x78";

// An encoded index in pieces, each replaceable by a case. By default: one
// packed stream of 16 bytes at 0, one block of one LZMA coder (lc 3, 1 MiB
// dictionary) decoding to 100 bytes.
struct IndexParts {
  // The position counts from the end of the 32-byte signature header, so these 16 bytes lie at 32
  // to 47 of the file, inside the 1000 that the index test passes.
  std::string pack = bytes({0x06}) + num(0) + num(1) + bytes({0x09}) + num(16) + bytes({0x00});
  std::string block = bytes({0x07, 0x0B}) + num(1) + bytes({0x00}) + num(1);
  // The low four bits of the first byte count the method id bytes, here three, and 0x20 announces
  // properties. A case that changes the id or the properties must keep this byte and the length in
  // step with them.
  std::string coder = bytes({0x23, 0x03, 0x01, 0x01}) + num(5) + lzma_props(93, 1 << 20);
  // The last byte closes the block section, not the index. A case that replaces this piece must
  // bring its own closing byte, or the one in `end` is taken for it.
  std::string sizes = bytes({0x0C}) + num(100) + bytes({0x00});
  std::string substreams = "";
  std::string end = bytes({0x00});

  // Later pieces are appended even when a case cuts an earlier one short. TwoPackedStreams and
  // TwoBlocks stop after their count, so they must be refused at the count itself, before the
  // parser meets bytes that no longer fit.
  std::string build() const { return bytes({0x17}) + pack + block + coder + sizes + substreams + end; }
};

// Each call changes a fresh set of defaults, so cases share no state and can run in any order.
template <class Change>
std::string index_with(Change change) {
  IndexParts parts;
  change(parts);
  return parts.build();
}

// Both values are two lower-case hex digits without a prefix: a found byte 0x0D is written "0d".
std::string structure_text(const char* expected, const char* found) {
  return std::string("unsupported or malformed 7Z encoded index structure: expected ") + expected +
         ", found " + found;
}

// Without a kind the detail is ignored. With one, the complete text must match, so rewording a
// message in the engine breaks the cases that quote it.
struct Expect {
  std::optional<ErrorKind> kind;  // none: accepted
  std::string detail = "";
};

// The ASSERT guards the reads of error() below it, which need a failed result. It returns from
// this helper alone, so a calling test carries on after a mismatch.
void expect_outcome(const core::Result<void>& result, const Expect& expect, const char* name) {
  if (!expect.kind) {
    // The streamed operands are evaluated just when the expectation fails, so error() is not
    // touched on an accepted result.
    EXPECT_TRUE(result.has_value()) << name << ": " << core::error_text(result.error());
    return;
  }
  ASSERT_FALSE(result.has_value()) << name << " was accepted";
  EXPECT_EQ(result.error().kind, *expect.kind) << name;
  EXPECT_EQ(result.error().detail, expect.detail) << name;
  EXPECT_EQ(result.error().operation, kProcessArchive) << name;
  // Every caller has to pass this same path to the function under test.
  EXPECT_EQ(result.error().path, "in/a.7z") << name;
}

// The name becomes part of the test name, so it must be unique in its table and made of letters,
// digits or underscores.
struct IndexCase {
  const char* name;
  // A function, so the bytes are built when the test runs and not when the table is set up.
  std::function<std::string()> index;
  Expect expect;
  // The two limit cases in the table compute an eighth of 1 GiB and count on this default.
  std::uint64_t memory = 1ull << 30;
};

// GoogleTest finds this overload through the namespace of the type. Without it a failing case
// would be printed as raw bytes.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class SevenZipIndexLayout : public ::testing::TestWithParam<IndexCase> {};

// The 1000 is the end that the packed stream must not pass. The stream cases are worked out from
// it, so changing it means changing their positions and sizes too.
TEST_P(SevenZipIndexLayout, AcceptsOnlyTheSimplestShape) {
  const IndexCase& c = GetParam();
  ArchiveBudget budget = test_budget();
  budget.memory_budget_bytes = c.memory;
  expect_outcome(decode_7z_index(c.index(), 1000, "in/a.7z", budget), c.expect, c.name);
}

// The 01 says that all digests are defined, so the checksum follows directly. It must stay below
// kCrc, since objects at namespace scope in one file are initialised in the order they are
// written.
const std::string kDigest = bytes({0x0A, 0x01}) + kCrc;

// PlainIndexNotReadFurther has a byte after 01 that makes no sense, which shows that a plain index
// is accepted on its first byte. In CutInsideANumber the byte C0 promises two more bytes and one
// is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, SevenZipIndexLayout,
    ::testing::Values(
        IndexCase{"PlainIndexNotReadFurther", [] { return bytes({0x01, 0xFF, 0x17}); }, {}},
        IndexCase{"EncodedIndex", [] { return IndexParts().build(); }, {}},
        IndexCase{"PackInfoExpected", [] { return bytes({0x17, 0x01}); },
                  {ErrorKind::DecodeFailed, structure_text("06", "01")}},
        IndexCase{"NeitherPlainNorEncoded", [] { return bytes({0x02}); },
                  {ErrorKind::DecodeFailed, structure_text("17", "02")}},
        IndexCase{"CutAfterTheCoderCount",
                  [] {
                    IndexParts p;
                    // Everything up to the coder count is valid, so the input runs out exactly
                    // where the coder should begin.
                    return bytes({0x17}) + p.pack + p.block;
                  },
                  {ErrorKind::DecodeFailed, "truncated 7Z encoded index"}},
        IndexCase{"CutInsideANumber", [] { return bytes({0x17, 0x06, 0xC0, 0x01}); },
                  {ErrorKind::DecodeFailed, "truncated 7Z encoded index"}},
        IndexCase{"TwoPackedStreams",
                  [] { return index_with([](IndexParts& p) { p.pack = bytes({0x06}) + num(0) + num(2); }); },
                  {ErrorKind::DecodeFailed, "7Z encoded index must have one packed stream"}},
        IndexCase{"PackedStreamPastTheEnd",
                  [] {
                    return index_with([](IndexParts& p) {
                      // 32 + 900 + 69 = 1001, one byte past the 1000 given to decode_7z_index.
                      p.pack = bytes({0x06}) + num(900) + num(1) + bytes({0x09}) + num(69) + bytes({0x00});
                    });
                  },
                  {ErrorKind::DecodeFailed, "7Z encoded index stream out of bounds"}},
        IndexCase{"PackedStreamEndingAtTheEnd",
                  [] {
                    return index_with([](IndexParts& p) {
                      // 32 + 900 + 68 = 1000: a stream may end exactly at the end.
                      p.pack = bytes({0x06}) + num(900) + num(1) + bytes({0x09}) + num(68) + bytes({0x00});
                    });
                  },
                  {}},
        IndexCase{"PackPositionOverflows",
                  [] {
                    return index_with([](IndexParts& p) {
                      // The position is 2^64 - 32, so adding the 32-byte header wraps to 0. With
                      // size 0 the wrapped sum would look in bounds, and just a check of the
                      // addition itself can refuse it.
                      p.pack = bytes({0x06}) + num(~0ull - 31) + num(1) + bytes({0x09}) + num(0) +
                               bytes({0x00});
                    });
                  },
                  {ErrorKind::DecodeFailed, "7Z encoded index stream out of bounds"}},
        IndexCase{"PackedDigest",
                  [] {
                    return index_with([](IndexParts& p) {
                      p.pack = bytes({0x06}) + num(0) + num(1) + bytes({0x09}) + num(16) + kDigest +
                               bytes({0x00});
                    });
                  },
                  {}},
        IndexCase{"DigestMarkedUndefined",
                  [] {
                    return index_with([](IndexParts& p) {
                      // After 0A the first 00 says that not all digests are defined, the second is
                      // the bit field with none set, and the third closes the section. No checksum
                      // bytes may be expected here.
                      p.sizes = bytes({0x0C}) + num(100) + bytes({0x0A, 0x00, 0x00, 0x00});
                    });
                  },
                  {}},
        IndexCase{"TwoBlocks",
                  [] { return index_with([](IndexParts& p) { p.block = bytes({0x07, 0x0B}) + num(2); }); },
                  {ErrorKind::DecodeFailed, "7Z encoded index must have one block"}},
        IndexCase{"BlocksStoredElsewhere",
                  [] {
                    // The 01 stands where the default has 00 for data stored inline. It is
                    // reported as a structure error, not as a block error.
                    return index_with([](IndexParts& p) { p.block = bytes({0x07, 0x0B}) + num(1) + bytes({0x01}); });
                  },
                  {ErrorKind::DecodeFailed, structure_text("00", "01")}},
        IndexCase{"TwoCoders",
                  [] {
                    return index_with([](IndexParts& p) {
                      p.block = bytes({0x07, 0x0B}) + num(1) + bytes({0x00}) + num(2);
                    });
                  },
                  {ErrorKind::DecodeFailed, "7Z encoded index must have one coder"}},
        IndexCase{"ComplexCoder",
                  [] { return index_with([](IndexParts& p) { p.coder[0] = 0x33; }); },
                  {ErrorKind::DecodeFailed, "complex 7Z encoded index coder unsupported"}},
        IndexCase{"AlternativeMethods",
                  [] { return index_with([](IndexParts& p) { p.coder[0] = '\xA3'; }); },
                  {ErrorKind::DecodeFailed, "complex 7Z encoded index coder unsupported"}},
        IndexCase{"PropertiesOf17Bytes",
                  [] {
                    return index_with([](IndexParts& p) {
                      // A 17-byte property block would not suit LZMA2 (id 21) either, but the
                      // expected message is the one about size. The length must therefore be
                      // judged before the coder is.
                      p.coder = bytes({0x21, 0x21}) + num(17) + std::string(17, '\x10');
                    });
                  },
                  {ErrorKind::DecodeFailed, "7Z encoded index properties too large"}},
        IndexCase{"CoderRefused",
                  [] { return index_with([](IndexParts& p) { p.coder = bytes({0x21, 0x21, 0x01, 41}); }); },
                  {ErrorKind::UnsupportedInput, "7Z coder unsupported by the bounded decoder"}},
        IndexCase{"CopyCoderWithoutProperties",
                  [] { return index_with([](IndexParts& p) { p.coder = bytes({0x01, 0x00}); }); }, {}},
        // 13,000 files with names of 50 characters: 1.3 MiB of names alone.
        IndexCase{"DecodedIndexOfManyFiles",
                  [] {
                    return index_with([](IndexParts& p) {
                      // 3 MiB is far below an eighth of the default memory, so an index of this
                      // size must pass.
                      p.sizes = bytes({0x0C}) + num(3ull << 20) + bytes({0x00});
                    });
                  },
                  {}},
        IndexCase{"DecodedIndexOfTheLimit",
                  [] {
                    return index_with([](IndexParts& p) {
                      // (1 << 30) / 8 is 134,217,728 bytes, and the limit itself is still allowed.
                      // Nothing of that size is allocated here: the index merely declares it.
                      p.sizes = bytes({0x0C}) + num((1ull << 30) / 8) + bytes({0x00});
                    });
                  },
                  {}},
        IndexCase{"DecodedIndexOneAboveTheLimit",
                  [] {
                    return index_with([](IndexParts& p) {
                      p.sizes = bytes({0x0C}) + num((1ull << 30) / 8 + 1) + bytes({0x00});
                    });
                  },
                  {ErrorKind::LimitsExceeded, "7Z decoded index memory limit exceeded"}},
        IndexCase{"UnpackedDigest",
                  [] {
                    return index_with([](IndexParts& p) {
                      // The same digest form as in PackedDigest, now after the decoded size, so
                      // both places have to accept it.
                      p.sizes = bytes({0x0C}) + num(100) + kDigest + bytes({0x00});
                    });
                  },
                  {}},
        IndexCase{"SubStreamsWithADigest",
                  [] {
                    // The 00 here closes the substreams section. The one in `end` still follows
                    // and closes the index.
                    return index_with([](IndexParts& p) { p.substreams = bytes({0x08}) + kDigest + bytes({0x00}); });
                  },
                  {}},
        IndexCase{"SubStreamsWithSomethingElse",
                  [] {
                    return index_with([](IndexParts& p) {
                      // 0D takes the place where a digest or the closing 00 may stand, hence the
                      // expected "00" in the message.
                      p.substreams = bytes({0x08, 0x0D}) + num(1) + bytes({0x00});
                    });
                  },
                  {ErrorKind::DecodeFailed, structure_text("00", "0d")}},
        IndexCase{"OneByteAfterTheEnd",
                  [] { return index_with([](IndexParts& p) { p.end = bytes({0x00, 0x00}); }); },
                  {ErrorKind::DecodeFailed, "trailing 7Z encoded index metadata"}}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// Method and properties go straight to check_7z_coder, without the index around them. Methods can
// thus pass here although an index using them might be refused for its shape.
struct CoderCase {
  const char* name;
  std::string method;
  std::string properties;
  Expect expect;
  std::uint64_t memory = 1ull << 30;
};

void PrintTo(const CoderCase& c, std::ostream* os) { *os << c.name; }

class SevenZipIndexCoder : public ::testing::TestWithParam<CoderCase> {};

// The budget differs from the default in memory alone, so the cases that set it measure the
// decoder's need to the byte.
TEST_P(SevenZipIndexCoder, BoundsDictionaryAndDecoderMemory) {
  const CoderCase& c = GetParam();
  ArchiveBudget budget = test_budget();
  budget.memory_budget_bytes = c.memory;
  expect_outcome(check_7z_coder(c.method, c.properties, "in/a.7z", budget), c.expect, c.name);
}

const std::string kLzma = bytes({0x03, 0x01, 0x01});
const std::string kLzma2 = bytes({0x21});
// Separate from kDecoderMemory: this refusal is about the dictionary size, the other about the
// decoder's whole need against the budget.
const Expect kDictionary{ErrorKind::LimitsExceeded, "7Z dictionary memory limit exceeded"};
const Expect kUnsupported{ErrorKind::UnsupportedInput, "7Z coder unsupported by the bounded decoder"};
const Expect kDecoderMemory{ErrorKind::LimitsExceeded, "7Z decoder memory limit exceeded"};

// LZMA2 property p means (2 | (p & 1)) << (p / 2 + 11) bytes: 32 gives 2 << 27, exactly 256 MiB,
// and 33 gives 3 << 27, 384 MiB. LzmaSmallDictionaryCountsAs4KiB offers 15,359 bytes; if its
// dictionary counted as one byte, the need would be near 11 KiB and the case would pass. Copy is
// accepted with no memory and arbitrary properties. BCJ takes no properties or four bytes, and two
// are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SevenZipIndexCoder,
    ::testing::Values(
        CoderCase{"LzmaDictionaryOf256MiB", kLzma, lzma_props(93, 268435456), {}},
        CoderCase{"LzmaDictionaryOneAbove", kLzma, lzma_props(93, 268435457), kDictionary},
        CoderCase{"LzmaPropsByte224", kLzma, lzma_props(224, 1 << 20), {}},
        CoderCase{"LzmaPropsByte225", kLzma, lzma_props(225, 1 << 20),
                  {ErrorKind::DecodeFailed, "invalid props byte"}},
        CoderCase{"DictionaryRuleComesFirst", kLzma, lzma_props(225, 268435457), kDictionary},
        // lc 3, lp 0, 1 MiB: 1,024 + 12 + 10 = 1,046 KiB.
        CoderCase{"LzmaMemoryOneByteShort", kLzma, lzma_props(93, 1 << 20), kDecoderMemory, 1071103},
        CoderCase{"LzmaMemoryExactly", kLzma, lzma_props(93, 1 << 20), {}, 1071104},
        CoderCase{"LzmaSmallDictionaryCountsAs4KiB", kLzma, lzma_props(0, 1), kDecoderMemory,
                  (4 + 1 + 10) * 1024 - 1},
        CoderCase{"LzmaWithFourPropertyBytes", kLzma, bytes({93, 0, 0, 16}), kUnsupported},
        CoderCase{"Lzma2Property32", kLzma2, bytes({32}), {}},
        CoderCase{"Lzma2Property33", kLzma2, bytes({33}), kDictionary},
        CoderCase{"Lzma2Property40", kLzma2, bytes({40}), kDictionary},
        CoderCase{"Lzma2Property41", kLzma2, bytes({41}), kUnsupported},
        // Property 0: a 4 KiB dictionary, 4 + 104 KiB.
        CoderCase{"Lzma2MemoryOneByteShort", kLzma2, bytes({0}), kDecoderMemory, 108 * 1024 - 1},
        CoderCase{"Lzma2WithTwoPropertyBytes", kLzma2, bytes({16, 0}), kUnsupported},
        CoderCase{"Copy", bytes({0x00}), "anything", {}, 0},
        CoderCase{"Bcj", bytes({0x03, 0x03, 0x01, 0x03}), "", {}},
        CoderCase{"BcjWithStartOffset", bytes({0x03, 0x03, 0x01, 0x03}), bytes({0, 16, 0, 0}), {}},
        CoderCase{"BcjWithTwoPropertyBytes", bytes({0x03, 0x03, 0x01, 0x03}), bytes({0, 16}), kUnsupported},
        CoderCase{"Arm64", bytes({0x0A}), "", {}},
        CoderCase{"Delta", bytes({0x03}), bytes({3}), {}},
        CoderCase{"Bcj2", bytes({0x03, 0x03, 0x01, 0x1B}), "", {}},
        CoderCase{"PPMd", bytes({0x03, 0x04, 0x01}), bytes({6, 0, 0, 0, 1}), kUnsupported},
        CoderCase{"Aes", bytes({0x06, 0xF1, 0x07, 0x01}), "",
                  {ErrorKind::UnsupportedInput, "Encrypted 7Z archives aren't supported yet."}},
        CoderCase{"EmptyMethodId", "", "", kUnsupported}),
    [](const ::testing::TestParamInfo<CoderCase>& info) { return std::string(info.param.name); });

struct StartCase {
  const char* name;
  std::function<std::string()> file;
  Expect expect;
  std::uint64_t memory = 1ull << 30;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class SevenZipIndexStartHeader : public ::testing::TestWithParam<StartCase> {};

// The file length is passed along with the file, so offset and size from the header can be checked
// against it before the index is read.
TEST_P(SevenZipIndexStartHeader, BoundsTheIndexBeforeReadingIt) {
  const StartCase& c = GetParam();
  ArchiveBudget budget = test_budget();
  budget.memory_budget_bytes = c.memory;
  // This local hides the helper bytes() for the rest of the body.
  const std::string bytes = c.file();
  CountingFile file(bytes);
  expect_outcome(check_7z_start_header(file, bytes.size(), "in/a.7z", budget), c.expect, c.name);
  if (!c.expect.kind) {
    // An accepted file must be left at its start, so that whoever reads it next begins with the
    // signature header.
    EXPECT_EQ(file.position(), 0u);
  }
}

// The file has 32 + 16 + 2 = 50 bytes and its index starts at 48. Offset 12 holds the index
// position, counted from byte 32, and offset 20 holds the index size.
std::string with_header_field(std::size_t at, std::uint64_t value) {
  std::string file = seven_zip_file(std::string(16, 'd'), bytes({0x01, 0x00}));
  patch64(file, at, value);
  return file;
}

// Size 3 ends at 48 + 3 = 51, one past the file. Size ~0 would wrap to 47 and look valid, so the
// sum must not be trusted unchecked; likewise position ~0 - 31 plus 32 wraps to 0. With 1 MiB of
// memory an eighth is 131,072 bytes: 1 + 131,071 fits and 1 + 131,072 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SevenZipIndexStartHeader,
    ::testing::Values(
        StartCase{"PlainIndex", [] { return seven_zip_file("data", bytes({0x01, 0x00})); }, {}},
        StartCase{"EncodedIndex",
                  [] { return seven_zip_file(std::string(16, 'd'), IndexParts().build()); }, {}},
        StartCase{"EncodedIndexRefused",
                  [] { return seven_zip_file("", index_with([](IndexParts& p) { p.end += "x"; })); },
                  {ErrorKind::DecodeFailed, "trailing 7Z encoded index metadata"}},
        StartCase{"NextHeaderSizeZero", [] { return with_header_field(20, 0); },
                  {ErrorKind::LimitsExceeded, "7Z index size or bounds limit exceeded"}},
        StartCase{"IndexPastTheEnd", [] { return with_header_field(20, 3); },
                  {ErrorKind::LimitsExceeded, "7Z index size or bounds limit exceeded"}},
        StartCase{"IndexEndOverflows", [] { return with_header_field(20, ~0ull); },
                  {ErrorKind::LimitsExceeded, "7Z index size or bounds limit exceeded"}},
        StartCase{"IndexAboveAnEighthOfTheMemory",
                  [] { return seven_zip_file("", bytes({0x01}) + std::string(131072, '\0')); },
                  {ErrorKind::LimitsExceeded, "7Z index size or bounds limit exceeded"}, 1 << 20},
        StartCase{"IndexOfAnEighthOfTheMemory",
                  [] { return seven_zip_file("", bytes({0x01}) + std::string(131071, '\0')); }, {},
                  1 << 20},
        StartCase{"IndexOfManyFilesWithTheDefaultMemory",
                  [] { return seven_zip_file("", bytes({0x01}) + std::string(3 << 20, '\0')); }, {}},
        StartCase{"OffsetOverflows", [] { return with_header_field(12, ~0ull - 31); },
                  {ErrorKind::DecodeFailed, "7Z header position overflow"}},
        StartCase{"ShorterThanTheSignatureHeader", [] { return std::string("7z\xBC\xAF\x27\x1C", 6); },
                  {ErrorKind::DecodeFailed, "failed to fill whole buffer"}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The index may hold what the job may extract, each entry with its fields
// and a name of the longest kind, within an eighth of the working memory.
TEST(SevenZipIndexBound, FollowsTheEntriesAJobMayExtractWithinItsMemory) {
  struct Case {
    std::uint64_t memory;
    std::uint64_t entries;
    std::uint64_t bound;
  };
  // Names are stored as two-byte units with a terminator, hence the + 1 and the factor 2.
  constexpr std::uint64_t kPerEntry = k7zIndexBytesPerEntry + 2 * (kMaxMemberNameBytes + 1);
  // The bound is the smaller of memory / 8 and entries * kPerEntry + 4096. With no entries the
  // fixed 4096 remains, and in the last row the product would overflow 64 bits, so it has to give
  // way to the memory share instead of wrapping to a small number.
  const Case cases[] = {
      {1ull << 30, 1000000, (1ull << 30) / 8},  // the defaults
      {1ull << 30, 100, 100 * kPerEntry + 4096},
      {1ull << 30, 0, 4096},
      {1 << 20, 1000000, (1 << 20) / 8},
      {1ull << 40, ~0ull, (1ull << 40) / 8},
  };
  for (const Case& c : cases) {
    ArchiveBudget budget = test_budget();
    budget.memory_budget_bytes = c.memory;
    budget.max_output_entries = c.entries;
    EXPECT_EQ(seven_zip_index_bound(budget), c.bound) << c.memory << " " << c.entries;
  }
  // The index of 100,000 files with names of 100 characters fits the defaults.
  EXPECT_LT(seven_zip_index_estimate(100000, 100000 * 100), seven_zip_index_bound(test_budget()));
}

// A plain TEST beside the parameterised suite of the same name; it does not use that fixture class
// or its cases.
TEST(SevenZipIndexStartHeader, ReadsOnlyTheSignatureHeaderAndTheIndex) {
  const std::string body(4096, 'd');
  const std::string index = IndexParts().build();
  const std::string bytes = seven_zip_file(body, index);
  CountingFile file(bytes);
  ASSERT_TRUE(check_7z_start_header(file, bytes.size(), "in/a.7z", test_budget()).has_value());
  // The pairs are start and end positions. The index begins at 32 + 4096 = 4128, so a read that
  // touches the body between 32 and 4128 fails the test.
  EXPECT_TRUE(file.reads_within({{0, 32}, {32 + body.size(), bytes.size()}}));
}

}  // namespace
}  // namespace quorvanta::engines::archive
