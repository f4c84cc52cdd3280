/*
 * Checks how output names are built from a source path, a format, a suffix and a candidate number,
 * and how they are kept within 255 bytes. The source paths are plain strings, and the tests create
 * no files at them. Most cases sit in tables that a loop feeds to the function under test, and
 * refusals go through expect_error, which compares kind, operation and detail.
 */
#include "core/output/output_naming.h"

#include <gtest/gtest.h>

#include "tests/core/output/output_fixture.h"

namespace quorvanta::core {
namespace {

using testing::expect_error;

struct NameCase {
  std::string source;
  // Without a format the name gets no extension: "/p/backup.tar.gz" gives "backup".
  std::optional<std::string_view> format;
  // An absent suffix and an empty one both add nothing to the name.
  std::optional<std::string_view> suffix;
  std::uint32_t candidate;
  CollisionStyle style;
  std::string expected;
};

// The ".tar.gz" ending comes off whole and in either case, while "notes.tar.xz" loses just ".xz".
// The format "gz" is written as ".tar.gz", and an unknown format is used as it stands. Sources
// without a usable name, "/" and "/p/..", become "output", and the leading dot of ".bashrc" does
// not start an extension.
TEST(NameOutputTest, Layouts) {
  const auto space = CollisionStyle::SpaceNumber;
  const auto paren = CollisionStyle::ParenNumber;
  const std::vector<NameCase> cases{
      {"/p/photo.jpg", "jpg", "cropped", 1, space, "photo cropped.jpg"},
      {"/p/photo.jpg", "jpg", "cropped", 2, space, "photo cropped 2.jpg"},
      {"/p/photo.jpg", "jpg", "cropped", 2, paren, "photo cropped (2).jpg"},
      {"/p/photo.jpg", "png", std::nullopt, 1, space, "photo.png"},
      {"/p/photo.jpg", "png", "", 2, space, "photo 2.png"},
      {"/p/backup.tar.gz", std::nullopt, std::nullopt, 1, space, "backup"},
      {"/p/backup.tar.gz", std::nullopt, std::nullopt, 2, space, "backup 2"},
      {"/p/BACKUP.TAR.GZ", std::nullopt, std::nullopt, 1, space, "BACKUP"},
      {"/p/notes.tar.xz", std::nullopt, std::nullopt, 1, space, "notes.tar"},
      {"/p/x.jpg", "gz", std::nullopt, 1, space, "x.tar.gz"},
      {"/p/x.jpg", "weird", std::nullopt, 1, space, "x.weird"},
      {"/p/report.pdf.source", "zip", std::nullopt, 1, space, "report.pdf.zip"},
      {"Archive.source", "zip", std::nullopt, 1, space, "Archive.zip"},
      {"checksums.source", "sha256", std::nullopt, 1, space, "checksums.sha256"},
      {"/p/Photos", "zip", std::nullopt, 1, space, "Photos.zip"},
      {"/", "png", std::nullopt, 1, space, "output.png"},
      {"/p/..", "png", std::nullopt, 1, space, "output.png"},
      {"/p/.bashrc", "png", std::nullopt, 1, space, ".bashrc.png"},
  };
  for (const auto& c : cases) {
    auto name = name_output(c.style, c.source, c.format, c.suffix, c.candidate);
    ASSERT_TRUE(name) << c.source << ": " << error_text(name.error());
    EXPECT_EQ(*name, c.expected) << c.source;
  }
}

TEST(NameOutputTest, RefusedSuffixesAndCandidates) {
  expect_error(name_output(CollisionStyle::SpaceNumber, "/p/a.jpg", "jpg", "a/b", 1),
               ErrorKind::InvalidOptions, "name output", "suffix must be a filename component");
  // The explicit length 3 keeps the NUL byte and the "b" after it in the view.
  expect_error(
      name_output(CollisionStyle::SpaceNumber, "/p/a.jpg", "jpg", std::string_view("a\0b", 3), 1),
      ErrorKind::InvalidOptions, "name output", "suffix must be a filename component");
  // Candidates count from 1, so 0 is refused just as 10001 is.
  for (std::uint32_t candidate : {0U, 10001U}) {
    expect_error(
        name_output(CollisionStyle::SpaceNumber, "/p/a.jpg", "jpg", std::nullopt, candidate),
        ErrorKind::OutputNameExhausted, "name output", "candidate is outside the bounded search");
  }
  // " " + suffix + " 2" + ".jpg" = 255 bytes.
  const std::string suffix(255 - 1 - 2 - 4, 's');
  // The suffix has 248 bytes, which leaves no byte for the stem. One byte less leaves room for
  // "a", and the name is accepted.
  expect_error(name_output(CollisionStyle::SpaceNumber, "/p/a.jpg", "jpg", suffix, 2),
               ErrorKind::OutputNameExhausted, "name output", "suffix exceeds filename limit");
  EXPECT_TRUE(name_output(CollisionStyle::SpaceNumber, "/p/a.jpg", "jpg", suffix.substr(1), 2));
}

TEST(NameOutputTest, LongStemsAreCutWithoutSplittingACharacter) {
  std::string stem;
  while (stem.size() < 300) stem += "\xC3\xA9";  // é, two bytes
  // ".png" leaves 251 bytes for the stem. That is an odd number, so the cut falls back to 250
  // bytes, or 125 whole characters.
  auto name =
      name_output(CollisionStyle::SpaceNumber, "/p/" + stem + ".jpg", "png", std::nullopt, 1);
  ASSERT_TRUE(name);
  EXPECT_LE(name->size(), 255U);
  EXPECT_EQ(name->size(), 254U);  // 250 bytes of stem, ".png"
  EXPECT_TRUE(name->ends_with("\xC3\xA9.png"));
}

TEST(TruncateNameBytesTest, KeepsWholeCharactersAndCountsInvalidBytesOne) {
  EXPECT_EQ(truncate_name_bytes("abc", 5), "abc");
  EXPECT_EQ(truncate_name_bytes("a\xE2\x82\xAC", 3), "a");  // the euro sign does not fit
  // Each invalid byte counts as one, so two of the four bytes remain, too few for the three-byte
  // euro sign.
  EXPECT_EQ(truncate_name_bytes("\xFF\xFE\xE2\x82\xAC", 4), "\xFF\xFE");
  EXPECT_EQ(truncate_name_bytes("\xFF\xE2\x82\xAC", 4), "\xFF\xE2\x82\xAC");
}

// Only the compression ending is dropped. "photo.jpg.gz" becomes "photo.jpg", and the number goes
// between "photo" and ".jpg".
TEST(OutputNameFromSourceTest, CounterGoesBeforeTheInnerExtension) {
  const std::vector<std::tuple<std::string, std::uint32_t, CollisionStyle, std::string>> cases{
      {"/p/photo.jpg.gz", 1, CollisionStyle::SpaceNumber, "photo.jpg"},
      {"/p/photo.jpg.gz", 2, CollisionStyle::ParenNumber, "photo (2).jpg"},
      {"/p/photo.jpg.gz", 2, CollisionStyle::SpaceNumber, "photo 2.jpg"},
      {"/p/data.xz", 3, CollisionStyle::SpaceNumber, "data 3"},
  };
  for (const auto& [source, candidate, style, expected] : cases) {
    auto name = output_name_from_source(source, style, candidate);
    ASSERT_TRUE(name) << source;
    EXPECT_EQ(*name, expected);
  }
  // There is no "output" fallback here: a source without a filename is an error.
  expect_error(output_name_from_source("/", CollisionStyle::SpaceNumber, 1),
               ErrorKind::InvalidOptions, "name extracted file", "missing stream filename");
  // The inner extension is 261 bytes with its dot. It is refused, not shortened as a long stem
  // would be.
  expect_error(output_name_from_source("/p/a." + std::string(260, 'x') + ".gz",
                                       CollisionStyle::SpaceNumber, 1),
               ErrorKind::OutputNameExhausted, "name extracted file",
               "extension exceeds filename limit");
}

}  // namespace
}  // namespace quorvanta::core
