// Packages and property lists checked by independent programs: Info-ZIP's
// unzip, zipinfo and zip, and libplist's plistutil.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "pages-codec/package/package_io.h"
#include "pages-codec/package/property_list.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::pages_codec {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::read_file;
using quorvanta::testing::TempDir;

using quorvanta::testing::CommandRun;
using quorvanta::testing::run_command;

// Runs outside command-line tools against the codec, so that an error shared by its own reader and
// writer cannot hide. Packages written here go to unzip and zipinfo, and archives made by zip are
// opened by the codec. Property lists pass through plistutil in both directions. Paths are put in
// single quotes before they enter a shell command. The tools must be installed, since a command
// that cannot run gives a status other than 0 and fails the test.
std::string quoted(const fs::path& path) { return "'" + path.native() + "'"; }

TEST(PackageContainer, WrittenZipPassesUnzipAndShowsStoredMembers) {
  TempDir dir;
  const fs::path archive = dir / "doc.pages";
  // The entries include a folder with no bytes, which must be listed as a stored member like the
  // files.
  ASSERT_TRUE(iwork_write_package({{"Index/Document.iwa", std::string(5000, 'd')},
                                   {"Metadata/Properties.plist", "plist"},
                                   {"Data/", ""}},
                                  archive, false));
  const CommandRun test = run_command("unzip -t " + quoted(archive));
  EXPECT_EQ(test.status, 0) << test.output;
  EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;

  const CommandRun info = run_command("zipinfo -v " + quoted(archive));
  ASSERT_EQ(info.status, 0) << info.output;
  std::size_t members = 0;
  // The report names a compression method once for each member, so counting the matches counts the
  // members. Going on from at + 1 steps past the match just found.
  for (std::size_t at = info.output.find("compression method:"); at != std::string::npos;
       at = info.output.find("compression method:", at + 1)) {
    ++members;
    // The text is cut at the line end, so the method found belongs to this member. The comparison
    // with false means that "none (stored)" must be present.
    EXPECT_EQ(info.output.substr(at, info.output.find('\n', at) - at).find("none (stored)") ==
                  std::string::npos,
              false);
  }
  EXPECT_EQ(members, 3u);
  // This is the earliest date a ZIP time field can hold, so the output does not depend on when the
  // package was written.
  EXPECT_NE(info.output.find("1980 Jan 1 00:00:00"), std::string::npos) << info.output;
  // 100644 is a regular file that its owner may write and everyone may read.
  EXPECT_NE(info.output.find("Unix file attributes (100644 octal):"), std::string::npos)
      << info.output;
}

TEST(PackageContainer, ReadsZip64AndDeflatedArchivesMadeByZip) {
  TempDir dir;
  fs::create_directories(dir / "src/Index");
  std::FILE* file = std::fopen((dir / "src/Index/Document.iwa").c_str(), "wb");
  // One repeated letter makes zip choose DEFLATE. The check for "deflated" below confirms it,
  // since a stored member would leave inflating untested.
  const std::string text(200000, 'w');
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  // The option -fz forces ZIP64 records on a small archive, and -r adds an entry for the folder
  // itself, hence two entries.
  const CommandRun zipped =
      run_command(fmt::format("cd {} && zip -q -r -fz ../doc.pages Index", quoted(dir / "src")));
  ASSERT_EQ(zipped.status, 0) << zipped.output;
  ASSERT_NE(run_command("zipinfo -v " + quoted(dir / "doc.pages")).output.find("deflated"),
            std::string::npos);

  const auto package = iwork_open_package(dir / "doc.pages");
  ASSERT_TRUE(package) << iwork_error_message(package.error());
  ASSERT_EQ(package->entries.size(), 2u);
  EXPECT_EQ(package->entries[0].path, "Index/");
  EXPECT_EQ(package->entries[0].bytes, "");
  EXPECT_EQ(package->entries[1].path, "Index/Document.iwa");
  EXPECT_EQ(package->entries[1].bytes, text);
}

TEST(PackageContainer, RefusesEncryptedMembers) {
  TempDir dir;
  std::FILE* file = std::fopen((dir / "secret.iwa").c_str(), "wb");
  std::fputs("secret", file);
  std::fclose(file);
  // The option -P encrypts the member with the given password. The codec must refuse it by name
  // instead of returning encrypted bytes as content.
  const CommandRun zipped =
      run_command(fmt::format("cd {} && zip -q -P password doc.pages secret.iwa", quoted(dir.path())));
  ASSERT_EQ(zipped.status, 0) << zipped.output;
  const auto package = iwork_open_package(dir / "doc.pages");
  ASSERT_FALSE(package);
  EXPECT_TRUE(package.error().is<IworkError::Zip>());
  EXPECT_EQ(iwork_error_message(package.error()), "Encrypted ZIP archives aren't supported yet.");
}

TEST(PropertyListCodec, WrittenListsConvertBackAndForthWithPlistutil) {
  PlistValue::Array many;
  // The values run from -150000000 to 149000897, so both signs and several widths occur. With 300
  // elements the list has more than 256 objects and needs two-byte references.
  for (int i = 0; i < 300; ++i) many.push_back(PlistValue::integer(i * 1000003 - 150000000));
  // The string has characters that XML must escape and one outside the basic plane, and the data
  // begins with a NUL byte, so its length is given.
  const PlistValue value = PlistValue::dictionary({
      {"documentUUID", PlistValue::string("AFCD1D7B-39A8-40E2-B465-B9A16A9E786E")},
      {"isMultiPage", PlistValue::boolean(false)},
      {"real", PlistValue::real(0.5)},
      {"unicode", PlistValue::string("caf\xC3\xA9 \xF0\x9F\x98\x80 <&>")},
      {"data", PlistValue::data(std::string("\x00\x01\xFF", 3))},
      {"nested", PlistValue::array({PlistValue::dictionary(), PlistValue::array(std::move(many))})},
      {"big", PlistValue::integer(4294967296)},
      {"negative", PlistValue::integer(-42)},
  });
  TempDir dir;
  {
    // The file is closed at the end of this block, because buffered bytes must reach the disk
    // before plistutil reads it.
    std::FILE* file = std::fopen((dir / "ours.plist").c_str(), "wb");
    const std::string bytes = iwork_write_binary_plist(value);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  const CommandRun to_xml = run_command(fmt::format("plistutil -i {} -o {} -f xml", quoted(dir / "ours.plist"),
                                     quoted(dir / "theirs.xml")));
  ASSERT_EQ(to_xml.status, 0) << to_xml.output;
  const auto from_xml = iwork_parse_plist(read_file(dir / "theirs.xml"));
  ASSERT_TRUE(from_xml) << iwork_error_message(from_xml.error());
  EXPECT_EQ(*from_xml, value);

  // Starts from the XML that plistutil wrote, so the binary list parsed next comes from its writer
  // and not from the codec's.
  const CommandRun to_binary = run_command(fmt::format("plistutil -i {} -o {} -f bin", quoted(dir / "theirs.xml"),
                                        quoted(dir / "theirs.plist")));
  ASSERT_EQ(to_binary.status, 0) << to_binary.output;
  const auto from_binary = iwork_parse_plist(read_file(dir / "theirs.plist"));
  ASSERT_TRUE(from_binary) << iwork_error_message(from_binary.error());
  EXPECT_EQ(*from_binary, value);
}

}  // namespace
}  // namespace quorvanta::pages_codec
