// The checksum file format: the line written, the two forms read, whole-text
// parsing with its line numbers and limits, and the helpers around it. Files
// written by sha256sum are read back.
#include "engines/actions/checksums/checksum_format.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quorvanta::engines::actions {
namespace {

namespace fs = std::filesystem;

// Byte i holds start + 7i, wrapped to eight bits by the cast: digest_of(0) runs 0x00, 0x07, 0x0e
// up to 0xd9 (31 × 7 = 217). Bytes that all differ show up a digest read in the wrong order, which
// a constant fill would hide.
ChecksumDigest digest_of(std::uint8_t start) {
  ChecksumDigest d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(start + i * 7);
  return d;
}

// digest_of(0) spelled out by hand, so the expected text does not come from the formatter under
// test. A change to the step of 7 above must be made here too.
const std::string kHex = "00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9";

// The second byte, 0x07, must come out as "07" and not "70", and the third, 0x0e, shows the
// lowercase letters.
TEST(ChecksumFormat, HexDigestIsLowercaseHighNibbleFirst) { EXPECT_EQ(checksums_hex_digest(digest_of(0)), kHex); }

TEST(ChecksumFormat, LinesWrittenAndReadBack) {
  // A backslash, line feed or carriage return in the path is escaped, and the line then begins
  // with a backslash to say so. The three characters a\b become a\\b behind that mark, while
  // spaces and non-ASCII letters are written as they are, with no mark.
  const struct {
    std::string path;
    std::string line;
  } cases[] = {
      {"a.txt", kHex + "  a.txt\n"},
      {"dir/with space.jpg", kHex + "  dir/with space.jpg\n"},
      {"a\\b", "\\" + kHex + "  a\\\\b\n"},
      {"new\nline", "\\" + kHex + "  new\\nline\n"},
      {"cr\rx", "\\" + kHex + "  cr\\rx\n"},
      {"été/ü.txt", kHex + "  été/ü.txt\n"},
  };
  for (const auto& c : cases) {
    const ChecksumEntry entry{c.path, digest_of(0)};
    const auto line = checksums_format_line(entry);
    ASSERT_TRUE(line) << c.path;
    EXPECT_EQ(*line, c.line);
    // The parser takes one line without its line feed, so the last character is cut off before
    // reading back.
    EXPECT_EQ(parse_checksum_line(std::string_view(*line).substr(0, line->size() - 1)), entry) << c.path;
  }
}

TEST(ChecksumFormat, UnsafeOrUndecodablePathsAreRefusedOnWriting) {
  // A backslash counts as a separator here, so a\..\b is refused although a\b was written above.
  // The NUL case gives its length of 3 because the literal would otherwise end at the NUL. The
  // byte 0xff occurs in no UTF-8 text, and that path has its own detail.
  const struct {
    std::string path;
    std::string detail;
  } cases[] = {
      {"../up", std::string(kUnsafeRelativePath)},     {"/abs", std::string(kUnsafeRelativePath)},
      {"a/../b", std::string(kUnsafeRelativePath)},    {"a\\..\\b", std::string(kUnsafeRelativePath)},
      {"c:x", std::string(kUnsafeRelativePath)},       {"\\x", std::string(kUnsafeRelativePath)},
      {std::string("a\0b", 3), std::string(kUnsafeRelativePath)},
      {"", std::string(kUnsafeRelativePath)},          {"ok/..", std::string(kUnsafeRelativePath)},
      {"bad\xff", "filename is not UTF-8"},
  };
  for (const auto& c : cases) {
    const auto line = checksums_format_line({c.path, digest_of(1)});
    ASSERT_FALSE(line) << c.path;
    EXPECT_EQ(line.error().detail, c.detail);
    EXPECT_EQ(line.error().kind, core::ErrorKind::UnsupportedInput);
    EXPECT_EQ(line.error().operation, "checksums");
  }
  // The check returns something only when it refuses a path, so false means accepted. A component
  // must be exactly ".." to be refused: "." and empty components pass, and so do names that merely
  // begin or end with two dots.
  for (const char* safe : {"./a", "a//b", "..a", "a..", "x.."}) EXPECT_FALSE(checksums_check_relative_path(safe)) << safe;
}

TEST(ChecksumFormat, LineFormsRead) {
  // Ten replacement digits in front of kHex from its eleventh on keep the length at 64, with upper
  // and lower case mixed in one digest. Its value is no longer digest_of(0), and the loop below
  // compares paths alone.
  const std::string upper = "0007ABCDEF" + kHex.substr(10);
  // In the tagged form the last ") = " ends the name, so "x) = (y" is read whole, and nothing may
  // follow the digest. In the plain form the digest is followed by a space and then a space or a
  // star; a third space already belongs to the name. Backslashes are literal unless the line
  // starts with one, and then an unknown or cut-off escape makes the line invalid.
  const struct {
    std::string line;
    std::optional<std::string> path;  // nothing: invalid
  } cases[] = {
      {"SHA256 (a.txt) = " + kHex, "a.txt"},
      {"SHA256 (x) = (y) = " + kHex, "x) = (y"},
      {"SHA256 (a.txt) = " + kHex.substr(1), std::nullopt},
      {"SHA256 (a.txt) = " + kHex + " ", std::nullopt},
      {"SHA256 (../a) = " + kHex, std::nullopt},
      {kHex + " *bin.dat", "bin.dat"},
      {kHex + " a.txt", std::nullopt},
      {kHex + "   spaced", " spaced"},
      {upper + "  up.txt", "up.txt"},
      {kHex + "  back\\slash", "back\\slash"},
      {"\\" + kHex + "  bad\\x", std::nullopt},
      {"\\" + kHex + "  end\\", std::nullopt},
      {kHex.substr(2) + "  short", std::nullopt},
      {"sha256 (a) = " + kHex, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto entry = parse_checksum_line(c.line);
    if (c.path) {
      ASSERT_TRUE(entry) << c.line;
      EXPECT_EQ(entry->path, *c.path);
    } else {
      EXPECT_FALSE(entry) << c.line;
    }
  }
}

TEST(ChecksumFormat, TextParsingCountsEveryLine) {
  const std::string good = kHex + "  a\n";
  // Two byte order marks in a row are dropped and CRLF ends a line as LF does, so both texts must
  // give equal entries.
  EXPECT_EQ(parse_checksum_text("\xEF\xBB\xBF\xEF\xBB\xBF" + kHex + "  a\r\n" + kHex + "  b\r\n", "/s").value(),
            parse_checksum_text(kHex + "  a\n" + kHex + "  b\n", "/s").value());
  const struct {
    std::string text;
    core::ErrorKind kind;
    std::string detail;
  } failures[] = {
      {good + "\n   \nnot a line\n", core::ErrorKind::DecodeFailed,
       "line 4: invalid SHA-256 entry or unsafe relative path"},
      {good + "\n\xff\n", core::ErrorKind::DecodeFailed, "line 3: checksum file is not UTF-8"},
      {good + "\xe2\x82", core::ErrorKind::DecodeFailed, "line 2: checksum file is not UTF-8"},
  };
  for (const auto& f : failures) {
    const auto parsed = parse_checksum_text(f.text, "/sums.sha256");
    ASSERT_FALSE(parsed) << f.text;
    EXPECT_EQ(parsed.error().kind, f.kind);
    EXPECT_EQ(parsed.error().detail, f.detail);
    EXPECT_EQ(parsed.error().path, "/sums.sha256");
  }
  // Text with no entries is a success with an empty list, not an error.
  EXPECT_TRUE(parse_checksum_text("", "/s").value().empty());
  EXPECT_TRUE(parse_checksum_text(kHex + "  last-without-feed", "/s").has_value());
}

TEST(ChecksumFormat, EntryAndSizeLimits) {
  std::string many;
  // The same path is repeated throughout: duplicates are neither merged nor refused, and each
  // counts towards the limit.
  for (std::size_t i = 0; i < kChecksumEntryLimit; ++i) many += kHex + "  f\n";
  EXPECT_EQ(parse_checksum_text(many, "/s").value().size(), kChecksumEntryLimit);
  const auto over = parse_checksum_text(many + "\n" + kHex + "  g\n", "/s");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(over.error().detail, "line 100002: more than 100,000 entries");

  quorvanta::testing::TempDir tmp;
  // The file is filled with spaces, then its first 68 characters (64 digits, two spaces, the name
  // and a line feed) are overwritten at equal length. The size stays exactly at the limit, and the
  // rest is one long blank line that yields no entry.
  std::string exact(kChecksumFileByteLimit, ' ');
  exact.replace(0, kHex.size() + 4, kHex + "  a\n");
  tmp.write("exact.sha256", exact);
  EXPECT_EQ(read_checksum_file(tmp / "exact.sha256").value().size(), 1U);
  tmp.write("over.sha256", exact + " ");
  const auto big = read_checksum_file(tmp / "over.sha256");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().detail, "checksum file exceeds 16 MiB");
  // The link points at the file that was just read without error, so the refusal can come from the
  // link alone.
  fs::create_symlink(tmp / "exact.sha256", tmp / "link.sha256");
  EXPECT_FALSE(read_checksum_file(tmp / "link.sha256"));
}

TEST(ChecksumFormat, FilesWrittenBySha256sumReadBack) {
  quorvanta::testing::TempDir tmp;
  tmp.write("a file.txt", "hello\n");
  tmp.write("b.bin", "");
  const std::string dir = tmp.path().string();
  // Without an option sha256sum writes the plain two-space form, and with --tag the "SHA256 (name)
  // = " form. The second pass overwrites the first one's file.
  for (const char* form : {"", "--tag"}) {
    const std::string command = "cd '" + dir + "' && sha256sum " + form + " 'a file.txt' b.bin > sums.sha256";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto entries = read_checksum_file(tmp / "sums.sha256");
    ASSERT_TRUE(entries) << entries.error().detail;
    ASSERT_EQ(entries->size(), 2U);
    EXPECT_EQ((*entries)[0].path, "a file.txt");
    // The well-known SHA-256 values of "hello\n" and of empty input, so the digests are checked
    // against something other than the tool's own output.
    EXPECT_EQ(checksums_hex_digest((*entries)[0].digest),
              "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03");
    EXPECT_EQ(checksums_hex_digest((*entries)[1].digest),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  }
}

TEST(ChecksumFormat, PastedDigests) {
  // The count of hex digits decides: 64 is SHA-256, 32 MD5, 40 SHA-1 and 128 SHA-512. Surrounding
  // blanks and a "SHA256:" label are dropped first. The algorithm is compared for OtherAlgorithm
  // alone, so its default in the remaining rows means nothing.
  const struct {
    std::string text;
    ParsedDigest::Kind kind;
    DigestAlgorithm algorithm = DigestAlgorithm::Md5;
  } cases[] = {
      {"  SHA256:  " + kHex + "\n", ParsedDigest::Kind::Sha256},
      {kHex, ParsedDigest::Kind::Sha256},
      {std::string(32, 'a'), ParsedDigest::Kind::OtherAlgorithm, DigestAlgorithm::Md5},
      {std::string(40, 'F'), ParsedDigest::Kind::OtherAlgorithm, DigestAlgorithm::Sha1},
      {std::string(128, '0'), ParsedDigest::Kind::OtherAlgorithm, DigestAlgorithm::Sha512},
      {kHex.substr(1), ParsedDigest::Kind::Invalid},
      {"", ParsedDigest::Kind::Invalid},
      {std::string(63, 'a') + "g", ParsedDigest::Kind::Invalid},
  };
  for (const auto& c : cases) {
    const ParsedDigest parsed = checksums_parse_digest(c.text);
    EXPECT_EQ(parsed.kind, c.kind) << c.text;
    if (c.kind == ParsedDigest::Kind::Sha256) {
      EXPECT_EQ(parsed.digest, digest_of(0));
    }
    if (c.kind == ParsedDigest::Kind::OtherAlgorithm) {
      EXPECT_EQ(parsed.algorithm, c.algorithm);
    }
  }
}

TEST(ChecksumFormat, FileNames) {
  // Letter case does not matter, and the folder part of a path is ignored.
  for (const char* yes : {"/x/a.sha256", "A.SHA256SUM", "SHA256SUMS", "/d/sha256sums.txt", "photo.jpg.Sha256"}) {
    EXPECT_TRUE(is_checksum_file_name(yes)) << yes;
  }
  // The ending has to be the very end of the name, and a name that is not UTF-8 is refused even
  // with the right ending.
  for (const char* no : {"/x/a.sha2560", "sha256sums.txt.bak", "/", "md5sums", "bad\xff.sha256"}) {
    EXPECT_FALSE(is_checksum_file_name(no)) << no;
  }
  // One input lends its whole name, extension included, and several share a fixed name. The root
  // folder has no last component to take a name from.
  EXPECT_EQ(checksums_default_file_name({"/p/photo.jpg"}).value(), "photo.jpg.sha256");
  EXPECT_EQ(checksums_default_file_name({"/p/album"}).value(), "album.sha256");
  EXPECT_EQ(checksums_default_file_name({"/p/a", "/p/b"}).value(), "checksums.sha256");
  EXPECT_EQ(checksums_default_file_name({}).error().detail, "empty selection");
  EXPECT_EQ(checksums_default_file_name({"/"}).error().detail, "input has no filename");
}

}  // namespace
}  // namespace quorvanta::engines::actions
