// Catalog rows of the text, subtitle, spreadsheet and documents engines.
#include "core/catalog/catalog_rows.h"

namespace quorvanta::core::catalog_rows {
namespace {

// RTFD and Pages documents may be packages, that is folders: their inputs are
// re-checked through their identity around the run like archives and folders.
template <Lit Id>
consteval bool from_package() {
  const std::string_view source = convert_source(Id.view());
  return same_text(source, "rtfd") || same_text(source, "pages");
}

template <Lit Id>
constexpr OperationRecord document(std::span<const ParamSpec> params = {},
                                   OutputKind output = OutputKind::Files) {
  return convert<Id>({.domain = domain::kDocuments,
                      .params = params,
                      .output = output,
                      .archive_or_folder = from_package<Id>()});
}

// Documents rendered page by page into images: several files in a folder.
template <Lit Id>
constexpr OperationRecord pages_to_images() {
  return document<Id>({}, OutputKind::FilesInFolder);
}

// Text into subtitles also takes a text whose content already holds cues of
// the target's kind (a .txt detected as SRT or WebVTT), whose times it keeps.
inline constexpr FormatId kTextOrSrt[] = {known_format_id("txt"), known_format_id("srt")};
inline constexpr FormatId kTextOrVtt[] = {known_format_id("txt"), known_format_id("vtt")};

constexpr OperationRecord also_taking(OperationRecord record, std::span<const FormatId> formats) {
  record.selector.formats = formats;
  return record;
}

}  // namespace

// Text engine (`text`).
std::span<const OperationRecord> text_rows() {
  static constexpr OperationRecord rows[] = {
      document<"convert.txt.md">(),
      document<"convert.txt.html">(),
      also_taking(document<"convert.txt.srt">(), kTextOrSrt),
      also_taking(document<"convert.txt.vtt">(), kTextOrVtt),
      document<"convert.md.txt">(),
      document<"convert.md.html">(),
  };
  return rows;
}

// Subtitle engine (`text-subtitles`), domain 5.
std::span<const OperationRecord> subtitle_rows() {
  static constexpr OperationRecord rows[] = {
      convert<"convert.srt.vtt">({.domain = domain::kSubtitles}),
      convert<"convert.srt.txt">({.domain = domain::kSubtitles}),
      convert<"convert.vtt.srt">({.domain = domain::kSubtitles}),
      convert<"convert.vtt.txt">({.domain = domain::kSubtitles}),
  };
  return rows;
}

// Sheet engine (`sheet-rs`): csv, tsv, xlsx, xls and ods to csv, tsv, xlsx,
// ods and pdf; nothing writes xls. `convert.xlsx.pdf` is also the documents
// engine's Office rendering; it is one row.
std::span<const OperationRecord> sheet_rows() {
  static constexpr OperationRecord rows[] = {
      document<"convert.csv.tsv">(),  document<"convert.csv.xlsx">(),
      document<"convert.csv.ods">(),  document<"convert.csv.pdf">(),
      document<"convert.tsv.csv">(),  document<"convert.tsv.xlsx">(),
      document<"convert.tsv.ods">(),  document<"convert.tsv.pdf">(),
      document<"convert.xlsx.csv">(), document<"convert.xlsx.tsv">(),
      document<"convert.xlsx.ods">(), document<"convert.xlsx.pdf">(),
      document<"convert.xls.csv">(),  document<"convert.xls.tsv">(),
      document<"convert.xls.xlsx">(), document<"convert.xls.ods">(),
      document<"convert.xls.pdf">(),  document<"convert.ods.csv">(),
      document<"convert.ods.tsv">(),  document<"convert.ods.xlsx">(),
      document<"convert.ods.pdf">(),
  };
  return rows;
}

// Documents engine (`apple-documents`), in the order of its capability
// steps: into Word, rich-text packages, text extraction through the
// document helper, into EPUB, out of PDF, images into Word, text clippings,
// the Pages family, and Office rendering to PDF and page images.
std::span<const OperationRecord> documents_rows() {
  static constexpr OperationRecord rows[] = {
      document<"convert.md.docx">(),
      document<"convert.txt.docx">(),
      document<"convert.rtf.docx">(),
      document<"convert.epub.docx">(),
      document<"convert.rtfd.txt">(),
      document<"convert.rtfd.html">(),
      document<"convert.rtfd.md">(),
      document<"convert.rtfd.docx">(),
      document<"convert.rtfd.pdf">(),
      pages_to_images<"convert.rtfd.jpg">(),
      pages_to_images<"convert.rtfd.png">(),
      // Extraction to Markdown, plain text and HTML.
      document<"convert.epub.md">(),
      document<"convert.epub.txt">(),
      document<"convert.epub.html">(),
      document<"convert.docx.md">(),
      document<"convert.docx.txt">(),
      document<"convert.docx.html">(),
      document<"convert.rtf.md">(),
      document<"convert.rtf.txt">(),
      document<"convert.rtf.html">(),
      document<"convert.doc.md">(),
      document<"convert.doc.txt">(),
      document<"convert.doc.html">(),
      document<"convert.odt.md">(),
      document<"convert.odt.txt">(),
      document<"convert.odt.html">(),
      document<"convert.pptx.md">(),
      document<"convert.pptx.txt">(),
      document<"convert.pptx.html">(),
      document<"convert.ppt.md">(),
      document<"convert.ppt.txt">(),
      document<"convert.ppt.html">(),
      document<"convert.odp.md">(),
      document<"convert.odp.txt">(),
      document<"convert.odp.html">(),
      document<"convert.xlsx.md">(),
      document<"convert.xls.md">(),
      document<"convert.ods.md">(),
      // Into EPUB.
      document<"convert.md.epub">(),
      document<"convert.txt.epub">(),
      document<"convert.docx.epub">(),
      document<"convert.rtf.epub">(),
      document<"convert.rtfd.epub">(),
      // Out of PDF; pages without a text layer are recognised in `language`.
      document<"convert.pdf.docx">(kLanguageParams),
      document<"convert.pdf.epub">(kLanguageParams),
      document<"convert.pdf.pptx">(kLanguageParams),
      document<"convert.pdf.xlsx">(kLanguageParams),
      // Images into Word.
      document<"convert.jpg.docx">(),
      document<"convert.png.docx">(),
      // Text clippings.
      document<"convert.text_clipping.docx">(),
      document<"convert.text_clipping.txt">(),
      document<"convert.text_clipping.md">(),
      document<"convert.text_clipping.html">(),
      document<"convert.text_clipping.epub">(),
      document<"convert.text_clipping.pdf">(),
      pages_to_images<"convert.text_clipping.jpg">(),
      pages_to_images<"convert.text_clipping.png">(),
      // Pages family.
      pages_to_images<"convert.pages.jpg">(),
      pages_to_images<"convert.pages.png">(),
      document<"convert.pages.pdf">(),
      document<"convert.pages.docx">(),
      document<"convert.pages.txt">(),
      document<"convert.pages.md">(),
      document<"convert.pages.html">(),
      document<"convert.pages.epub">(),
      document<"convert.pdf.pages">(kLanguageParams),
      document<"convert.docx.pages">(),
      document<"convert.txt.pages">(),
      document<"convert.md.pages">(),
      document<"convert.rtf.pages">(),
      document<"convert.rtfd.pages">(),
      document<"convert.epub.pages">(),
      document<"convert.text_clipping.pages">(),
      // Office rendering.
      document<"convert.docx.pdf">(),
      pages_to_images<"convert.docx.jpg">(),
      pages_to_images<"convert.docx.png">(),
      document<"convert.pptx.pdf">(),
      pages_to_images<"convert.pptx.jpg">(),
      pages_to_images<"convert.pptx.png">(),
      document<"convert.txt.pdf">(),
      pages_to_images<"convert.txt.jpg">(),
      pages_to_images<"convert.txt.png">(),
      document<"convert.md.pdf">(),
      pages_to_images<"convert.md.jpg">(),
      pages_to_images<"convert.md.png">(),
      document<"convert.rtf.pdf">(),
      pages_to_images<"convert.rtf.jpg">(),
      pages_to_images<"convert.rtf.png">(),
      document<"convert.epub.pdf">(),
      document<"convert.ppt.pdf">(),
      pages_to_images<"convert.ppt.jpg">(),
      pages_to_images<"convert.ppt.png">(),
  };
  return rows;
}

}  // namespace quorvanta::core::catalog_rows
