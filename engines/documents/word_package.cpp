/*
 * Turns a document model into the XML parts of a Word package, then streams those parts into a ZIP
 * archive. One WordWriteContext runs through write_docx_package and gathers body XML, read-back
 * text, list instances and links. The body is therefore written first, then the notes, header and
 * footer, and the relationships and numbering parts are built only from what has been gathered by
 * then. Each part takes the context's body out by exchange, so the next one starts empty.
 * finish_word_package needs the finished WordPackage and does no rendering of its own. Size,
 * cancellation and deadline failures come back as errors, not as a shortened document.
 */
#include "engines/documents/word_package.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>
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
// Page margin in twips, twentieths of a point: 1134 / 20 = 56.7 pt, about 20 mm. The text width,
// the page margins and the header distance all derive from it.
constexpr std::int32_t kMargin = 1134;

// Compares against the room left above b before adding, so the sum cannot wrap round to a small
// number and slip under a byte limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Bullets, then numbers as digits, letters and roman numerals (see
// word_numbering_of).
constexpr std::array<std::string_view, 6> kNumberFormats = {"bullet",      "decimal",    "upperLetter",
                                                            "lowerLetter", "upperRoman", "lowerRoman"};

// The abstract id of a list definition is its index in kNumberFormats, so 0 is the bullet and 1 is
// decimal. Reordering that array changes what an id already used by a list instance means.
std::string numbering_part(std::string_view instances) {
  std::string out = fmt::format("{}<w:numbering xmlns:w=\"{}\">", kDeclaration, kW);
  for (std::size_t id = 0; id < kNumberFormats.size(); ++id) {
    out += fmt::format("<w:abstractNum w:abstractNumId=\"{}\"><w:multiLevelType w:val=\"multilevel\"/>", id);
    for (int level = 0; level <= 8; ++level) {
      // In a level text, Word replaces %1 with the current number of the first level, %2 with that
      // of the second, and so on. Level 0 therefore gets "%1." and shows as "1.", while bullets
      // repeat one fixed character at each level.
      const std::string text = id == 0 ? std::string("\u2022") : fmt::format("%{}.", level + 1);
      // Indents grow by 720 twips, half an inch, per level: level 0 starts at 720 and level 8 at
      // 6480. The hanging 360 places the mark a quarter inch to the left of the text.
      const int x = (level + 1) * 720;
      out += fmt::format(
          "<w:lvl w:ilvl=\"{}\"><w:start w:val=\"1\"/><w:numFmt w:val=\"{}\"/><w:lvlText w:val=\"{}\"/><w:lvlJc "
          "w:val=\"left\"/><w:pPr><w:tabs><w:tab w:val=\"num\" w:pos=\"{}\"/></w:tabs><w:ind w:left=\"{}\" "
          "w:hanging=\"360\"/></w:pPr></w:lvl>",
          level, kNumberFormats[id], text, x, x);
    }
    out += "</w:abstractNum>";
  }
  // The schema wants the abstract definitions ahead of the instances that refer to them, so the
  // collected instances go in after the loop.
  out += instances;
  out += "</w:numbering>";
  return out;
}

// The style ids defined here must cover each style that the body, notes, header and footer name,
// since the validator rejects a reference to an undefined style.
std::string styles_part(bool notes) {
  std::string out = fmt::format(
      "{}<w:styles xmlns:w=\"{}\"><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
      "w:val=\"Normal\"/><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:style>",
      kDeclaration, kW);
  // Word counts font sizes in half-points, so Heading1 at 32 is 16 pt. Heading6 at 22 has the same
  // 11 pt as Normal and differs only by being bold.
  constexpr int kSizes[] = {32, 30, 28, 26, 24, 22};
  for (int n = 1; n <= 6; ++n) {
    // Outline levels count from zero while style names count from one, so Heading1 carries level 0
    // and Heading6 level 5.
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
    // Border widths are in eighths of a point, so 4 draws a half-point line.
    out += fmt::format("<w:{} w:val=\"single\" w:sz=\"4\" w:color=\"808080\"/>", side);
  }
  out += "</w:tblBorders></w:tblPr></w:style>";
  // Tied to the same condition that creates word/footnotes.xml: that part uses both of these
  // styles, and a package without notes has no need of them.
  if (notes) {
    out +=
        "<w:style w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name w:val=\"footnote text\"/><w:basedOn "
        "w:val=\"Normal\"/><w:rPr><w:sz w:val=\"18\"/></w:rPr></w:style><w:style w:type=\"character\" "
        "w:styleId=\"FootnoteReference\"><w:name w:val=\"footnote reference\"/><w:rPr><w:vertAlign "
        "w:val=\"superscript\"/></w:rPr></w:style>";
  }
  out += "</w:styles>";
  return out;
}

