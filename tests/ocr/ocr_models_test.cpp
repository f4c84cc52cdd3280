// Verified private copies of the language models, and the language table.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "ocr/ocr_languages.h"
#include "ocr/ocr_models.h"
#include "tests/ocr/ocr_fixture.h"

namespace quorvanta::ocr {
namespace {

using testing::ScopedTmpdir;
using testing::test_models;
using testing::write_models;

// Runs prepare_ocr_models over real folders and checks what it copies, what it leaves out and what
// it removes again. Tests fill a source folder through write_models, then pass the same table as
// the record of which files to expect; the private copies appear under the fixture's tmp folder.
// Prepared sets are held in an inner scope where their cleanup matters, so the folder can be
// looked for once the set is gone. Failures are matched on both path and exact text. The language
// table is checked apart from this, index by index against the built-in model table.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  // lstat reports on the entry itself, so a link standing where a copy should be would not borrow
  // the mode of its target.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  // The mask keeps the setuid, setgid and sticky bits beside the permissions, so comparing with
  // 0400 also proves those bits clear.
  return status.st_mode & 07777;
}

TEST(OcrLanguagesTest, NamesTagsAndCaseSensitiveCodes) {
  ASSERT_EQ(ocr_languages.size(), 14U);
  EXPECT_EQ(ocr_language_display_name("chi_tra"), "Traditional Chinese");
  EXPECT_EQ(ocr_language_display_name("tel"), "Telugu");
  // Lookup is case sensitive. An unknown code comes back unchanged as its own display name, while
  // the tag lookup below gives an empty result for it.
  EXPECT_EQ(ocr_language_display_name("ENG"), "ENG");
  EXPECT_EQ(ocr_language_display_name("xyz"), "xyz");
  EXPECT_EQ(ocr_language_tag("chi_sim"), "zh-Hans");
  EXPECT_EQ(ocr_language_tag("heb"), "he-IL");
  EXPECT_FALSE(ocr_language_tag("ENG"));
  for (std::size_t i = 0; i < ocr_languages.size(); ++i) {
    // The tables are paired by position, so an entry added to only one of them shifts every later
    // pair.
    EXPECT_EQ(ocr_model_table[i].code, ocr_languages[i].code) << "both tables share one order";
    // A SHA-256 digest is 32 bytes, hence 64 hex digits.
    EXPECT_EQ(ocr_model_table[i].sha256.size(), 64U);
  }
}

class OcrModelsTest : public ::testing::Test {
 protected:
  ScopedTmpdir tmp;
  quorvanta::testing::TempDir source;
  // 70000 is more than 65536, so a copy still has 4464 bytes to go when the hook in the last test
  // reports 65536.
  testing::TestModels models = test_models({"eng", "rus", "jpn"}, 70000);
};

TEST_F(OcrModelsTest, CopiesVerifiedModelsPrivately) {
  write_models(models, source.path());
  ::unlink((source / "rus.traineddata").c_str());
  {
  // The record for rus is still in the table although its file is gone: an absent model is skipped
  // and does not fail the set.
  auto prepared = prepare_ocr_models(source.path(), models.table);
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->languages, (std::set<std::string>{"eng", "jpn"}));
  const std::filesystem::path folder = prepared->directory.path();
  EXPECT_EQ(folder.parent_path(), tmp.path());
  EXPECT_TRUE(folder.filename().native().starts_with("quorvanta-ocr-models-"));
  EXPECT_EQ(folder.filename().native().size(), std::string_view("quorvanta-ocr-models-").size() + 6);
  EXPECT_EQ(mode_of(folder), 0700U);
  EXPECT_EQ(mode_of(folder / "eng.traineddata"), 0400U);
  // contents follows the order of the codes given to test_models, so index 2 is jpn.
  EXPECT_EQ(quorvanta::testing::read_file(folder / "jpn.traineddata"), models.contents[2]);
  }
  EXPECT_TRUE(tmp.entries("quorvanta-ocr-models-").empty()) << "dropping the set removes its folder";
}

// The orientation model is copied beside the languages without becoming
// one; one that fails its check is left out and the languages stay usable.
TEST_F(OcrModelsTest, TheOrientationModelIsCopiedWhenItPassesItsCheck) {
  // osd is built like a language, then its record is taken out of the table and passed separately.
  // contents still holds both, so contents[1] stays the orientation model's bytes.
  testing::TestModels with_osd = test_models({"eng", "osd"}, 70000);
  const OcrModelRecord orientation = with_osd.table[1];
  with_osd.table.pop_back();
  write_models(with_osd, source.path());
  {
    auto prepared = prepare_ocr_models(source.path(), with_osd.table, {}, orientation);
    ASSERT_TRUE(prepared) << prepared.error().text();
    EXPECT_TRUE(prepared->orientation);
    EXPECT_EQ(prepared->languages, std::set<std::string>{"eng"});
    EXPECT_EQ(quorvanta::testing::read_file(prepared->directory.path() / "osd.traineddata"), with_osd.contents[1]);
  }
  // One appended byte no longer matches the record. The same damage to a language model fails the
  // whole set, as the "appended byte" case below shows.
  std::ofstream(source / "osd.traineddata", std::ios::app) << 'x';
  auto damaged = prepare_ocr_models(source.path(), with_osd.table, {}, orientation);
  ASSERT_TRUE(damaged) << damaged.error().text();
  EXPECT_FALSE(damaged->orientation);
  EXPECT_EQ(damaged->languages, std::set<std::string>{"eng"});
  std::filesystem::remove(source / "osd.traineddata");
  auto absent = prepare_ocr_models(source.path(), with_osd.table, {}, orientation);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->orientation);
}

