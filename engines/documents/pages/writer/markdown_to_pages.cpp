/*
 * Builds a Pages document from Markdown in stages: read the input, parse it, flatten the blocks
 * into a plan, build the document in memory from that plan, then write the package. The plan holds
 * one text plus ranges into it, so the text is stored first and headings, list styles, character
 * runs and tables are applied to it afterwards. Each stage runs only when the one before
 * succeeded, and a failure is returned under a kind that tells the stages apart.
 */
#include "engines/documents/pages/writer/markdown_to_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/document/preflight.h"
#include "core/error/utf8.h"
#include "engines/documents/pages/writer/pages_package_output.h"
#include "pages-codec/assembly/new_document.h"
#include "pages-codec/table/place_tables.h"
#include "pages-codec/text/text_storage.h"
#include "platform/files/no_follow_open.h"

namespace quorvanta::engines::documents::pages {

namespace {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;
using core::dochelper::Omissions;
using core::dochelper::doc_helper_failure;
using pages_codec::IworkDocument;
using pages_codec::IworkResult;

constexpr std::string_view kTablesWarning = "Tables are placed on separate pages in Pages documents";
constexpr std::string_view kWideTableWarning =
    "Tables wider than 255 columns are kept as tab-separated paragraphs in Pages documents";
constexpr std::string_view kPicturesWarning = "Pictures were not included";
constexpr float kTableOffset = 54.0F;

// At most `limit` + 1 bytes of the Markdown input.
std::expected<std::string, std::string> read_markdown_input(const std::string& path, std::uint64_t limit) {
  auto fd = platform::open_regular_file_no_follow(path);
  if (!fd) return std::unexpected(fd.error().message());
  struct stat status {};
  std::uint64_t hint = 0;
  // The size is only a hint for the first buffer. When it can't be had the loop still reads to the
  // end, and a file that grows meanwhile is still held to the cap.
  if (::fstat(fd->get(), &status) == 0 && status.st_size > 0) hint = static_cast<std::uint64_t>(status.st_size);
  // The extra byte lets the caller tell a full input from one that is too long: with a limit of
  // 100, a file of 100 bytes gives 100, and any longer file gives 101.
  const std::uint64_t cap = limit + 1;
  std::string bytes;
  // One byte more than the hint leaves room for the read that reports the end of the file. A file
  // of 10000 bytes gets a buffer of 10001, so the second read returns 0 without the buffer
  // growing.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(hint + 1, 4096), cap)));
  std::size_t filled = 0;
  while (filled < cap) {
    if (filled == bytes.size()) {
      // Growing before the read matters: a read into zero free bytes returns 0, which the loop
      // would take for the end of the file. Here the buffer is still below the cap, so it gains at
      // least one byte.
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() * 2, cap)));
    }
    const ssize_t n = ::read(fd->get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::IoError::from_errno(errno).message());
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

// The name before the last '.' of the path's last component; a name whose
// only '.' leads is kept whole; ".." and names that are not UTF-8 give none.
std::optional<std::string> file_stem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A path that ends in a slash has an empty last component and so gives no stem.
  if (name.empty() || name == "." || name == ".." || !core::is_valid_utf8(name)) return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // "notes.v2.md" gives "notes.v2", while ".md" stays ".md" because cutting at a leading dot would
  // leave nothing.
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

}  // namespace

std::string pages_document_title(const DocHelperRequest& request) {
  if (request.title) return *request.title;
  if (auto stem = file_stem(request.input_path)) return *stem;
  return "document";
}

IworkResult<void> apply_heading_style(IworkDocument& document, std::uint64_t storage, PagesRange range,
                                      std::uint32_t level, const std::vector<std::uint64_t>& heading_styles) {
  // Raising the level to 1 before subtracting keeps level 0 from wrapping around. Level 0 gives
  // index 0, level 3 gives 2 and level 9 gives 5, so the list must hold six styles in level order.
  const std::size_t index = std::min<std::size_t>(std::max<std::uint32_t>(level, 1) - 1, 5);
  return pages_codec::iwork_apply_style_to_range(document, storage, range.start, range.end,
                                                 heading_styles.at(index));
}

IworkResult<std::uint64_t> insert_pages_table(IworkDocument& document, std::string_view anchor,
                                              std::uint64_t number,
                                              const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::vector<pages_codec::CellValue>> cells;
  cells.reserve(rows.size());
  std::uint64_t columns = 0;
  for (const std::vector<std::string>& row : rows) {
    std::vector<pages_codec::CellValue>& values = cells.emplace_back();
    values.reserve(row.size());
    for (const std::string& text : row) {
      // Every cell is stored as text, so "12" stays the characters the Markdown had and doesn't
      // become a number.
      values.push_back(pages_codec::CellValue{pages_codec::CellValueKind::Text, text, {}, false, 0, 0});
    }
    // Rows may differ in length, so the widest one sets the column count: rows of 3 and 2 cells
    // make a table of 3 columns.
    columns = std::max<std::uint64_t>(columns, row.size());
  }
  return pages_codec::add_table_edit(document, anchor, fmt::format("Table {}", number), cells, rows.size(),
                                     columns, kTableOffset, kTableOffset);
}