// The notes, each written as blocks in the note style, the mark of the note
// run before the text of its first paragraph.
core::Result<std::string> footnotes_part(WordWriteContext& writer, const std::vector<core::DocumentBlocks>& notes) {
  // The two separators take ids -1 and 0, which is why real notes are numbered from 1 below.
  std::string out = fmt::format(
      "{}<w:footnotes xmlns:w=\"{}\" xmlns:r=\"{}\"><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r>"
      "<w:separator/></w:r></w:p></w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
      "<w:continuationSeparator/></w:r></w:p></w:footnote>",
      kDeclaration, kW, kR);
  writer.text += "\n\n";  // the separators' paragraphs
  for (std::size_t n = 0; n < notes.size(); ++n) {
    // Sets the context's current body aside so that write_word_blocks renders this note into an
    // empty buffer. The exchange after the call takes the note out and puts the earlier body back
    // in one step.
    std::string body = std::exchange(writer.body, {});
    ParagraphProps properties;
    // A heading in a note is written as the note's text.
    core::DocumentBlocks blocks;
    for (const core::DocumentBlock& item : notes[n]) {
      if (const auto* heading = std::get_if<core::document_block::Heading>(&item.value)) {
        blocks.push_back(core::DocumentBlock{core::document_block::Paragraph{heading->inlines}});
      } else {
        blocks.push_back(item);
      }
    }
    // An empty note still gets one empty paragraph, so that the footnote element has content and
    // the note's mark has a paragraph to stand in.
    if (blocks.empty()) blocks.push_back(core::DocumentBlock{core::document_block::Paragraph{}});
    // Must be taken before the blocks are written: it marks where this note's text begins, and the
    // space that follows the note's mark is inserted there later.
    const std::size_t text_at = writer.text.size();
    QV_TRY(write_word_blocks(writer, blocks, properties, 0));
    std::string note = std::exchange(writer.body, std::move(body));
    constexpr std::string_view kNormal = "<w:pStyle w:val=\"Normal\"/>";
    // The replacement does not contain the searched string, so searching again from the same
    // position moves on to the next match and the loop ends.
    for (std::size_t at = note.find(kNormal); at != std::string::npos; at = note.find(kNormal, at)) {
      note.replace(at, kNormal.size(), "<w:pStyle w:val=\"FootnoteText\"/>");
    }
    const std::size_t first = note.find("</w:pPr>");
    if (first != std::string::npos) {
      // The 8 is the length of the closing tag just found, so the mark lands right behind the
      // paragraph properties, which must stay first in their paragraph. The mark is followed by a
      // run holding one space.
      note.insert(first + 8,
                  "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r><w:r><w:t "
                  "xml:space=\"preserve\"> </w:t></w:r>");
      // Mirrors the space run just inserted into the XML. A note with the text "See above" reads
      // back as " See above", and without this the comparison in the validator would fail. Both
      // inserts happen together or not at all.
      writer.text.insert(text_at, " ");
    }
    // Note n of the vector gets id n + 1, so the first note is 1 and stays clear of the
    // separators' ids.
    out += fmt::format("<w:footnote w:id=\"{}\">", n + 1);
    out += note;
    out += "</w:footnote>";
  }
  out += "</w:footnotes>";
  return out;
}

}  // namespace

// The clamp keeps a side between 3 and 22 inches. Letter's 612 x 792 pt gives 12240 x 15840 twips,
// and a side of 100 pt is raised to 216 pt, or 4320 twips. The value must be finite, because NaN
// would pass through both comparisons and reach the rounding; write_docx_package checks that
// first.
std::uint32_t word_page_twips(double points) {
  const double clamped = std::min(std::max(points, 216.0), 1584.0) * 20.0;
  return static_cast<std::uint32_t>(std::llround(clamped));
}

