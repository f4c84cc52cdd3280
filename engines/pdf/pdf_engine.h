// The `pdf` engine (the PDF operations, with PDFium when it could be loaded)
// and the `pdf-metadata` engine's identity. The documents and HEIC/AVIF
// engines keep private PDF engines and call dispatch_pdf_operation directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/engine/engine.h"
#include "core/error/format_id.h"
#include "core/pdf/pdf_document.h"
#include "engines/pdf/pdfium_library.h"

namespace quorvanta::engines::pdf {

inline constexpr std::string_view kPdfOperationUnavailable = "PDF operation is unavailable";
inline constexpr std::string_view kPdfNotImplemented = "PDF operation is not implemented by this backend";
inline constexpr std::string_view kNoTextRecognition = "Text recognition isn't included in this build";

class PdfEngine final : public core::Engine {
 public:
  explicit PdfEngine(PdfEngineState state) : state_(std::move(state)) {}

  std::string_view engine_id() const override { return "pdf"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::Pdf; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;

  const PdfEngineState& state() const { return state_; }

 private:
  PdfEngineState state_;
};

// The engine load_pdfium_library gives for `locations`, holding `ocr`.
std::shared_ptr<const PdfEngine> load_pdf_engine(const PdfiumLocations& locations,
                                                 std::shared_ptr<const ocr::OcrService> ocr,
                                                 const EnvironmentReader& getenv = ::getenv);

// An engine with a fresh OCR service of default settings (no OCR). Never fails.
std::shared_ptr<const PdfEngine> new_pdf_engine(const PdfiumLocations& locations);

// The OCR service's credit text, or the no-OCR text without a service.
std::string ocr_credit_text(const PdfEngineState& engine);
bool ocr_service_available(const PdfEngineState& engine);

// Runs one planned job of a PDF operation under `context`: the deadline check,
// stage 1, then the operation's job with a budget from the context. Reads its
// input and parameters from `job` only.
core::Result<core::EngineOutput> dispatch_pdf_operation(const PdfEngine& engine, const core::PlannedJob& job,
                                                        core::JobContext& context);

// Runs a planned "convert.pdf.png" or "convert.pdf.jpg" job as dispatch_pdf_operation
// does, only to prove that every page renders: each page is drawn at the size
// its image would have, and nothing is encoded or staged.
core::Result<void> prove_pdf_pages_render(const PdfEngine& engine, const core::PlannedJob& job,
                                          core::JobContext& context);

// The served set and the reasons for every PDF operation of the catalog.
core::EngineDescriptor pdf_operation_capability(const PdfEngine& engine);
// Whether the operation is one of those, asked without PDFium.
bool pdf_engine_speaks_for(const core::OperationRecord& record);

// The format of the table with exactly this id; else UnsupportedConversion
// "unregistered output format" for `path`.
core::Result<core::FormatId> pdf_lookup_output_format(std::string_view id, const std::filesystem::path& path);

// A note for the report when the source at `path` had to be repaired to be
// read: "<name> was damaged and has been repaired; check the result."
void note_repaired_source(core::JobContext& context, const core::PdfDocument& document,
                          const std::filesystem::path& path);

// "<stem>-<index zero-padded to the digits of total>.<extension>".
std::string pdf_numbered_output_name(const std::filesystem::path& source, std::uint64_t index, std::uint64_t total,
                                     std::string_view extension);

// The `pdf-metadata` engine: identity and descriptor; reading and editing
// live in pdf_metadata.h.
class PdfMetadataEngine final : public core::Engine {
 public:
  std::string_view engine_id() const override { return "pdf-metadata"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::Metadata; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::MetadataValue> engine_read_metadata(const core::OperationRecord& record,
                                                         const core::IntakeRecord& input,
                                                         const core::MetadataBudget& budget,
                                                         const core::CancelFlag& cancel) const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;
};

}  // namespace quorvanta::engines::pdf

// Text recovery is part of this engine's public face for the documents engine.
#include "engines/pdf/pdf_text_items.h"
#include "engines/pdf/pdf_text_recovery.h"
