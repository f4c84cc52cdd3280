// The documents engine `apple-documents`: the engine value, how it finds the
// document helper, the operation-id tests shared by the dispatch and the
// capability report, and the dispatch itself.
//
// The value is built once while the registry is built and never changed
// afterwards; every pool worker reads it at once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/engine/engine.h"
#include "engines/pdf/pdf_engine.h"

namespace quorvanta::engines::documents {

inline constexpr std::string_view kHelperReason =
    "Document helper is not installed (set QUORVANTA_DOC_HELPER to an absolute executable path)";
inline constexpr std::string_view kHelperMissingShort = "Document helper is not installed";
inline constexpr std::string_view kRenderingReason = "PDF rendering library is not installed";
inline constexpr std::string_view kSystemReason = "Apple document conversion requires macOS 12 or later";
inline constexpr std::string_view kLayoutNote =
    "Complex layouts such as tables, text boxes, headers and footers may look different from the original.";
inline constexpr std::string_view kSlidesNote =
    "Each page becomes a picture slide; the page's text is in the slide notes.";
inline constexpr std::string_view kPagesNote =
    "Apple Pages through the built-in Pages reader and writer; open results in Pages to check formatting.";
inline constexpr std::string_view kConversionNotIncluded = "This document conversion is not included in this build.";

using EnvironmentReader = std::function<const char*(const char*)>;

// The candidate path of the document helper: QUORVANTA_DOC_HELPER unchanged
// when set, else "quorvanta-doc-helper" beside `executable` (the running
// program's path when not given); none when neither is known.
std::optional<std::filesystem::path> locate_doc_helper(
    const EnvironmentReader& getenv = ::getenv,
    std::optional<std::filesystem::path> executable = std::nullopt);

// Whether `path` is an absolute path to a regular file (nothing is run).
bool doc_helper_usable(const std::filesystem::path& path);

// The helper the engine keeps: the candidate when it is usable; with the
// variable unset and nothing usable beside the program, the first
// "quorvanta-doc-helper" on PATH; else none.
std::optional<std::filesystem::path> find_doc_helper(
    const EnvironmentReader& getenv = ::getenv,
    std::optional<std::filesystem::path> executable = std::nullopt);

// Three-part ids "convert.<office source>.<pdf|jpg|png>".
bool is_office_render_op(std::string_view id);
// The 27 ids whose text, HTML or Markdown comes from the document helper.
bool is_helper_extraction_op(std::string_view id);
// Why an e-book conversion cannot run, or none.
std::optional<std::string_view> epub_op_unavailable_reason(std::string_view id, bool system_text_available,
                                                           bool helper_found);

class DocumentsEngine final : public core::Engine {
 public:
  DocumentsEngine(std::optional<std::filesystem::path> helper, std::shared_ptr<const pdf::PdfEngine> pdf_engine,
                  bool system_text_available = false)
      : helper_(std::move(helper)), pdf_engine_(std::move(pdf_engine)),
        system_text_available_(system_text_available) {}

  std::string_view engine_id() const override { return "apple-documents"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::Documents; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;

  const std::optional<std::filesystem::path>& helper() const { return helper_; }
  const std::shared_ptr<const pdf::PdfEngine>& pdf_engine() const { return pdf_engine_; }
  bool system_text_available() const { return system_text_available_; }

 private:
  std::optional<std::filesystem::path> helper_;
  std::shared_ptr<const pdf::PdfEngine> pdf_engine_;
  bool system_text_available_ = false;
};

// Finds and checks the helper and builds the engine's own PDF engine from
// `pdf_locations` with the shared OCR service.
std::shared_ptr<const DocumentsEngine> new_documents_engine(const pdf::PdfiumLocations& pdf_locations,
                                                            std::shared_ptr<const ocr::OcrService> ocr,
                                                            const EnvironmentReader& getenv = ::getenv);

// The capability report for a helper present or not, the PDF engine's own
// descriptor and the system text service flag.
core::EngineDescriptor document_capabilities(bool helper_present, const core::EngineDescriptor& pdf_descriptor,
                                             bool system_text_available);

// Why one of the 16 Pages-family operations cannot run here, or none.
std::optional<std::string_view> pages_op_availability(std::string_view id, bool system_text_available,
                                                      bool helper_present, bool pdf_rendering);

// The conversion families a job is handed to, in the order they are tried.
enum class DocumentRoute {
  RtfdPackage,
  OfficeRender,
  PagesFamily,
  Word,
  PdfToPptx,
  PdfToXlsx,
  TextClipping,
  PdfToTextDocument,
  ImagesToWord,
  Ebook,
  HelperExtraction,
  SystemText,
};

// The family of `id`; ids no family names go to the system text conversion.
DocumentRoute route_document_op(std::string_view id);

core::Result<core::EngineOutput> execute_document_op(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                     core::JobContext& context);

}  // namespace quorvanta::engines::documents
