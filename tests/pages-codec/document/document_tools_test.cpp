// Packages zipped by Python's zipfile (deflated) and by Info-ZIP's zip,
// opened as documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/pages-codec/document/document_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::pages_codec {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using quorvanta::testing::TempDir;

// Answers the status from std::system, 0 for success. The redirection is added at the end, so in a
// chain with && it silences the last command.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Folders are made first, since ofstream does not create them. The temporary stream closes at the
// end of its statement, so the file is complete before a zip program reads it.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps spaces in a path from splitting a shell argument; the path must not contain a single quote
// itself.
std::string quoted(const fs::path& path) { return "'" + path.native() + "'"; }

TEST(OpeningDocument, OpensPackagesZippedByOtherPrograms) {
  TempDir dir;
  const fs::path folder = dir / "content";
  // Object 1 refers to 3 and its list names 3, so saving has no list to correct and can return the
  // entries unchanged.
  const std::vector<IwaArchive> document = {object(1, 1, {reference(2, 3)}, {packed_ids(5, {3})}),
                                             object(3, 5, {})};
  put(folder / "Index/Document.iwa", stream_bytes(document));
  put(folder / "Index/Tables/Tile.iwa", stream_bytes({object(4, 6002, {})}));
  put(folder / "Metadata/DocumentIdentifier", "ID");

  const fs::path python_zip = dir / "python.numbers";
  // Both commands change into the folder first, so that the entry names start at Index/ and
  // Metadata/ rather than with the temporary path.
  ASSERT_EQ(run("cd " + quoted(folder) +
                " && python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w', "
                "zipfile.ZIP_DEFLATED); [z.write(p) for p in sys.argv[2:]]; z.close()\" " +
                quoted(python_zip) +
                " Index/Document.iwa Index/Tables/Tile.iwa Metadata/DocumentIdentifier"),
            0);
  const fs::path info_zip = dir / "info-zip.zip";
  // With -r, zip also stores entries for the folders, which the Python package does not have.
  ASSERT_EQ(run("cd " + quoted(folder) + " && zip -q -r " + quoted(info_zip) + " ."), 0);

  // The folder itself is opened as a third form of the same content.
  for (const fs::path& path : {python_zip, info_zip, folder}) {
    const auto opened = iwork_open_path(path);
    ASSERT_TRUE(opened) << path << ": " << error_text(opened.error());
    // Only one of the three paths ends in .numbers, so the answer cannot rest on the extension
    // alone.
    EXPECT_EQ(opened->kind, DocumentKind::Numbers) << path;
    EXPECT_EQ(opened->streams.at("Index/Document.iwa"), document) << path;
    EXPECT_EQ(opened->streams.count("Index/Tables/Tile.iwa"), 1u) << path;
    EXPECT_EQ(iwork_save_document(*opened).entries, opened->package.entries) << path;
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
