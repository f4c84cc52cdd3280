/*
 * Finds the external helper program, sorts operation ids into conversion families and hands each
 * job to the function of its family. Building the engine fixes the helper path, the PDF engine and
 * the system text flag; describing and running then only read them. A job goes from engine_run
 * through execute_document_op, where route_document_op picks the family from the id alone, and for
 * some families a missing helper or PDF engine becomes an error before the call. The id tests used
 * for routing also feed the capability report, so changing their tables moves both.
 */
#include "engines/documents/documents_engine.h"

#include <array>
#include <chrono>
#include <string>
#include <system_error>

#include "core/catalog/operation_catalog.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/program_search.h"
#include "engines/documents/ebook_conversion.h"
#include "engines/documents/images_to_word.h"
#include "engines/documents/office_render.h"
#include "engines/documents/pages_family.h"
#include "engines/documents/pdf_to_office.h"
#include "engines/documents/pdf_to_powerpoint.h"
#include "engines/documents/rtfd_package.h"
#include "engines/documents/system_text.h"
#include "engines/documents/text_clipping.h"
#include "engines/documents/text_extraction.h"
#include "engines/documents/word_conversion.h"
#include "engines/pdf/pdf_refusal.h"

namespace quorvanta::engines::documents {
namespace {

using namespace std::literals;

// The parts of `id` between its dots.
std::vector<std::string_view> split_dots(std::string_view id) {
  // The parts are views into id and must not outlive it. Empty parts are kept: "convert..pdf"
  // still gives three, the middle one empty, and an empty id gives one.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = id.find('.', start);
    parts.push_back(id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& set) {
  for (std::string_view item : set)
    if (item == value) return true;
  return false;
}

// Each source pairs with each target. "pages" is here for its PDF and picture results, the three
// Pages ids that kPagesFamilyIds leaves out.
constexpr std::array<std::string_view, 13> kOfficeRenderSources = {
    "pptx", "docx", "xlsx", "md", "txt", "rtf", "epub", "pages", "ppt", "xls", "ods", "csv", "tsv"};
constexpr std::array<std::string_view, 3> kOfficeRenderTargets = {"pdf", "jpg", "png"};
// 8 sources times 3 targets give 24 ids, and kSheetExtraction adds 3. Spreadsheets go to Markdown
// alone: with "xlsx" among these sources, convert.xlsx.txt would count as an extraction too.
constexpr std::array<std::string_view, 8> kExtractionSources = {"epub", "docx", "rtf", "doc",
                                                                "odt",  "pptx", "ppt", "odp"};
constexpr std::array<std::string_view, 3> kExtractionTargets = {"md", "txt", "html"};
constexpr std::array<std::string_view, 3> kSheetExtraction = {"convert.xlsx.md", "convert.xls.md", "convert.ods.md"};

constexpr std::array<std::string_view, 13> kPagesFamilyIds = {
    "convert.pages.docx", "convert.pages.html", "convert.pages.epub", "convert.pages.md",
    "convert.pages.txt",  "convert.docx.pages", "convert.rtfd.pages", "convert.epub.pages",
    "convert.md.pages",   "convert.pdf.pages",  "convert.txt.pages",  "convert.rtf.pages",
    "convert.text_clipping.pages"};
constexpr std::array<std::string_view, 4> kWordIds = {"convert.md.docx", "convert.txt.docx", "convert.rtf.docx",
                                                      "convert.epub.docx"};
// "text_clipping" is not among the office render sources, so its PDF and picture ids reach this
// family.
constexpr std::array<std::string_view, 8> kClippingIds = {
    "convert.text_clipping.md",  "convert.text_clipping.jpg",  "convert.text_clipping.png",
    "convert.text_clipping.pdf", "convert.text_clipping.txt",  "convert.text_clipping.docx",
    "convert.text_clipping.html", "convert.text_clipping.epub"};
constexpr std::array<std::string_view, 2> kPdfTextDocumentIds = {"convert.pdf.docx", "convert.pdf.epub"};
constexpr std::array<std::string_view, 2> kImagesToWordIds = {"convert.jpg.docx", "convert.png.docx"};
constexpr std::array<std::string_view, 5> kEbookIds = {"convert.md.epub", "convert.txt.epub", "convert.docx.epub",
                                                       "convert.rtf.epub", "convert.rtfd.epub"};

core::Error not_included(const core::PlannedJob& job) {
  return core::error_with_detail(core::ErrorKind::UnsupportedConversion, "convert document", job.destination,
                                 kConversionNotIncluded);
}

// Reads the link the Linux kernel keeps to the running program. A failure gives none, and
// locate_doc_helper then has no folder to look in.
std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> locate_doc_helper(const EnvironmentReader& getenv,
                                                       std::optional<std::filesystem::path> executable) {
  // A set variable wins without a check here; a relative or empty value is left for
  // doc_helper_usable to refuse.
  if (const char* value = getenv("QUORVANTA_DOC_HELPER")) return std::filesystem::path(value);
  if (!executable) executable = running_executable();
  if (!executable || executable->empty()) return std::nullopt;
  return executable->parent_path() / "quorvanta-doc-helper";
}

bool doc_helper_usable(const std::filesystem::path& path) {
  if (path.empty()) return false;
  // validate_command judges a path together with its limits; only its yes or no is kept.
  core::CommandLimits limits;
  limits.capture_limit = 65536;
  limits.line_limit = 8192;
  limits.timeout = std::chrono::seconds(30);
  return core::validate_command(path.native(), limits).has_value();
}

std::optional<std::filesystem::path> find_doc_helper(const EnvironmentReader& getenv,
                                                     std::optional<std::filesystem::path> executable) {
  // Remembered apart from the path, because a variable naming an unusable file also leaves helper
  // empty. The PATH search is then skipped and the answer is none, so a wrong setting is not
  // hidden by another installed copy.
  const bool variable_set = getenv("QUORVANTA_DOC_HELPER") != nullptr;
  std::optional<std::filesystem::path> helper = locate_doc_helper(getenv, std::move(executable));
  if (helper && !doc_helper_usable(*helper)) helper.reset();
  // Like every outside program, an installed helper is also found on PATH,
  // unless the variable names one.
  if (!helper && !variable_set) {
    helper = core::find_program_on_path("quorvanta-doc-helper");
    if (helper && !doc_helper_usable(*helper)) helper.reset();
  }
  return helper;
}

bool is_office_render_op(std::string_view id) {
  const auto parts = split_dots(id);
  return parts.size() == 3 && parts[0] == "convert" && one_of(parts[1], kOfficeRenderSources) &&
         one_of(parts[2], kOfficeRenderTargets);
}

bool is_helper_extraction_op(std::string_view id) {
  if (one_of(id, kSheetExtraction)) return true;
  const auto parts = split_dots(id);
  return parts.size() == 3 && parts[0] == "convert" && one_of(parts[1], kExtractionSources) &&
         one_of(parts[2], kExtractionTargets);
}

std::optional<std::string_view> epub_op_unavailable_reason(std::string_view id, bool system_text_available,
                                                           bool helper_found) {
  // Markdown and plain text become e-books without the helper, as the capability report also says;
  // other ids need it. The system text flag does not change the answer.
  if (id == "convert.txt.epub" || id == "convert.md.epub") return std::nullopt;
  (void)system_text_available;
  if (helper_found) return std::nullopt;
  return kHelperReason;
}

// The RTFD prefix has to be tested first: convert.rtfd.pages and convert.rtfd.epub also stand in
// the Pages and e-book tables and would otherwise miss the package reader. An id that no test
// claims, such as convert.docx.rtf, falls through to SystemText.
DocumentRoute route_document_op(std::string_view id) {
  // Every RTFD conversion reads the package's main RTF first.
  if (id.starts_with("convert.rtfd.")) return DocumentRoute::RtfdPackage;
  if (is_office_render_op(id)) return DocumentRoute::OfficeRender;
  if (one_of(id, kPagesFamilyIds)) return DocumentRoute::PagesFamily;
  if (one_of(id, kWordIds)) return DocumentRoute::Word;
  if (id == "convert.pdf.pptx") return DocumentRoute::PdfToPptx;
  if (id == "convert.pdf.xlsx") return DocumentRoute::PdfToXlsx;
  if (one_of(id, kClippingIds)) return DocumentRoute::TextClipping;
  if (one_of(id, kPdfTextDocumentIds)) return DocumentRoute::PdfToTextDocument;
  if (one_of(id, kImagesToWordIds)) return DocumentRoute::ImagesToWord;
  if (one_of(id, kEbookIds)) return DocumentRoute::Ebook;
  if (is_helper_extraction_op(id)) return DocumentRoute::HelperExtraction;
  return DocumentRoute::SystemText;
}

core::Result<core::EngineOutput> execute_document_op(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                     core::JobContext& context) {
  // A job without an operation gets an empty id, which routes to SystemText.
  const std::string_view id = job.operation ? job.operation->id : std::string_view{};
  switch (route_document_op(id)) {
    case DocumentRoute::Ebook:
      if (auto reason = epub_op_unavailable_reason(id, engine.system_text_available(), engine.helper().has_value()))
        return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedConversion, "convert document",
                                                       job.destination, *reason));
      return convert_to_epub(engine.helper(), job, context);
    case DocumentRoute::HelperExtraction:
      // The helper is dereferenced in the call below, so an absent one has to end here.
      if (!engine.helper())
        return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedConversion, "convert document",
                                                       job.destination, kHelperMissingShort));
      return extract_document_text_or_html(*engine.helper(), job, context);
    case DocumentRoute::RtfdPackage:
      return convert_rtfd_package(engine, job, context);
    case DocumentRoute::SystemText:
      return convert_text_document(engine, job, context);
    case DocumentRoute::Word:
      return convert_to_word(engine.helper(), job, context);
    case DocumentRoute::ImagesToWord:
      return images_to_docx(job, context);
    case DocumentRoute::PdfToXlsx:
      // The PDF engine pointer may be null and is dereferenced in the call, so the test comes
      // first; PdfToTextDocument does the same. PdfToPptx gets the whole engine and no test here.
      if (!engine.pdf_engine()) return std::unexpected(not_included(job));
      return pdf_to_xlsx(job, *engine.pdf_engine(), context);
    case DocumentRoute::PdfToTextDocument:
      if (!engine.pdf_engine()) return std::unexpected(not_included(job));
      return convert_pdf_to_text_document(*engine.pdf_engine(), job, context);
    case DocumentRoute::PdfToPptx:
      return pdf_to_pptx(engine, job, context);
    case DocumentRoute::OfficeRender:
      return office_to_pdf_job(engine, job, context);
    case DocumentRoute::PagesFamily:
      return convert_pages_family(engine, job, context);
    case DocumentRoute::TextClipping:
      return convert_text_clipping(engine, job, context);
  }
  // Each enumerator returns in the switch; this answers for a value outside them.
  return std::unexpected(not_included(job));
}

