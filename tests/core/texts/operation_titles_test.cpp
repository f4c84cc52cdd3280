/*
 * Pins the titles made from operation ids, from the bare title to the forms that add a subject or
 * a count. Ids of the form convert.source.target are split into two formats and titled by display
 * name, and other ids are looked up, with Operation as the fallback. Besides fixed examples, two
 * tests walk the whole operation catalog, so a new entry without a title, or with one already
 * taken in its group, fails here.
 */
#include "core/texts/operation_titles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

TEST(OperationTitle, KeepsTheNamedTitlesAndTheConversionForm) {
  // An id with a single format after convert. isn't a conversion between formats, so convert.png
  // falls back although png is a known format.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"tool.image.compress", "Compress"},
      {"tool.image.edit_metadata", "Remove metadata"},
      {"tool.image.remove_background", "Remove background"},
      {"tool.video.extract_frames", "Extract frames"},
      // Conversions between formats take the target's display name, a
      // target with a dot in its id included.
      {"convert.heic.png", "To PNG"},
      {"convert.png.jpg", "To JPEG"},
      {"convert.jpg.tar.gz", "To TAR.GZ"},
      // Anything outside the table.
      {"tool.image.unknown", "Operation"},
      {"", "Operation"},
      {"convert.png", "Operation"},
  };
  for (const auto& [id, title] : cases) EXPECT_EQ(operation_title(id), title) << id;
}

// The group an operation's title must be unique in: its domain for a tool
// ("tool.image"), the folder conversions, the actions.
std::string_view title_group(std::string_view id) {
  if (id.starts_with("action.")) return "action";
  // Finds the second dot and keeps what stands before it: tool.image.compress gives tool.image,
  // and convert.folder.zip gives convert.folder. With fewer than two dots the search ends in npos
  // and substr returns the whole id.
  const std::size_t second = id.find('.', id.find('.') + 1);
  return id.substr(0, second);
}

TEST(OperationTitle, NoTwoOperationsOfOneDomainShareATitle) {
  std::map<std::string, std::string, std::less<>> seen;  // "group\ttitle" -> id
  for (const OperationRecord& row : operation_catalog()) {
    if (split_convert_operation_id(row.id)) continue;  // "To PNG" names the target, not the operation
    // The tab keeps group and title apart within the key. The same title in two groups is allowed,
    // as the keys then differ.
    const std::string key = fmt::format("{}\t{}", title_group(row.id), operation_title(row.id));
    // emplace leaves an existing entry alone, so on a clash the iterator points at the earlier
    // operation and the message can name both.
    const auto [it, fresh] = seen.emplace(key, std::string(row.id));
    EXPECT_TRUE(fresh) << row.id << " and " << it->second << " share the title " << operation_title(row.id);
  }
}

TEST(OperationTitle, EveryCatalogOperationHasItsOwnTitle) {
  std::size_t conversions = 0;
  for (const OperationRecord& row : operation_catalog()) {
    // Operation is the fallback for unknown ids, so meeting it here means a catalog row has no
    // title.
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
  // The difference is 328, the number of catalog ids that split into two formats. Adding or
  // removing such a conversion requires changing this number.
  EXPECT_EQ(conversions, 333u - 5u);
}

TEST(SplitConvertOperationId, SplitsAtTheFirstDotIntoKnownFormats) {
  // The first dot gives tar and gz.zip, and the second part is no format id. The split isn't
  // retried at the next dot, so tar.gz can stand as a target but not as a source.
  const auto split = split_convert_operation_id("convert.tar.gz.zip");
  EXPECT_FALSE(split) << "only the first dot after convert. splits";
  EXPECT_FALSE(split_convert_operation_id("convert.png"));
  // The word folder is no format id, which is what keeps the folder conversions out of the format
  // pairs.
  EXPECT_FALSE(split_convert_operation_id("convert.folder.zip"));
  EXPECT_FALSE(split_convert_operation_id("tool.png.jpg"));
  EXPECT_FALSE(split_convert_operation_id("convert.PNG.jpg"));
  const auto jpg_tgz = split_convert_operation_id("convert.jpg.tar.gz");
  // Must stop the test on failure, since the lines below read through the optional.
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
  // Conversions name both formats and leave the subject out, even when one is given. For tools the
  // subject follows the title: after a middle dot for Remove background, after a plain space for
  // Compress and for the fallback. A folder conversion writes its target with an underscore,
  // tar_zst, and still shows TAR.ZST.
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
  // The noun depends on the operation: PDFs, images, items, or files when nothing more precise
  // applies. A conversion puts the count before its target, and a folder conversion is worded by
  // its archive format here, unlike its job title.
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
      {"tool.image.duplicates", 1, "Find duplicates in 1 file"},
      {"tool.image.duplicates", 3, "Find duplicates in 3 files"},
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
  // The full unsigned range is printed, without the commas that grouped_digits adds.
  EXPECT_EQ(count_label(18446744073709551615u, "file", "files"), "18446744073709551615 files");
}

TEST(SelectionItemsLabel, CountsFilesFoldersOrItems) {
  struct Case {
    std::uint64_t files, folders;
    std::string_view label;
  };
  // An empty selection gives the bare plural with no number. Once files and folders are mixed they
  // are added up and called items, so 4 and 2 give 6 items.
  const Case cases[] = {
      {0, 0, "files"},    {1, 0, "1 file"},     {3, 0, "3 files"}, {0, 1, "1 folder"},
      {0, 2, "2 folders"}, {1, 1, "2 items"}, {4, 2, "6 items"},
  };
  for (const Case& c : cases) EXPECT_EQ(selection_items_label(c.files, c.folders), c.label) << c.files << "/" << c.folders;
}

TEST(OptionChoiceLabel, WordsForValues) {
  // Format ids take their display names, a few words have labels of their own, and an unknown
  // value such as 2x, or an empty one, is returned as it is.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"source", "Same as source"}, {"jpg", "JPEG"},  {"png", "PNG"},          {"webp", "WEBP"},
      {"heic", "HEIC"},             {"tiff", "TIFF"}, {"keep_ratio", "Keep ratio"}, {"fit", "Fit"},
      {"", ""},                     {"2x", "2x"},
  };
  for (const auto& [value, label] : cases) EXPECT_EQ(option_choice_label(value), label) << value;
}

}  // namespace
}  // namespace quorvanta::core
