#include "engines/documents/word_package.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "core/detect/zip_writer.h"
#include "core/document/package_output.h"
#include "core/document/xml_text.h"
#include "core/error/utf8.h"
#include "engines/documents/deadline_sink.h"
#include "engines/documents/word_body.h"

namespace quorvanta::engines::documents {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kP = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kCp = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kEp = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
constexpr std::string_view kCt = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::int32_t kMargin = 1134;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string numbering_part(std::string_view instances) {
  std::string out = fmt::format("{}<w:numbering xmlns:w=\"{}\">", kDeclaration, kW);
  for (int id = 0; id <= 1; ++id) {
    out += fmt::format("<w:abstractNum w:abstractNumId=\"{}\"><w:multiLevelType w:val=\"multilevel\"/>", id);
    for (int level = 0; level <= 8; ++level) {
      const std::string text = id == 0 ? std::string("\u2022") : fmt::format("%{}.", level + 1);
      const int x = (level + 1) * 720;
      out += fmt::format(
          "<w:lvl w:ilvl=\"{}\"><w:start w:val=\"1\"/><w:numFmt w:val=\"{}\"/><w:lvlText w:val=\"{}\"/><w:lvlJc "
          "w:val=\"left\"/><w:pPr><w:tabs><w:tab w:val=\"num\" w:pos=\"{}\"/></w:tabs><w:ind w:left=\"{}\" "
          "w:hanging=\"360\"/></w:pPr></w:lvl>",
          level, id == 0 ? "bullet" : "decimal", text, x, x);
    }
    out += "</w:abstractNum>";
  }
  out += instances;
  out += "</w:numbering>";
  return out;
}

std::string styles_part() {
  std::string out = fmt::format(
      "{}<w:styles xmlns:w=\"{}\"><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
      "w:val=\"Normal\"/><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:style>",
      kDeclaration, kW);
  constexpr int kSizes[] = {32, 30, 28, 26, 24, 22};
  for (int n = 1; n <= 6; ++n) {
    out += fmt::format(
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading{0}\"><w:name w:val=\"heading {0}\"/><w:basedOn "
        "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:outlineLvl w:val=\"{1}\"/></w:pPr><w:rPr>"
        "<w:b/><w:sz w:val=\"{2}\"/></w:rPr></w:style>",
        n, n - 1, kSizes[n - 1]);
  }
  out +=
      "<w:style w:type=\"paragraph\" w:styleId=\"Code\"><w:name w:val=\"Code\"/><w:basedOn w:val=\"Normal\"/><w:rPr>"
      "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/></w:rPr></w:style><w:style w:type=\"paragraph\" "
      "w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:ind "
      "w:left=\"720\"/></w:pPr></w:style><w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name "
      "w:val=\"Hyperlink\"/><w:rPr><w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr></w:style><w:style "
      "w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr><w:tblBorders>";
  for (std::string_view side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
    out += fmt::format("<w:{} w:val=\"single\" w:sz=\"4\" w:color=\"808080\"/>", side);
  }
  out += "</w:tblBorders></w:tblPr></w:style></w:styles>";
  return out;
}

}  // namespace

std::uint32_t word_page_twips(double points) {
  const double clamped = std::min(std::max(points, 216.0), 1584.0) * 20.0;
  return static_cast<std::uint32_t>(std::llround(clamped));
}