core::Result<core::EngineOutput> DocumentsEngine::engine_run(const core::PlannedJob& job,
                                                             core::JobContext& context) const {
  // The roads out of a PDF tell a person why they cannot convert it in a
  // sentence of their own.
  const std::string_view id = job.operation ? job.operation->id : std::string_view{};
  // The prefix takes in each road out of a PDF, convert.pdf.pages included, and successes pass
  // through pdf_road_outcome as well as failures.
  if (id.starts_with("convert.pdf.")) return pdf::pdf_road_outcome(execute_document_op(*this, job, context));
  return execute_document_op(*this, job, context);
}

core::EngineDescriptor DocumentsEngine::engine_describe() const {
  // Without a PDF engine an empty descriptor is used, which makes the report treat rendering as
  // absent.
  const core::EngineDescriptor pdf_descriptor = pdf_engine_ ? pdf_engine_->engine_describe() : core::EngineDescriptor{};
  return document_capabilities(helper_.has_value(), pdf_descriptor, system_text_available_);
}

std::shared_ptr<const DocumentsEngine> new_documents_engine(const pdf::PdfiumLocations& pdf_locations,
                                                            std::shared_ptr<const ocr::OcrService> ocr,
                                                            const EnvironmentReader& getenv) {
  // The helper is looked up once, here; one installed later is noticed only when another engine is
  // built. The last argument leaves system text off.
  return std::make_shared<const DocumentsEngine>(find_doc_helper(getenv),
                                                 pdf::load_pdf_engine(pdf_locations, std::move(ocr), getenv), false);
}

}  // namespace quorvanta::engines::documents
