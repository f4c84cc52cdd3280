/*
 * Checks the text that tells a user where an edited copy will be saved, and the sentences shown
 * when a preview cannot be opened. For names, the folder is searched for taken candidates, the
 * format word is turned into an extension, and the recipe review brings both together for one
 * photo. For failures, a probe may add the picture's size and the side limit to a refused load,
 * and the text functions turn the result into a sentence. The tests use real files, links, a pipe
 * and a locked folder, because the results depend on what is on disk.
 */
#include "desktop/jobs/editor_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "core/catalog/operation_catalog.h"
#include "core/error/error.h"
#include "desktop/jobs/preview_failure.h"
#include "tests/desktop/jobs/png_header.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::jobs {
namespace {

namespace fs = std::filesystem;
using core::CollisionStyle;

// The plain name is taken, so numbering starts at 2. The collision style changes only how the
// number is written: "a redacted 2" or "a redacted (2)".
TEST(EditorOutputPath, TakenNamesMoveOnByCollisionStyle) {
  quorvanta::testing::TempDir dir;
  const auto input = dir.write("a.jpg", "x");
  dir.write("a redacted.jpg", "y");
  const auto before = dir.listing();
  EXPECT_EQ(editor_output_path(input, "jpg", {std::nullopt, CollisionStyle::SpaceNumber}, "redacted").value(),
            "a redacted 2.jpg beside the original");
  EXPECT_EQ(editor_output_path(input, "jpg", {std::nullopt, CollisionStyle::ParenNumber}, "redacted").value(),
            "a redacted (2).jpg beside the original");
  EXPECT_EQ(dir.listing(), before);  // the check reserves nothing

  quorvanta::testing::TempDir out;
  // With a folder set, names are checked there and the text ends in that folder's path instead of
  // "beside the original". That folder is empty, so no number is added.
  const OutputNameSettings in_out{out.path(), CollisionStyle::SpaceNumber};
  const auto text = editor_output_path(input, "png", in_out, "annotated").value();
  EXPECT_EQ(text, "a annotated.png in " + out.path().string());
  // The label drops the folder part of the text and keeps the file name.
  EXPECT_EQ(editor_saves_as_label(true, text, out.path()), "a annotated.png");
  // The placeholder shown while a name is being checked has no folder part and must come through
  // whole.
  EXPECT_EQ(editor_saves_as_label(true, kCheckingOutputName, std::nullopt), kCheckingOutputName);
  EXPECT_EQ(editor_saves_as_label(false, text, out.path()), "");
}

TEST(EditorOutputPath, ADanglingLinkCountsAsTaken) {
  quorvanta::testing::TempDir dir;
  const auto input = dir.write("photo.jpg", "x");
  // The link's target does not exist, so a check that follows links would call the name free. The
  // directory entry itself has to count as taken.
  fs::create_symlink(dir / "nowhere", dir / "photo redacted.jpg");
  EXPECT_EQ(editor_output_path(input, "jpg", {}, "redacted").value(), "photo redacted 2.jpg beside the original");
}

TEST(EditorOutputPath, AllCandidatesTakenNamesTheFolder) {
  quorvanta::testing::TempDir dir;
  const auto input = dir.write("p.jpg", "x");
  std::ofstream(dir / "p s.jpg").put('x');
  // The plain name and the numbers 2 to 10000 make 10000 taken names, which uses up the
  // candidates. The search must then end with an error that names the folder rather than go on
  // counting.
  for (int n = 2; n <= 10000; ++n) std::ofstream(dir / ("p s " + std::to_string(n) + ".jpg")).put('x');
  EXPECT_EQ(editor_output_path(input, "jpg", {}, "s").error(),
            "Preview output name '" + dir.path().string() + "': all available names are taken");
}

TEST(EditorOutputPath, RefusalsOfTheNamerAndUnsearchableFolders) {
  quorvanta::testing::TempDir dir;
  const auto input = dir.write("p.jpg", "x");
  // A suffix that is not one name component is refused by the namer.
  EXPECT_FALSE(editor_output_path(input, "jpg", {}, "a/b").has_value());
  const auto locked = dir / "locked";
  fs::create_directory(locked);
  // Without search permission the names inside cannot be looked up, so neither "free" nor "taken"
  // would be a true answer and an error is expected.
  fs::permissions(locked, fs::perms::none);
  if (::access(locked.c_str(), X_OK) != 0) {  // root searches anyway
    // Only the start of the message is compared, which leaves the wording of the cause open.
    const auto text = editor_output_path(locked / "p.jpg", "jpg", {}, "s").error();
    EXPECT_EQ(text.rfind("Preview output name '" + locked.string() + "': ", 0), 0u) << text;
  }
  // Restores access so that the folder can be opened and removed during cleanup.
  fs::permissions(locked, fs::perms::owner_all);
}

TEST(EditorOutputPath, FormatWords) {
  // word is the requested format and input the source's own; the other two are the expected
  // results of the two functions called in the loop.
  struct Case {
    std::string_view word, input, lookup, for_source;
  };
  // The two functions differ here only for "source" with a HEIC input: the lookup gives png, the
  // extension for the source gives jpg. BMP falls back to png and TIFF stays as it is. Matching is
  // case-sensitive, so "JPG" ends as png even for a jpg input, just like an unknown word, while
  // "tar.gz" passes through.
  for (const Case& c : {Case{"webp", "heic", "webp", "webp"}, Case{"source", "heic", "png", "jpg"},
                        Case{"source", "bmp", "png", "png"}, Case{"JPG", "jpg", "png", "png"},
                        Case{"source", "tiff", "tiff", "tiff"}, Case{"tar.gz", "png", "tar.gz", "tar.gz"},
                        Case{"nonsense", "png", "png", "png"}}) {
    EXPECT_EQ(editor_output_format_lookup(c.word, c.input), c.lookup) << c.word << " " << c.input;
    EXPECT_EQ(output_extension_for_source(c.word, c.input), c.for_source) << c.word << " " << c.input;
  }
}

// The framing recipes run the fit tool.
const core::OperationRecord& image_recipe_operation() { return *core::find_operation("tool.image.fit"); }

TEST(EditorOutputPath, RecipeReviewNamesJpegCopies) {
  quorvanta::testing::TempDir dir;
  core::IntakeRecord photo;
  photo.path = dir.write("a.heic", "x");
  photo.is_regular = true;
  // The file holds a single "x", so its bytes cannot identify it as HEIC; the record states the
  // format, and the jpg extension expected below follows from it.
  photo.format = core::known_format_id("heic");
  const auto entry = recipe_review_input(photo, image_recipe_operation(), {}, {}, core::new_cancel_flag());
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_EQ(entry->output_text, "a copy.jpg beside the original");
  EXPECT_EQ(entry->focal_x, 0.5);

  core::ParamMap params;
  // A "suffix" parameter takes the place of the default word "copy" in the file name.
  params.emplace("suffix", core::ParamValue::of_text("framed"));
  EXPECT_EQ(recipe_review_input(photo, image_recipe_operation(), params, {}, core::new_cancel_flag())->output_text,
            "a framed.jpg beside the original");

  core::IntakeRecord folder;
  folder.path = dir.path();
  // A directory is refused with an error that names its path, before any output name is offered.
  folder.is_directory = true;
  EXPECT_EQ(recipe_review_input(folder, image_recipe_operation(), {}, {}, core::new_cancel_flag()).error(),
            "Review recipe '" + dir.path().string() + "': not a photo");
  auto cancel = core::new_cancel_flag();
  // The flag is raised before the call. The same photo and operation succeeded above, so
  // cancellation alone explains the failure.
  core::request_cancel(cancel);
  EXPECT_EQ(recipe_review_input(photo, image_recipe_operation(), {}, {}, cancel).error(),
            "Load recipe preview '" + photo.path.string() + "': canceled");
}

// The operation, path and detail are fixed, so differences between the expected sentences can come
// only from the kind and the I/O kind.
core::Error error_of(core::ErrorKind kind, std::optional<core::IoErrorKind> io = std::nullopt) {
  core::Error e = core::error_new(kind, "load preview", "/x.png", "detail");
  e.io_kind = io;
  return e;
}

TEST(PreviewErrorText, EachKindHasItsSentence) {
  using K = core::ErrorKind;
  // Kinds for which the user has no specific remedy share this sentence.
  const std::string general = "Quorvanta couldn't open this preview. Try opening the file again.";
  const std::pair<K, std::string> table[] = {
      {K::NotFound, "Quorvanta can't find this file. Check that it hasn't been moved or deleted."},
      {K::NotRegularFile, "This isn't an image file. Choose an image to crop."},
      {K::UnsupportedInput, "This file isn't an image Quorvanta can open."},
      {K::UnsupportedConversion, "This file isn't an image Quorvanta can open."},
      {K::LimitsExceeded, "This image is too large to preview."},
      {K::DecodeFailed, "The file is incomplete or damaged. Try exporting it again."},
      {K::SourceChanged, "The file changed while it was opening. Close it and try again."},
      {K::Cancelled, "The preview was canceled. Close it and try again."},
      {K::EncodeFailed, general}, {K::OutputNotWritable, general}, {K::StorageFull, general},
      {K::OutputNameExhausted, general}, {K::ValidationFailed, general}, {K::Io, general},
      {K::InvalidOptions, general}, {K::InvalidTransition, general}, {K::QueueFull, general},
      {K::Shutdown, general}};
  // Each kind is tried twice, first alone and then with a permission error attached, which must
  // replace even a specific sentence such as the one for a missing file.
  for (const auto& [kind, text] : table) {
    EXPECT_EQ(preview_error_text({error_of(kind), std::nullopt}), text) << core::error_kind_name(kind);
    // Permission wins over every kind.
    EXPECT_EQ(preview_error_text({error_of(kind, core::IoErrorKind::PermissionDenied), std::nullopt}),
              "Quorvanta can't read this file. Check its permissions.");
  }
  // With a known size and no side limit, the size is added in brackets to the usual sentence.
  EXPECT_EQ(preview_error_text({error_of(K::LimitsExceeded), std::pair{16000u, 12000u}}),
            "This image is too large to preview (16000 \u00d7 12000 px).");
  // A side past the limit: no reduced copy nor any tool can take it.
  EXPECT_EQ(preview_error_text({error_of(K::LimitsExceeded), std::pair{17600u, 11760u}, 16384u}),
            "This image is larger than Quorvanta handles (17600 \u00d7 11760 px; a side may be at most 16384 px).");
}

TEST(PreviewErrorText, AMediaLoadSaysPlainlyWhatAnyFileCanBe) {
  using K = core::ErrorKind;
  const core::Error damaged = core::error_new(K::DecodeFailed, "inspect MP4", "/clips/a.mp4", "MP4 box exceeds its parent");
  // This error and the next are expected to show their own error text. A picture preview would
  // give the general sentence for the first and call the second a file that is not an image.
  const core::Error no_video = core::error_new(K::InvalidOptions, "prepare media preview", "/a.wav", "Source has no video");
  const core::Error no_engine =
      core::error_new(K::UnsupportedConversion, "open media preview", ".", "Media preview is unavailable");
  const std::pair<core::Error, std::string> table[] = {
      {damaged, "The file is incomplete or damaged. Try exporting it again."},
      {error_of(K::NotFound), "Quorvanta can't find this file. Check that it hasn't been moved or deleted."},
      {error_of(K::SourceChanged), "The file changed while it was opening. Close it and try again."},
      {error_of(K::Io, core::IoErrorKind::PermissionDenied), "Quorvanta can't read this file. Check its permissions."},
      {no_video, core::error_text(no_video)},
      {core::error_new(K::UnsupportedInput, "sniff input", "/notes/a.txt", "unknown or ambiguous format"),
       "This file isn't a video or audio file Quorvanta can open."},
      {no_engine, core::error_text(no_engine)},
  };
  // Damaged, missing, changed and unreadable files read the same as for pictures; an unsupported
  // input speaks of video or audio instead of an image.
  for (const auto& [error, text] : table) EXPECT_EQ(media_preview_error_text(error), text) << core::error_text(error);
}

TEST(PreviewErrorText, TheProbeSizesARefusedPictureFromItsHeader) {
  quorvanta::testing::TempDir dir;
  // Junk after the header: only the first 64 KiB are looked at.
  const auto big = dir.write("big.png", quorvanta::testing::png_header_only(40000, 30000) + std::string(1 << 20, 'j'));
  // The probe finds the file through the path inside the error, so the cases below reuse this
  // error and change only its path.
  core::Error refused = core::error_new(core::ErrorKind::LimitsExceeded, "decode preview", big, "too large");
  const auto probed = preview_probe_dimensions(refused, core::IntakeLimits{});
  // The probe adds to the failure but hands the original error on unchanged.
  EXPECT_EQ(probed.error, refused);
  EXPECT_EQ(preview_error_text(probed),
            "This image is larger than Quorvanta handles (40000 \u00d7 30000 px; a side may be at most 16384 px).");
  // Within the side limit the picture was refused for its decode alone; the
  // limit is the one the load ran with.
  struct SideCase {
    std::uint32_t width, height, max_side;
    std::optional<std::uint32_t> side_limit;
  };
  // The limit itself is allowed: 16384 × 16384 reports no side limit, while 16385 on either side
  // does. The last row lowers the maximum to 4096, so 5000 is over it and 4096 is reported, not
  // the default.
  const SideCase sides[] = {{16000, 12000, 16384, std::nullopt}, {16384, 16384, 16384, std::nullopt},
                            {16385, 100, 16384, 16384u}, {100, 16385, 16384, 16384u}, {5000, 3000, 4096, 4096u}};
  for (const SideCase& c : sides) {
    refused.path = dir.write("side.png", quorvanta::testing::png_header_only(c.width, c.height));
    core::IntakeLimits limits;
    limits.max_image_side = c.max_side;
    const auto failure = preview_probe_dimensions(refused, limits);
    // The size is reported in every row, whether or not a side is over the limit.
    EXPECT_EQ(failure.dimensions, (std::pair{c.width, c.height})) << c.width << "x" << c.height;
    EXPECT_EQ(failure.side_limit, c.side_limit) << c.width << "x" << c.height;
  }
  refused.path = big;

  // The header reaches past 64 KiB: nothing more is read, no size.
  const auto far = dir.write("far.png", quorvanta::testing::png_header_only(40000, 30000, 70000));
  // 70000 puts the size beyond the 65536 bytes that are read, whereas the 60000 used below stays
  // inside them.
  refused.path = far;
  EXPECT_EQ(preview_probe_dimensions(refused, core::IntakeLimits{}).dimensions, std::nullopt);
  // Just under 64 KiB the header is read whole; a smaller input limit cuts it.
  const auto near = dir.write("near.png", quorvanta::testing::png_header_only(40000, 30000, 60000));
  refused.path = near;
  EXPECT_NE(preview_probe_dimensions(refused, core::IntakeLimits{}).dimensions, std::nullopt);
  core::IntakeLimits small;
  // The file sized just above now gives no size, because 40 bytes end before its header does.
  small.max_input_bytes = 40;
  EXPECT_EQ(preview_probe_dimensions(refused, small).dimensions, std::nullopt);

  // Opening a pipe for reading normally waits for a writer, and none comes here, so a probe that
  // simply opened the path would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  const std::pair<std::string, std::string> unsized[] = {
      {"text.png", "not an image at all"}, {"gone.png", ""}, {"pipe.png", ""}};
  for (const auto& [name, contents] : unsized) {
    // Empty contents mean that nothing is written: gone.png stays missing and pipe.png stays a
    // pipe.
    refused.path = contents.empty() ? dir / name : dir.write(name, contents);
    const auto failure = preview_probe_dimensions(refused, core::IntakeLimits{});
    // When no size can be read, the sentence without numbers is used and the probe's own trouble
    // is not shown.
    EXPECT_EQ(preview_error_text(failure), "This image is too large to preview.") << name;
  }
  // Other kinds never touch the file: a sized header stays unread.
  core::Error other = core::error_new(core::ErrorKind::DecodeFailed, "decode preview", big, "bad");
  // The same file gave 40000 × 30000 under LimitsExceeded, so the missing size here comes from the
  // error's kind and not from the file.
  EXPECT_EQ(preview_probe_dimensions(other, core::IntakeLimits{}).dimensions, std::nullopt);
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
