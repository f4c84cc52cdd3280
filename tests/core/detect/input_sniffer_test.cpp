/*
 * Writes real entries into a temporary directory and checks what sniff_input answers for each. A
 * document, a link to it and two package folders must give a format; other folders, a pipe and a
 * missing path must give an error. The entries have to exist before the checks, which look them up
 * by path.
 */
#include "core/detect/input_sniffer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/core/detect/fixture_builders.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;

TEST(SniffInput, FilesFoldersAndEverythingElse) {
  testing::TempDir dir;
  const fs::path docx = dir.write("a.docx", testing::build_zip(testing::office_members("word/document.xml")));
  fs::create_directories(dir / "Doc.pages" / "Index");
  dir.write("Doc.pages/Index/Document.iwa", "x");
  // The package folder of Pages 2013 to 2015 holds its streams in Index.zip.
  fs::create_directories(dir / "Older.pages" / "Metadata");
  dir.write("Older.pages/Index.zip", "x");
  // Shares the .pages ending but has neither Index.zip nor Index/Document.iwa, so the name alone
  // must not be enough.
  fs::create_directories(dir / "Other.pages" / "Index");
  fs::create_directories(dir / "folder");
  fs::create_symlink(docx, dir / "link.docx");
  // A named pipe stands for every other kind of entry (devices, sockets).
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  EXPECT_EQ(sniff_input(docx)->format.as_str(), "docx");
  // Links are followed here.
  EXPECT_EQ(sniff_input(dir / "link.docx")->format.as_str(), "docx");
  for (const char* folder : {"Doc.pages", "Older.pages"}) {
    const auto pages = sniff_input(dir / folder);
    ASSERT_TRUE(pages) << folder;
    EXPECT_EQ(pages->format.as_str(), "pages");
    EXPECT_EQ(pages->confidence, SniffClass::Container);
    EXPECT_FALSE(pages->extension_mismatch);
  }

  for (const fs::path& refused : {dir / "Other.pages", dir / "folder", dir / "pipe"}) {
    const auto found = sniff_input(refused);
    ASSERT_FALSE(found) << refused;
    EXPECT_EQ(found.error().detail, "unknown or ambiguous format");
    EXPECT_EQ(found.error().path, refused);
  }
  // A path that does not exist must be told apart from an unrecognised entry by its error kind.
  const auto missing = sniff_input(dir / "missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().operation, "inspect format");
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace quorvanta::core
