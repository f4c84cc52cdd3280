// tool.image.edit_metadata through the built quorvanta on files made by
// ImageMagick, cwebp and exiftool; exiftool, pngcheck, webpmux, dwebp and
// tiffinfo read the results. Refused edits leave the folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::read_file;
using testing::run_cli;
using testing::shell;
using testing::TempDir;

// Runs the built program on real pictures and judges it by exit code, by the files it leaves and
// by what outside tools read from them. Each test makes its fixtures in a temporary directory,
// runs the program there with relative names, and then looks at the edited copy, whose name is the
// source's with " edited" added. The two parameter strings here are shared by the JPEG test and
// the PNG, WebP and TIFF test, and one helper checks their expected outcome. The source files are
// compared too, since an edit must not touch them.
constexpr std::string_view kSet =
    R"(set={"title":"Harbour","artist":"Ann","date_taken":"2024-05-01 09:30+02:00","keywords":"sea, , boat "})";
constexpr std::string_view kRemove = R"(remove=["location","camera"])";

// Returns an empty string on success and an explanation with the whole text on failure. Compared
// with "" by EXPECT_EQ, a failing check therefore prints what the tool really said.
std::string contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos ? "" : "missing \"" + std::string(needle) + "\" in:\n" + haystack;
}

// The mirror of contains. It matches substrings, so "Make" also rules out longer tag names that
// include it.
std::string lacks(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) == std::string::npos ? "" : "unexpected \"" + std::string(needle) + "\" in:\n" + haystack;
}

// A failed exiftool run becomes plain text, which a later contains check then shows in its
// message.
std::string tags(const fs::path& file) {
  return shell("exiftool -G1 -s -XMP:all -EXIF:all -IPTC:all -PNG:all " + quoted(file)).value_or("exiftool failed");
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so two listings can only be compared once sorted.
  std::sort(out.begin(), out.end());
  return out;
}

// exiftool's view of the edited copy shows the new values and none of the removed ones.
void expect_edited_fields(const std::string& t, bool exif) {
  // The runs of spaces are exiftool's column padding with a single -s; the needles must match it
  // exactly.
  EXPECT_EQ(contains(t, "Title                           : Harbour"), "");
  EXPECT_EQ(contains(t, "Creator                         : Ann"), "");
  // The request held "sea, , boat ": the blank keyword is dropped and the spaces around the others
  // are trimmed.
  EXPECT_EQ(contains(t, "Subject                         : sea, boat"), "");
  if (exif) {
    EXPECT_EQ(contains(t, "Artist                          : Ann"), "");
    // The offset in date_taken does not shift the clock time; 09:30 stays 09:30 and +02:00 goes to
    // its own tag.
    EXPECT_EQ(contains(t, "DateTimeOriginal                : 2024:05:01 09:30:00"), "");
    EXPECT_EQ(contains(t, "OffsetTimeOriginal              : +02:00"), "");
  }
  for (std::string_view gone : {"GPS", "Make", "Model"}) EXPECT_EQ(lacks(t, gone), "");
}

TEST(ImageMetadataCli, JpegFromExiftoolGetsTheEditsAndKeepsItsScan) {
  const TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  ASSERT_TRUE(shell("convert -size 64x48 gradient:red-blue " + quoted(photo) +
                    " && exiftool -q -overwrite_original -GPSLatitude=59.9 -GPSLatitudeRef=N -Make=Nikon -Model=Z9 "
                    "-IPTC:ObjectName=OldTitle " +
                    quoted(photo)));
  const std::string before = read_file(photo);
  const auto run = run_cli({"run", "tool.image.edit_metadata", "--param", std::string(kSet), "--param",
                            std::string(kRemove), "photo.jpg"},
                           dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const fs::path edited = dir / "photo edited.jpg";
  const std::string t = tags(edited);
  expect_edited_fields(t, true);
  // ObjectName is the IPTC title. Setting a title must also clear this older copy, or readers
  // could still show "OldTitle".
  EXPECT_EQ(lacks(t, "ObjectName"), "");
  const std::string after = read_file(edited);
  // Compares everything from the first start-of-scan marker on, so the picture data must be
  // carried over byte for byte and not encoded again.
  EXPECT_EQ(after.substr(after.find("\xFF\xDA")), before.substr(before.find("\xFF\xDA")));
  EXPECT_EQ(read_file(photo), before);

  // Removing everything goes through metadata removal.
  const auto all = run_cli({"run", "tool.image.edit_metadata", "--param", "remove_all=true", "photo.jpg"}, dir.path());
  ASSERT_EQ(all.exit_code, 0) << all.err;
  // The first run already took "photo edited.jpg", so this result gets the number 2.
  const std::string left = tags(dir / "photo edited 2.jpg");
  for (std::string_view gone : {"GPS", "Make", "Model", "ObjectName", "XMP"}) EXPECT_EQ(lacks(left, gone), "");
}

TEST(ImageMetadataCli, PngWebpAndTiffReadBackInTheirTools) {
  const TempDir dir;
  // The TIFF and both WebP files are made before exiftool tags photo.png, so only the PNG brings
  // old metadata along.
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && convert -size 40x30 gradient:red-blue photo.png && convert photo.png -compress none photo.tif"
                    " && cwebp -quiet -lossless photo.png -o lossless.webp && cwebp -quiet photo.png -o lossy.webp"
                    " && exiftool -q -overwrite_original -XMP-dc:Title=Old -EXIF:GPSLatitude=1 -EXIF:GPSLatitudeRef=N -EXIF:Make=X photo.png 2>/dev/null"));
  // The edited name is spelled out per case because the extension can change: photo.tif comes back
  // as .tiff. The check commands use bare names and so must run inside the directory.
  const struct {
    std::string file;
    std::string edited;
    std::string check;
    bool exif;
  } cases[] = {
      {"photo.png", "photo edited.png", "pngcheck -q 'photo edited.png'", true},
      {"lossless.webp", "lossless edited.webp", "webpmux -info 'lossless edited.webp' && dwebp -quiet 'lossless edited.webp' -o d1.png", true},
      {"lossy.webp", "lossy edited.webp", "webpmux -info 'lossy edited.webp' && dwebp -quiet 'lossy edited.webp' -o d2.png", true},
      {"photo.tif", "photo edited.tiff", "tiffinfo 'photo edited.tiff' 2>&1", true},
  };
  for (const auto& c : cases) {
    const std::string before = read_file(dir / c.file);
    const auto run = run_cli({"run", "tool.image.edit_metadata", "--param", std::string(kSet), "--param",
                              std::string(kRemove), c.file},
                             dir.path());
    ASSERT_EQ(run.exit_code, 0) << c.file << ": " << run.err;
    expect_edited_fields(tags(dir / c.edited), c.exif);
    const auto checked = shell("cd " + quoted(dir.path()) + " && " + c.check);
    ASSERT_TRUE(checked) << c.file;
    if (c.file.ends_with(".webp")) {
      // Neither WebP fixture had metadata, so this line of webpmux shows that both kinds were
      // added.
      EXPECT_EQ(contains(*checked, "Features present: EXIF metadata XMP metadata"), "") << c.file;
    }
    EXPECT_EQ(read_file(dir / c.file), before) << c.file;
  }
}