TEST_F(OcrModelsTest, EmptyFolderAndLinksFollowed) {
  // An existing folder without models is a success: the private folder is created and stays empty.
  auto none = prepare_ocr_models(source.path(), models.table);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->languages.empty());
  EXPECT_TRUE(std::filesystem::is_empty(none->directory.path()));

  quorvanta::testing::TempDir real;
  write_models(models, real.path());
  std::filesystem::create_symlink(real / "eng.traineddata", source / "eng.traineddata");
  auto linked = prepare_ocr_models(source.path(), models.table);
  ASSERT_TRUE(linked) << linked.error().text();
  EXPECT_EQ(linked->languages, std::set<std::string>{"eng"});

  // The model root may itself be a link; all three models behind it are found.
  std::filesystem::create_directory_symlink(real.path(), source / "folder");
  auto folder_link = prepare_ocr_models(source / "folder", models.table);
  ASSERT_TRUE(folder_link);
  EXPECT_EQ(folder_link->languages.size(), 3U);
}

TEST_F(OcrModelsTest, FailuresNameThePathAndLeaveNothing) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> damage;
    std::string path;  // relative to the model folder; "" for the folder itself
    std::string reason;
  };
  const Case cases[] = {
      {"dangling link",
       [](const auto& dir) {
         // A link without a target is not the same as an absent file: the entry exists, so the
         // model counts as present and the open error is reported instead of skipping it.
         std::filesystem::remove(dir / "rus.traineddata");
         std::filesystem::create_symlink(dir / "nowhere", dir / "rus.traineddata");
       },
       "rus.traineddata", "No such file or directory (os error 2)"},
      {"appended byte",
       [](const auto& dir) { std::ofstream(dir / "eng.traineddata", std::ios::app) << 'x'; },
       "eng.traineddata", "wrong size or not a regular file"},
      {"changed byte",
       [](const auto& dir) {
         std::fstream file(dir / "jpn.traineddata", std::ios::in | std::ios::out | std::ios::binary);
         // Offset 69999 is the last byte of 70000. The size stays right, so only the digest can
         // tell.
         file.seekp(69999);
         file.put('!');
       },
       "jpn.traineddata", "SHA-256 mismatch"},
      {"folder named like a model",
       [](const auto& dir) {
         std::filesystem::remove(dir / "rus.traineddata");
         std::filesystem::create_directory(dir / "rus.traineddata");
       },
       "rus.traineddata", "not a regular file"},
  };
  for (const Case& c : cases) {
    quorvanta::testing::TempDir dir;
    write_models(models, dir.path());
    c.damage(dir.path());
    auto prepared = prepare_ocr_models(dir.path(), models.table);
    ASSERT_FALSE(prepared) << c.name;
    EXPECT_EQ(prepared.error().path, dir / c.path) << c.name;
    EXPECT_EQ(prepared.error().text(), c.reason) << c.name;
    // One bad model fails the whole set even though the other two are intact, and no private
    // folder may remain.
    EXPECT_TRUE(tmp.entries("quorvanta-ocr-models-").empty()) << c.name;
  }

  const auto file = source.write("plain", "x");
  auto not_folder = prepare_ocr_models(file, models.table);
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().path, file);
  EXPECT_EQ(not_folder.error().text(), "model root is not a directory");
  // A root that does not exist is an error, unlike the empty root in the test above.
  auto missing = prepare_ocr_models(source / "absent", models.table);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  EXPECT_TRUE(tmp.entries("quorvanta-ocr-models-").empty());
}

TEST_F(OcrModelsTest, GrowingOrShrinkingWhileCopyingFails) {
  for (const bool grow : {true, false}) {
    quorvanta::testing::TempDir dir;
    write_models(models, dir.path());
    // The hook is told how many bytes have been copied so far. It acts only on eng at exactly
    // 65536, when the copy is under way: growing makes the file 70004 bytes long, shrinking cuts
    // it to the 65536 already read.
    const auto hook = [&](const std::filesystem::path& source_path, std::uint64_t copied) {
      if (source_path.filename() != "eng.traineddata" || copied != 65536) return;
      if (grow) {
        std::ofstream(source_path, std::ios::app) << "more";
      } else {
        std::filesystem::resize_file(source_path, 65536);
      }
    };
    auto prepared = prepare_ocr_models(dir.path(), models.table, hook);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().text(), "size changed while copying");
    EXPECT_EQ(prepared.error().path, dir / "eng.traineddata");
    EXPECT_TRUE(tmp.entries("quorvanta-ocr-models-").empty());
  }
}

}  // namespace
}  // namespace quorvanta::ocr
