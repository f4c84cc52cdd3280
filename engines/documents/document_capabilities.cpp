// The documents engine's capability report: which document conversions run
// on this system, with a note or the reason why not for each.
#include <array>
#include <string>

#include "core/catalog/operation_catalog.h"
#include "engines/documents/documents_engine.h"

namespace quorvanta::engines::documents {
namespace {

// The Pages operations, which also need the helper's Pages reader and writer.
constexpr std::array<std::string_view, 16> kPagesIds = {
    "convert.pages.jpg",  "convert.pages.png",  "convert.pages.pdf",  "convert.pages.docx",
    "convert.pages.txt",  "convert.pages.md",   "convert.pages.html", "convert.pages.epub",
    "convert.pdf.pages",  "convert.docx.pages", "convert.txt.pages",  "convert.md.pages",
    "convert.rtf.pages",  "convert.rtfd.pages", "convert.epub.pages", "convert.text_clipping.pages"};

// Collects the descriptor under the catalog's own row ids; an id the catalog does not know is
// ignored without a sign. The operations set says what runs, and notes hold either a remark on a
// running operation or the reason one does not run. served leaves an older note in place when it
// is given none, and reason does not withdraw an operation, so an id decided twice needs forget in
// between.
class Report {
 public:
  void served(std::string_view id, std::optional<std::string_view> note = std::nullopt) {
    const core::OperationRecord* row = core::find_operation(id);
    if (!row) return;
    descriptor_.operations.emplace(row->id);
    if (note) descriptor_.notes.insert_or_assign(std::string(row->id), std::string(*note));
  }
  void reason(std::string_view id, std::string_view text) {
    const core::OperationRecord* row = core::find_operation(id);
    if (!row) return;
    descriptor_.notes.insert_or_assign(std::string(row->id), std::string(text));
  }
  void served_unless(std::string_view id, std::optional<std::string_view> why,
                     std::optional<std::string_view> note = std::nullopt) {
    // With a reason given, the operation is not added and the note is dropped.
    if (why)
      reason(id, *why);
    else
      served(id, note);
  }
  void forget(std::string_view id) {
    if (auto it = descriptor_.operations.find(id); it != descriptor_.operations.end()) descriptor_.operations.erase(it);
    if (auto it = descriptor_.notes.find(id); it != descriptor_.notes.end()) descriptor_.notes.erase(it);
  }
  core::EngineDescriptor& descriptor() { return descriptor_; }

 private:
  core::EngineDescriptor descriptor_;
};

// Turns a requirement into the form served_unless takes: none when it is met, the reason when it
// is not.
std::optional<std::string_view> unless(bool condition, std::string_view why) {
  if (condition) return std::nullopt;
  return why;
}

}  // namespace

std::optional<std::string_view> pages_op_availability(std::string_view id, bool system_text_available,
                                                      bool helper_present, bool pdf_rendering) {
  if (!helper_present) return kHelperReason;
  if (!system_text_available && (id == "convert.pages.pdf" || id == "convert.pages.jpg" || id == "convert.pages.png"))
    return kSystemReason;
  // convert.pages.pdf is not tested for rendering: with the helper and system text present it is
  // available even when pdf_rendering is false, while convert.pages.jpg is not.
  if (!pdf_rendering && (id == "convert.pdf.pages" || id.ends_with(".jpg") || id.ends_with(".png")))
    return kRenderingReason;
  return std::nullopt;
}

core::EngineDescriptor document_capabilities(bool H, const core::EngineDescriptor& pdf_descriptor, bool S) {
  // Rendering counts as present when the PDF engine itself reports PDF to PNG; the empty
  // descriptor that stands for an absent engine gives false.
  const bool R = pdf_descriptor.operations.contains("convert.pdf.png");
  // P views text inside pdf_descriptor; Report copies it into its own strings before this call
  // returns.
  std::optional<std::string_view> P;
  if (auto it = pdf_descriptor.notes.find("convert.pdf.md"); it != pdf_descriptor.notes.end()) P = it->second;

  Report report;
  // Text documents.
  report.served("convert.md.docx");
  report.served("convert.txt.docx");
  report.served_unless("convert.rtf.docx", unless(H, kHelperReason));
  report.served_unless("convert.epub.docx", unless(H, kHelperReason));
  // RTFD packages take the RTF road through the helper.
  for (std::string_view id : {"convert.rtfd.txt", "convert.rtfd.html", "convert.rtfd.md", "convert.rtfd.docx"})
    report.served_unless(id, unless(H, kHelperReason));
  // Both parts are needed, and a missing helper is reported before missing rendering.
  for (std::string_view id : {"convert.rtfd.pdf", "convert.rtfd.jpg", "convert.rtfd.png"})
    report.served_unless(id, !H ? std::optional(kHelperReason) : unless(R, kRenderingReason), kLayoutNote);

  // Extraction through the helper.
  for (const core::OperationRecord& row : core::operation_catalog())
    if (is_helper_extraction_op(row.id)) report.served_unless(row.id, unless(H, kHelperReason));

  // E-books.
  report.served("convert.md.epub");
  report.served("convert.txt.epub");
  report.served_unless("convert.docx.epub", unless(H, kHelperReason));
  report.served_unless("convert.rtf.epub", unless(H, kHelperReason));
  report.served_unless("convert.rtfd.epub", unless(H, kHelperReason));

  // PDF sources.
  for (std::string_view id : {"convert.pdf.docx", "convert.pdf.epub", "convert.pdf.pptx", "convert.pdf.xlsx"}) {
    // P serves twice: as a note when the operation runs, and as the reason when rendering is
    // absent, with kRenderingReason if the PDF engine left no text. The slide note takes its place
    // for PowerPoint in the first case only.
    if (R)
      report.served(id, id == "convert.pdf.pptx" ? std::optional(kSlidesNote) : P);
    else
      report.reason(id, P ? *P : kRenderingReason);
  }

  report.served("convert.jpg.docx");
  report.served("convert.png.docx");

  // Text clippings.
  for (std::string_view id : {"convert.text_clipping.docx", "convert.text_clipping.txt", "convert.text_clipping.md",
                              "convert.text_clipping.html", "convert.text_clipping.epub"})
    report.served(id);
  // Rendered through Office rendering, as text and RTF documents are.
  for (std::string_view id : {"convert.text_clipping.pdf", "convert.text_clipping.jpg", "convert.text_clipping.png"})
    report.served_unless(id, !H ? std::optional(kHelperReason) : unless(R, kRenderingReason), kLayoutNote);

  // Pages.
  for (std::string_view id : kPagesIds) report.served_unless(id, pages_op_availability(id, S, H, R), kPagesNote);

  // Office rendering, decided last.
  for (const core::OperationRecord& row : core::operation_catalog()) {
    if (is_office_render_op(row.id)) {
      // The Pages loop has already decided convert.pages.pdf, .jpg and .png, which are office
      // renderings too. With helper and rendering present but no system text, it left
      // kSystemReason on them; served without a note would keep that text beside a running
      // operation, so both entries go first.
      report.forget(row.id);
      report.served_unless(row.id, !H ? std::optional(kHelperReason) : unless(R, kRenderingReason));
    }
  }

  core::EngineDescriptor& descriptor = report.descriptor();
  descriptor.display =
      "apple-documents (built-in image and OOXML writer; quorvanta-doc-helper document-to-Markdown and "
      "Office-to-PDF converters over pandoc and LibreOffice, isolated helper)";
  // descriptor refers to a member of the local report, so a plain return would copy it; the move
  // takes the contents out before report is destroyed.
  return std::move(descriptor);
}

}  // namespace quorvanta::engines::documents