core::Result<WordPackage> write_docx_package(const core::DocumentBlocks& blocks,
                                             const std::set<std::uint64_t>& page_breaks, std::string_view title,
                                             std::uint64_t byte_limit, double page_width, double page_height,
                                             const std::filesystem::path& path, const core::JobContext& context) {
  if (!std::isfinite(page_width) || !std::isfinite(page_height)) {
    return std::unexpected(core::document_error(core::ErrorKind::EncodeFailed, path, "invalid Word page size"));
  }
  const std::uint32_t width = word_page_twips(page_width);
  const std::uint32_t height = word_page_twips(page_height);

  WordWriteContext writer;
  writer.path = path;
  writer.job = &context;
  writer.limit = byte_limit;
  writer.text_width = static_cast<std::int32_t>(width) - 2 * kMargin;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (page_breaks.contains(i)) writer.page_break = true;
    ParagraphProps properties;
    QV_TRY(write_word_blocks(writer, std::span(blocks).subspan(i, 1), properties, 0));
  }

  WordPackage package;
  auto& parts = package.parts;
  parts["word/document.xml"] = fmt::format(
      "{}<w:document xmlns:w=\"{}\" xmlns:r=\"{}\"><w:body>{}<w:sectPr><w:pgSz w:w=\"{}\" w:h=\"{}\"/><w:pgMar "
      "w:top=\"{m}\" w:right=\"{m}\" w:bottom=\"{m}\" w:left=\"{m}\" w:header=\"0\" w:footer=\"0\" "
      "w:gutter=\"0\"/></w:sectPr></w:body></w:document>",
      kDeclaration, kW, kR, writer.body, width, height, fmt::arg("m", kMargin));
  std::string rels = fmt::format(
      "{}<Relationships xmlns=\"{}\"><Relationship Id=\"styles\" Type=\"{}/styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"numbering\" Type=\"{}/numbering\" Target=\"numbering.xml\"/>",
      kDeclaration, kP, kR, kR);
  for (std::size_t n = 0; n < writer.links.size(); ++n) {
    rels += fmt::format("<Relationship Id=\"link{}\" Type=\"{}/hyperlink\" Target=\"{}\" TargetMode=\"External\"/>",
                        n + 1, kR, core::xml_escape_text(core::utf8_lossy(writer.links[n])));
  }
  rels += "</Relationships>";
  parts["word/_rels/document.xml.rels"] = std::move(rels);
  parts["word/numbering.xml"] = numbering_part(writer.numbering);
  parts["word/styles.xml"] = styles_part();
  parts["docProps/core.xml"] =
      fmt::format("{}<cp:coreProperties xmlns:cp=\"{}\" xmlns:dc=\"{}\"><dc:title>{}</dc:title></cp:coreProperties>",
                  kDeclaration, kCp, kDc, core::xml_escape_text(core::utf8_lossy(title)));
  parts["docProps/app.xml"] =
      fmt::format("{}<Properties xmlns=\"{}\"><Application>Quorvanta</Application></Properties>", kDeclaration, kEp);
  parts["_rels/.rels"] = fmt::format(
      "{0}<Relationships xmlns=\"{1}\"><Relationship Id=\"document\" Type=\"{2}/officeDocument\" "
      "Target=\"word/document.xml\"/><Relationship Id=\"core\" Type=\"{1}/metadata/core-properties\" "
      "Target=\"docProps/core.xml\"/><Relationship Id=\"app\" Type=\"{2}/extended-properties\" "
      "Target=\"docProps/app.xml\"/></Relationships>",
      kDeclaration, kP, kR);
  std::string types = fmt::format(
      "{}<Types xmlns=\"{}\"><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/>",
      kDeclaration, kCt);
  const std::pair<std::string_view, std::string_view> overrides[] = {
      {"word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
      {"word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
      {"word/numbering.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"},
      {"docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
      {"docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
  };
  for (const auto& [name, type] : overrides) {
    types += fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>", name, type);
  }
  types += "</Types>";
  parts["[Content_Types].xml"] = std::move(types);

  std::uint64_t total = 0;
  for (const auto& [name, bytes] : parts) total = saturating_add(total, bytes.size());
  if (total > byte_limit) {
    return std::unexpected(
        core::document_error(core::ErrorKind::LimitsExceeded, path, "Word package byte limit exceeded"));
  }
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(word_checkpoint(writer));
  package.text = std::move(writer.text);
  return package;
}

core::Result<void> finish_word_package(const WordPackage& package, const core::StagedFile& staged,
                                       std::uint64_t byte_limit, const std::filesystem::path& path,
                                       const core::JobContext& context) {
  core::PackageOutputFile file(staged.file.fd(), byte_limit);
  DeadlineSink sink(file, context);
  core::ZipWriter writer(sink, path, "write Word package");
  for (const auto& [name, bytes] : package.parts) {
    QV_TRY(core::check_job_deadline(context));
    if (auto added = writer.add_stored(name, bytes); !added) {
      core::Error error = std::move(added).error();
      if (error.io_kind || error.kind == core::ErrorKind::Cancelled || error.operation == "check job deadline") {
        return std::unexpected(std::move(error));
      }
      return std::unexpected(core::document_error(core::ErrorKind::EncodeFailed, path, error.detail));
    }
  }
  if (auto finished = writer.finish(); !finished) {
    return std::unexpected(core::document_error(core::ErrorKind::EncodeFailed, path, finished.error().detail));
  }
  if (auto flushed = sink.flush(); !flushed) {
    return std::unexpected(core::error_from_io("write Word package", path, std::move(flushed).error(), true));
  }
  return core::check_job_deadline(context);
}

}  // namespace quorvanta::engines::documents