IworkResult<IworkDocument> build_pages_document(const PagesBodyPlan& plan, std::vector<std::string>& warnings) {
  IworkDocument document =
      QV_TRY(pages_codec::iwork_document_new(pages_codec::DocumentKind::Pages, pages_codec::kIworkPaperA4));

  std::vector<std::uint64_t> heading_styles;
  for (int n = 1; n <= 6; ++n) {
    pages_codec::IworkParagraphStyleSpec spec;
    spec.name = fmt::format("Heading {}", n);
    // The sizes run from 27 for level 1 down to 12 for level 6, in steps of 3.
    spec.character.font_size = static_cast<float>(30 - 3 * n);
    spec.character.bold = 1;
    heading_styles.push_back(QV_TRY(pages_codec::iwork_new_paragraph_style(document, spec)));
  }

  const std::uint64_t storage = QV_TRY(pages_codec::iwork_body_storage(document)).storage;
  // The ranges in the plan are offsets into exactly this text, so it must be in place before any
  // style is applied.
  QV_TRY(pages_codec::iwork_set_storage_text(document, storage, plan.text));

  for (const PagesHeading& heading : plan.headings) {
    // A heading without text has a range that starts and ends at the same offset, so there is
    // nothing to style.
    if (heading.range.empty()) continue;
    QV_TRY(apply_heading_style(document, storage, heading.range, heading.level, heading_styles));
  }

  // One style is made for each pair of kind and level, on first use, and shared by later
  // paragraphs. Two bulleted items at level 1 both use "Bulleted list 1", and a numbered item at
  // that level gets "Numbered list 1".
  std::map<std::pair<bool, std::uint32_t>, std::uint64_t> list_styles;
  for (const PagesListParagraph& paragraph : plan.list_paragraphs) {
    const auto key = std::make_pair(paragraph.bulleted, paragraph.level);
    auto found = list_styles.find(key);
    if (found == list_styles.end()) {
      pages_codec::IworkParagraphStyleSpec spec;
      spec.name = fmt::format("{} list {}", paragraph.bulleted ? "Bulleted" : "Numbered", paragraph.level);
      found = list_styles.emplace(key, QV_TRY(pages_codec::iwork_new_paragraph_style(document, spec))).first;
    }
    if (paragraph.range.empty()) continue;
    QV_TRY(pages_codec::iwork_apply_style_to_range(document, storage, paragraph.range.start,
                                                   paragraph.range.end, found->second));
  }

  for (const PagesRun& run : plan.runs) {
    if (run.range.empty()) continue;
    QV_TRY(pages_codec::iwork_character_style_for_run(document, storage, run.range.start, run.range.end,
                                                      run.style));
  }

  if (plan.wide_table) warnings.emplace_back(kWideTableWarning);
  std::uint64_t number = 0;
  for (const PagesTablePlan& table : plan.tables) {
    // The plan counts pages from 0 and this lookup from 1: a table after the first page break has
    // index 1 and goes on page 2. The index is widened before the addition so that it can't wrap.
    const pages_codec::IworkPageHandle page =
        QV_TRY(pages_codec::iwork_check_nonzero_index(document, std::uint64_t{table.page_index} + 1));
    QV_TRY(insert_pages_table(document, page.text, ++number, table.rows));
  }
  // Added once however many tables there are, and only after all of them have been placed.
  if (!plan.tables.empty()) warnings.emplace_back(kTablesWarning);
  return document;
}

std::expected<Omissions, Failure> write_pages_document(const DocHelperRequest& request,
                                                       std::vector<std::string>& warnings) {
  if (request.input_format != "md") {
    return std::unexpected(doc_helper_failure(request, "protocol", "Pages writer expects Markdown"));
  }
  auto input = read_markdown_input(request.input_path, request.input_bytes);
  if (!input) return std::unexpected(doc_helper_failure(request, "io", input.error()));
  if (input->size() > request.input_bytes) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", "Pages Markdown input limit exceeded"));
  }
  auto markdown = core::preflight_markdown_for_pages(*input, request.input_bytes, kPagesMarkdownTextBudget,
                                                     request.input_path);
  if (!markdown) return std::unexpected(doc_helper_failure(request, "decode", markdown.error().detail));
  // The raw input is no longer needed once the blocks exist, so its memory is given back before
  // the plan and the document are built.
  input->clear();
  input->shrink_to_fit();

  PagesBodyPlan plan;
  plan_markdown_blocks(plan, markdown->blocks, 0, std::nullopt);
  // This counts the UTF-8 bytes of the body text. Cells of placed tables are kept outside that
  // text and don't count here.
  if (plan.text.size() > request.output_bytes) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", "Pages text limit exceeded"));
  }
  auto document = build_pages_document(plan, warnings);
  if (!document) {
    return std::unexpected(doc_helper_failure(request, "encode", pages_codec::iwork_error_message(document.error())));
  }
  if (auto written = write_pages_package(*document, pages_document_title(request), request); !written) {
    return std::unexpected(std::move(written).error());
  }
  if (markdown->images_omitted) warnings.emplace_back(kPicturesWarning);
  // The first value is a flag, 1 or 0, and not the number of pictures left out.
  return Omissions{markdown->images_omitted ? 1U : 0U, 0};
}

}  // namespace quorvanta::engines::documents::pages
