#include "core/texts/operation_titles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

struct TitleCase {
  std::string_view id;
  std::string_view title;
};

// The whole title table as the desktop shows it.
constexpr TitleCase kTitles[] = {
    {"tool.image.compress", "Compress"},
    {"tool.image.optimize_png", "Optimize PNG"},
    {"tool.audio.compress", "Compress"},
    {"tool.video.compress", "Compress"},
    {"tool.pdf.compress", "Compress"},
    {"tool.image.edit_metadata", "Remove metadata"},
    {"tool.audio.edit_metadata", "Edit metadata"},
    {"tool.video.edit_metadata", "Edit metadata"},
    {"tool.pdf.edit_metadata", "Edit metadata"},
    {"tool.image.adjust_colors", "Adjust colors"},
    {"tool.image.annotate", "Annotate"},
    {"tool.image.add_background", "Add backdrop"},
    {"tool.image.remove_background", "Remove background"},
    {"tool.image.crop", "Crop"},
    {"tool.image.vectorize", "Vectorize"},
    {"tool.image.palette", "Get colors"},
    {"tool.image.fit", "Fit to size"},
    {"tool.audio.normalize_loudness", "Normalize audio"},
    {"tool.video.remove_audio", "Remove audio"},
    {"tool.video.trim", "Trim"},
    {"tool.pdf.split_pages", "Split pages"},
    {"tool.pdf.organize_pages", "Organize pages"},
    {"tool.archive.extract", "Extract"},
    {"tool.archive.compress", "Archive"},
    {"convert.folder.zip", "ZIP"},
    {"convert.folder.7z", "7Z"},
    {"convert.folder.tar_gz", "TAR.GZ"},
    {"convert.folder.tar_xz", "TAR.XZ"},
    {"convert.folder.tar_zst", "TAR.ZST"},
    {"tool.image.assemble_pdf", "Create PDF"},
    {"tool.pdf.merge", "Merge PDFs"},
    {"tool.pdf.add_page_numbers", "Add page numbers"},
    {"tool.pdf.add_watermark", "Add watermark"},
    {"tool.pdf.make_searchable", "Make searchable"},
    {"tool.video.crop", "Crop"},
    {"tool.video.change_speed", "Change speed"},
    {"tool.video.join", "Join videos"},
    {"tool.video.extract_frames", "Extract frames"},
    {"tool.video.split", "Split video"},
    {"tool.audio.visualize", "Visualize audio"},
    {"tool.audio.trim", "Trim"},
    {"tool.audio.mix_channels", "Mix channels"},
    {"tool.image.collage", "Create collage"},
    {"tool.image.decode_qr", "Read QR codes"},
    {"tool.image.redact", "Redact"},
    {"tool.image.clean_for_sharing", "Clean for sharing"},
    {"tool.video.redact", "Redact"},
    {"tool.audio.bleep", "Bleep audio"},
    {"tool.image.duplicates", "Find duplicates"},
    {"action.checksums", "Checksums"},
    {"action.airdrop", "AirDrop"},
    {"action.floating_shelf", "Float files"},
    {"action.copy", "Copy"},
    {"action.move", "Move"},
    {"action.copy_path", "Copy path"},
    {"action.open_terminal", "Open terminal"},
    // Conversions between formats take the target's display name.
    {"convert.heic.png", "To PNG"},
    {"convert.jpg.tar.gz", "To TAR.GZ"},
    {"convert.png.jpg", "To JPEG"},
    // Anything else.
    {"tool.image.unknown", "Operation"},
    {"", "Operation"},
    {"convert.png", "Operation"},
};

TEST(OperationTitle, MatchesTheTable) {
  for (const TitleCase& c : kTitles) EXPECT_EQ(operation_title(c.id), c.title) << c.id;
}