TEST(ImageMetadataCli, AnimatedWebpGetsItsTitleAndKeepsEveryFrame) {
  const TempDir dir;
  // One frame is lossless and the other lossy, so both codings pass through the edit.
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && convert -size 64x48 plasma: -seed 2 a.png && convert a.png -flip b.png"
                    " && img2webp -lossless a.png -lossy b.png -o anim.webp >/dev/null 2>&1 && echo made"));
  const auto run = run_cli({"run", "tool.image.edit_metadata", "--param", R"(set={"title":"Harbour"})", "anim.webp"},
                           dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto title = shell("exiftool -s3 -XMP:Title " + quoted(dir / "anim edited.webp"));
  EXPECT_EQ(title.value_or(""), "Harbour\n");
  // webpmux counts frames from 1. Each frame is extracted from source and result with the same
  // command, and the two files must be identical.
  for (const char* frame : {"1", "2"}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && webpmux -get frame " + frame + " anim.webp -o before.webp" +
                      " && webpmux -get frame " + frame + " 'anim edited.webp' -o after.webp && echo made"));
    EXPECT_EQ(read_file(dir / "before.webp"), read_file(dir / "after.webp"));
  }
  const auto info = shell("webpmux -info " + quoted(dir / "anim edited.webp"));
  EXPECT_EQ(contains(info.value_or(""), "Number of frames: 2"), "");
}

TEST(ImageMetadataCli, RefusalsPublishNothing) {
  const TempDir dir;
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && convert -size 16x16 xc:red photo.jpg && convert -size 16x16 xc:red xc:blue pages.tif"
                    " && head -c 200 photo.jpg > cut.jpg"));
  // Exit code 2 stands for a request that is wrong in itself, such as setting the camera or a
  // month 13. Code 1 stands for a file that cannot be edited: a JPEG cut to 200 bytes or a TIFF
  // with two pages.
  const struct {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {"camera set", {"--param", R"(set={"camera":"x"})", "photo.jpg"}, 2},
      {"bad date", {"--param", R"(set={"date_taken":"2024-13-01"})", "photo.jpg"}, 2},
      {"truncated jpeg", {"--param", R"(set={"title":"T"})", "cut.jpg"}, 1},
      {"two-page tiff", {"--param", R"(set={"title":"T"})", "pages.tif"}, 1},
  };
  // Taken after the fixtures exist and before the first run, so any output or leftover temporary
  // file would show up as a difference.
  const auto listing = entries(dir.path());
  const std::string jpeg = read_file(dir / "photo.jpg");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", "tool.image.edit_metadata"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_cli(args, dir.path());
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << ": " << run.err;
    EXPECT_EQ(entries(dir.path()), listing) << c.name;
  }
  EXPECT_EQ(read_file(dir / "photo.jpg"), jpeg);
}

TEST(ImageMetadataCli, EngineAndOperationAreListed) {
  const TempDir dir;
  const auto engines = run_cli({"engines"}, dir.path());
  ASSERT_EQ(engines.exit_code, 0) << engines.err;
  // The columns are separated by tabs, and the whole row must match.
  EXPECT_EQ(contains(engines.out, "image-metadata\tmetadata\tnative EXIF/XMP image metadata"), "");
  const auto operations = run_cli({"operations", "--available"}, dir.path());
  ASSERT_EQ(operations.exit_code, 0) << operations.err;
  EXPECT_EQ(contains(operations.out, "tool.image.edit_metadata"), "");
}

}  // namespace
}  // namespace quorvanta