// Renders everything in memory and writes no file. The order of the calls matters: the read-back
// text grows as parts are rendered and has to end up as body, notes, header, footer, the order in
// which the validator reads the parts back.
core::Result<WordPackage> write_docx_package(const core::DocumentBlocks& blocks,
                                             const std::set<std::uint64_t>& page_breaks, std::string_view title,
                                             std::uint64_t byte_limit, double page_width, double page_height,
                                             const std::filesystem::path& path, const core::JobContext& context,
                                             const WordExtras& extras) {
  if (!std::isfinite(page_width) || !std::isfinite(page_height)) {
    return std::unexpected(core::document_error(core::ErrorKind::EncodeFailed, path, "invalid Word page size"));
  }
  const std::uint32_t width = word_page_twips(page_width);
  const std::uint32_t height = word_page_twips(page_height);

  WordWriteContext writer;
  writer.path = path;
  writer.job = &context;
  writer.limit = byte_limit;
  // The width left between the two side margins. For Letter this is 12240 - 2 * 1134 = 9972 twips,
  // and at the smallest page side it is 4320 - 2268 = 2052, so it stays positive.
  writer.text_width = static_cast<std::int32_t>(width) - 2 * kMargin;
  writer.notes = extras.notes.size();
  // Top-level blocks are passed one at a time because page breaks are given by their zero-based
  // index: the flag has to be set just before its block is written. Each block starts with fresh
  // paragraph properties, and an index beyond the last block has no effect.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (page_breaks.contains(i)) writer.page_break = true;
    ParagraphProps properties;
    QV_TRY(write_word_blocks(writer, std::span(blocks).subspan(i, 1), properties, 0));
  }
  // Takes the body out before the notes, header and footer are rendered through the same context;
  // otherwise their XML would be mixed with the body's.
  const std::string body = std::exchange(writer.body, {});

  WordPackage package;
  auto& parts = package.parts;
  // The parts beside the body, each read back after it in this order.
  std::vector<std::pair<std::string_view, std::string_view>> relations;
  if (!extras.notes.empty()) {
    parts["word/footnotes.xml"] = QV_TRY(footnotes_part(writer, extras.notes));
    relations.emplace_back("footnotes", "footnotes.xml");
  }
  // Builds a header or footer part, one Normal paragraph per string. Taking the context's body out
  // at the end keeps the header's paragraphs from appearing again in the footer.
  const auto margin_part = [&](std::string_view element, const std::vector<std::string>& paragraphs)
      -> core::Result<std::string> {
    std::string out = fmt::format("{}<w:{} xmlns:w=\"{}\" xmlns:r=\"{}\">", kDeclaration, element, kW, kR);
    for (const std::string& text : paragraphs) {
      ParagraphProps properties;
      QV_TRY(write_word_paragraph(writer, {core::DocumentInline{core::document_inline::Text{text}}}, "Normal",
                                  properties));
    }
    out += std::exchange(writer.body, {});
    out += fmt::format("</w:{}>", element);
    return out;
  };
  std::string references;
  if (!extras.header.empty()) {
    parts["word/header1.xml"] = QV_TRY(margin_part("hdr", extras.header));
    relations.emplace_back("header", "header1.xml");
    // The r:id names the relationship that is written further down under the same word, so the two
    // strings must stay equal. The footer works the same way.
    references += "<w:headerReference w:type=\"default\" r:id=\"header\"/>";
  }
  if (!extras.footer.empty()) {
    parts["word/footer1.xml"] = QV_TRY(margin_part("ftr", extras.footer));
    relations.emplace_back("footer", "footer1.xml");
    references += "<w:footerReference w:type=\"default\" r:id=\"footer\"/>";
  }
  // A header or footer sits half the margin from the page's edge.
  const std::int32_t edge = references.empty() ? 0 : kMargin / 2;
  // The section properties close the body, and inside them the header and footer references have
  // to come before the page size. With a header or footer the edge distance is 1134 / 2 = 567
  // twips.
  parts["word/document.xml"] = fmt::format(
      "{}<w:document xmlns:w=\"{}\" xmlns:r=\"{}\"><w:body>{}<w:sectPr>{}<w:pgSz w:w=\"{}\" w:h=\"{}\"/><w:pgMar "
      "w:top=\"{m}\" w:right=\"{m}\" w:bottom=\"{m}\" w:left=\"{m}\" w:header=\"{e}\" w:footer=\"{e}\" "
      "w:gutter=\"0\"/></w:sectPr></w:body></w:document>",
      kDeclaration, kW, kR, body, references, width, height, fmt::arg("m", kMargin), fmt::arg("e", edge));
  std::string rels = fmt::format(
      "{}<Relationships xmlns=\"{}\"><Relationship Id=\"styles\" Type=\"{}/styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"numbering\" Type=\"{}/numbering\" Target=\"numbering.xml\"/>",
      kDeclaration, kP, kR, kR);
  for (const auto& [kind, target] : relations) {
    // The kind serves twice, as the relationship's id and as the last segment of its type:
    // "footer" gives the id footer and a type ending in /footer. Kinds must therefore differ from
    // each other and from the ids styles, numbering and link1 onwards.
    rels += fmt::format("<Relationship Id=\"{0}\" Type=\"{1}/{0}\" Target=\"{2}\"/>", kind, kR, target);
  }
  // Runs after all content is rendered, so links from any part are in the list. The first link
  // becomes link1. Invalid UTF-8 is replaced before escaping, so that the attribute stays
  // well-formed XML.
  for (std::size_t n = 0; n < writer.links.size(); ++n) {
    rels += fmt::format("<Relationship Id=\"link{}\" Type=\"{}/hyperlink\" Target=\"{}\" TargetMode=\"External\"/>",
                        n + 1, kR, core::xml_escape_text(core::utf8_lossy(writer.links[n])));
  }
  rels += "</Relationships>";
  parts["word/_rels/document.xml.rels"] = std::move(rels);
  parts["word/numbering.xml"] = numbering_part(writer.numbering);
  parts["word/styles.xml"] = styles_part(!extras.notes.empty());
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
  const std::pair<std::string_view, std::string_view> optional_overrides[] = {
      {"word/footnotes.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"},
      {"word/header1.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"},
      {"word/footer1.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"},
  };
  for (const auto& [name, type] : optional_overrides) {
    // Keyed on the parts actually built, so a package without notes, header or footer declares no
    // content type for them.
    if (parts.contains(std::string(name))) {
      types += fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>", name, type);
    }
  }
  types += "</Types>";
  // The map sorts names by byte value, and "[" comes before "_" and the lower-case letters, so the
  // content types become the first entry of the archive.
  parts["[Content_Types].xml"] = std::move(types);

  // Adds up the bytes of the parts alone. The ZIP headers come on top and are held to the same
  // limit when finish_word_package writes the file.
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

// Bytes pass from the ZIP writer through the deadline sink into the size-limited file, so a long
// write can stop between parts as well as within one.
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
      // I/O errors, cancellation and an expired deadline keep their own kind, so the caller can
      // tell them from a document that failed to encode. The deadline case is recognised by its
      // operation text, which must stay equal to the one the deadline check reports.
      if (error.io_kind || error.kind == core::ErrorKind::Cancelled || error.operation == "check job deadline") {
        return std::unexpected(std::move(error));
      }
      return std::unexpected(core::document_error(core::ErrorKind::EncodeFailed, path, error.detail));
    }
  }
  if (auto finished = writer.finish(); !finished) {
    return std::unexpected(core::document_error(core::ErrorKind::EncodeFailed, path, finished.error().detail));
  }
  // Has to follow finish, which writes the ZIP directory at the end of the archive: bytes still
  // held in the sink would otherwise be missing from the file.
  if (auto flushed = sink.flush(); !flushed) {
    return std::unexpected(core::error_from_io("write Word package", path, std::move(flushed).error(), true));
  }
  // A package completed after the deadline still counts as a failure.
  return core::check_job_deadline(context);
}

}  // namespace quorvanta::engines::documents