TEST(OperationTitle, EveryCatalogOperationHasItsOwnTitle) {
  std::size_t conversions = 0;
  for (const OperationRecord& row : operation_catalog()) {
    EXPECT_NE(operation_title(row.id), "Operation") << row.id;
    if (split_convert_operation_id(row.id)) {
      ++conversions;
      EXPECT_TRUE(operation_title(row.id).starts_with("To ")) << row.id;
    } else {
      // Only the folder conversions do not split.
      EXPECT_FALSE(row.id.starts_with("convert.") && !row.id.starts_with("convert.folder."))
          << row.id;
    }
  }
  EXPECT_EQ(conversions, 333u - 5u);
}

TEST(SplitConvertOperationId, SplitsAtTheFirstDotIntoKnownFormats) {
  const auto split = split_convert_operation_id("convert.tar.gz.zip");
  EXPECT_FALSE(split) << "only the first dot after convert. splits";
  EXPECT_FALSE(split_convert_operation_id("convert.png"));
  EXPECT_FALSE(split_convert_operation_id("convert.folder.zip"));
  EXPECT_FALSE(split_convert_operation_id("tool.png.jpg"));
  EXPECT_FALSE(split_convert_operation_id("convert.PNG.jpg"));
  const auto jpg_tgz = split_convert_operation_id("convert.jpg.tar.gz");
  ASSERT_TRUE(jpg_tgz);
  EXPECT_EQ(jpg_tgz->first.as_str(), "jpg");
  EXPECT_EQ(jpg_tgz->second.as_str(), "tar.gz");
}

struct JobTitleCase {
  std::string_view id;
  std::optional<std::string_view> subject;
  std::string_view title;
};

TEST(JobOperationTitle, ComposesTitleAndSubject) {
  const JobTitleCase cases[] = {
      {"convert.folder.zip", "3 items", "Convert folder to ZIP"},
      {"convert.folder.tar_zst", std::nullopt, "Convert folder to TAR.ZST"},
      {"convert.jpg.png", "photo.jpg", "Convert JPEG to PNG"},
      {"convert.heic.jpg", std::nullopt, "Convert HEIC to JPEG"},
      {"tool.image.remove_background", "photo.jpg", "Remove background · photo.jpg"},
      {"tool.image.compress", "3 items", "Compress 3 items"},
      {"tool.image.compress", std::nullopt, "Compress"},
      {"tool.unknown", "a.png", "Operation a.png"},
  };
  for (const JobTitleCase& c : cases) EXPECT_EQ(job_operation_title(c.id, c.subject), c.title);
}

struct PanelCase {
  std::string_view id;
  std::uint64_t n;
  std::string_view title;
};

TEST(PanelSelectionTitle, NamesTheSelection) {
  const PanelCase cases[] = {
      {"tool.pdf.merge", 1, "Merge 1 PDF"},
      {"tool.pdf.merge", 0, "Merge 0 PDFs"},
      {"tool.pdf.merge", 2, "Merge 2 PDFs"},
      {"tool.image.collage", 1, "Make collage from 1 image"},
      {"tool.image.collage", 4, "Make collage from 4 images"},
      {"tool.archive.compress", 1, "Compress 1 item"},
      {"tool.archive.compress", 7, "Compress 7 items"},
      {"tool.image.assemble_pdf", 2, "Create PDF from 2 images"},
      {"tool.image.add_background", 1, "Add background to 1 file"},
      {"tool.pdf.add_watermark", 2, "Add watermark to 2 files"},
      {"tool.pdf.add_page_numbers", 1, "Add page numbers to 1 file"},
      {"convert.jpg.png", 3, "Convert 3 files to PNG"},
      {"convert.folder.zip", 1, "ZIP 1 file"},
      {"tool.image.compress", 1, "Compress 1 file"},
      {"nothing", 2, "Operation 2 files"},
  };
  for (const PanelCase& c : cases) EXPECT_EQ(panel_selection_title(c.id, c.n), c.title) << c.id;
}

TEST(CountLabel, TakesTheSingularOnlyForOne) {
  EXPECT_EQ(count_label(1, "path", "paths"), "1 path");
  EXPECT_EQ(count_label(0, "path", "paths"), "0 paths");
  EXPECT_EQ(count_label(18446744073709551615u, "file", "files"), "18446744073709551615 files");
}

}  // namespace
}  // namespace quorvanta::core
