/*
 * Routes planned PDF jobs to the functions that carry them out and reports which catalog
 * operations can be served. Both sides work from the operation id: the id tables below steer
 * dispatch_pdf_operation as well as pdf_operation_capability, so a change to one side usually
 * needs the other. The engine's state, fixed at construction, says whether PDFium was loaded and
 * whether text recognition is configured, and the descriptor is derived from it on each call. A
 * job passes the deadline check, the stage report and the budget before its operation runs. A
 * second, smaller engine covers the metadata domain and hands its work to the metadata functions.
 */
#include "engines/pdf/pdf_engine.h"

#include <array>

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_load.h"
#include "engines/pdf/pdf_from_images.h"
#include "engines/pdf/pdf_metadata.h"
#include "engines/pdf/pdf_refusal.h"
#include "engines/pdf/pdf_render.h"
#include "engines/pdf/pdf_restructure.h"
#include "engines/pdf/pdf_searchable.h"
#include "engines/pdf/pdf_stamp.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::ErrorKind;

namespace {

// Operations always served once their jobs are built.
constexpr std::array<std::string_view, 13> kAlwaysServed = {
    "tool.pdf.merge", "tool.pdf.compress", "tool.pdf.split_pages", "tool.pdf.organize_pages",
    "tool.pdf.add_watermark", "tool.pdf.add_page_numbers", "tool.image.assemble_pdf", "convert.jpg.pdf",
    "convert.png.pdf", "convert.jxl.pdf", "convert.bmp.pdf", "convert.webp.pdf", "convert.tiff.pdf"};
// These need PDFium to be served, and they are the ids prove_pdf_pages_render accepts.
constexpr std::array<std::string_view, 2> kPageImages = {"convert.pdf.png", "convert.pdf.jpg"};
// These need PDFium too, but are served without text recognition, with a note saying so.
// engine_run also passes their outcome through pdf_road_outcome.
constexpr std::array<std::string_view, 3> kPageTexts = {"convert.pdf.txt", "convert.pdf.md", "convert.pdf.html"};

// The operations whose jobs this build has.
constexpr std::array<std::string_view, 8> kBuilt = {"convert.pdf.png",  "convert.pdf.jpg",        "convert.pdf.txt",
                                                    "convert.pdf.md",   "convert.pdf.html",       "tool.pdf.add_watermark",
                                                    "tool.pdf.add_page_numbers", "tool.pdf.make_searchable"};
// dispatch_pdf_operation sends these to build_pdf_from_images. They are also listed in
// kAlwaysServed, so the descriptor offers them without PDFium.
constexpr std::array<std::string_view, 7> kFromImages = {"tool.image.assemble_pdf", "convert.jpg.pdf", "convert.png.pdf",
                                                         "convert.webp.pdf", "convert.tiff.pdf", "convert.jxl.pdf",
                                                         "convert.bmp.pdf"};
constexpr std::array<std::string_view, 4> kRestructure = {"tool.pdf.compress", "tool.pdf.organize_pages",
                                                          "tool.pdf.split_pages", "tool.pdf.merge"};

// Exact, case-sensitive comparison. The empty id used for a job without an operation matches none
// of the tables, so such a job falls through to the unsupported error.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& ids, std::string_view id) {
  for (std::string_view candidate : ids) {
    if (candidate == id) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<const PdfEngine> load_pdf_engine(const PdfiumLocations& locations,
                                                 std::shared_ptr<const ocr::OcrService> ocr,
                                                 const EnvironmentReader& getenv) {
  return std::make_shared<const PdfEngine>(load_pdfium_library(locations, std::move(ocr), getenv));
}

std::shared_ptr<const PdfEngine> new_pdf_engine(const PdfiumLocations& locations) {
  return load_pdf_engine(locations, ocr::new_ocr_service());
}

// The fallback is the same sentence the descriptor uses in its notes, so a build without the
// service words it alike in both places.
std::string ocr_credit_text(const PdfEngineState& engine) {
  if (!engine.ocr) return std::string(kNoTextRecognition);
  return engine.ocr->credit_text();
}

// Both the program and the data directory must be set; one alone counts as not available. This
// answer decides whether make_searchable is offered and whether the text operations carry a note.
bool ocr_service_available(const PdfEngineState& engine) {
  if (!engine.ocr) return false;
  // Until the service probes its backend, both locations set count as
  // available.
  const auto& config = engine.ocr->config();
  return config.tesseract_program.has_value() && config.tessdata_dir.has_value();
}

core::EngineDescriptor PdfEngine::engine_describe() const { return pdf_operation_capability(*this); }

core::Result<core::EngineOutput> PdfEngine::engine_run(const core::PlannedJob& job, core::JobContext& context) const {
  const std::string_view id = job.operation != nullptr ? job.operation->id : std::string_view();
  // The extra step applies to text jobs that come through the engine. A caller of
  // dispatch_pdf_operation gets the outcome without it.
  if (one_of(kPageTexts, id)) return pdf_road_outcome(dispatch_pdf_operation(*this, job, context));
  return dispatch_pdf_operation(*this, job, context);
}

core::Result<core::EngineOutput> dispatch_pdf_operation(const PdfEngine& engine, const core::PlannedJob& job,
                                                        core::JobContext& context) {
  // The deadline comes first, so an expired job ends before a stage is reported or a budget is
  // made.
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  const core::PdfBudget budget = core::pdf_budget_from_job(context);
  const std::string_view id = job.operation != nullptr ? job.operation->id : std::string_view();
  if (one_of(kPageImages, id) || one_of(kPageTexts, id)) return render_pdf_pages(engine.state(), job, context, budget);
  if (id == "tool.pdf.add_watermark" || id == "tool.pdf.add_page_numbers") {
    return stamp_pdf_pages(engine, job, context, budget);
  }
  if (id == "tool.pdf.make_searchable") return make_pdf_searchable(engine, job, context, budget);
  if (one_of(kRestructure, id)) return restructure_pdf(engine.state(), job, context, budget);
  if (one_of(kFromImages, id)) return build_pdf_from_images(engine.state(), job, context, budget);
  // The error wants a path, and front() on an empty list is undefined, so a job without inputs
  // reports an empty path.
  const fs::path path = job.inputs.empty() ? fs::path() : job.inputs.front().path;
  return std::unexpected(core::error_with_detail(ErrorKind::UnsupportedConversion, core::kPdfOperation, path,
                                                 kPdfOperationUnavailable));
}

// Repeats the opening steps of dispatch_pdf_operation instead of calling it, because the renderer
// has to be told ProofOnly and there is no output to return.
core::Result<void> prove_pdf_pages_render(const PdfEngine& engine, const core::PlannedJob& job,
                                          core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  const core::PdfBudget budget = core::pdf_budget_from_job(context);
  const std::string_view id = job.operation != nullptr ? job.operation->id : std::string_view();
  // Narrower than the dispatcher: the text operations use the same renderer there but are refused
  // here.
  if (!one_of(kPageImages, id)) {
    const fs::path path = job.inputs.empty() ? fs::path() : job.inputs.front().path;
    return std::unexpected(core::error_with_detail(ErrorKind::UnsupportedConversion, core::kPdfOperation, path,
                                                   kPdfOperationUnavailable));
  }
  QV_TRY(render_pdf_pages(engine.state(), job, context, budget, PageImageUse::ProofOnly));
  return {};
}

// Looks at the record's domain alone, so it can be asked without an engine at hand.
bool pdf_engine_speaks_for(const core::OperationRecord& record) { return record.domain == core::domain::kPdf; }

// Each PDF record of the catalog ends up among the operations, among the notes, or in both. Both
// happens for a text operation when PDFium is there but text recognition is not: it is offered,
// and the note tells what it lacks.
core::EngineDescriptor pdf_operation_capability(const PdfEngine& engine) {
  const PdfEngineState& state = engine.state();
  const bool pdfium = state.pdfium != nullptr;
  const bool ocr = ocr_service_available(state);
  core::EngineDescriptor descriptor;
  descriptor.display = state.description;
  for (const core::OperationRecord& record : core::operation_catalog()) {
    if (!pdf_engine_speaks_for(record)) continue;
    const std::string id(record.id);
    // A new operation needs its id in one of these tables, a branch below and a branch in
    // dispatch_pdf_operation; without the table entry it is noted as not implemented even if the
    // dispatcher knows it.
    if (!one_of(kBuilt, record.id) && !one_of(kRestructure, record.id) && !one_of(kFromImages, record.id)) {
      descriptor.notes.emplace(id, std::string(kPdfNotImplemented));
      continue;
    }
    if (one_of(kAlwaysServed, record.id)) {
      descriptor.operations.insert(id);
    } else if (one_of(kPageImages, record.id) || one_of(kPageTexts, record.id)) {
      if (!pdfium) {
        descriptor.notes.emplace(id, state.unavailable_reason);
        continue;
      }
      descriptor.operations.insert(id);
      if (one_of(kPageTexts, record.id) && !ocr) descriptor.notes.emplace(id, std::string(kNoTextRecognition));
    } else if (record.id == "tool.pdf.make_searchable") {
      if (pdfium && ocr) {
        descriptor.operations.insert(id);
      } else {
        // Lack of PDFium is given as the reason first; when both are lacking, text recognition
        // goes unmentioned.
        descriptor.notes.emplace(id, pdfium ? std::string(kNoTextRecognition) : state.unavailable_reason);
      }
    } else {
      descriptor.notes.emplace(id, std::string(kPdfNotImplemented));
    }
  }
  return descriptor;
}

core::Result<core::FormatId> pdf_lookup_output_format(std::string_view id, const fs::path& path) {
  if (auto format = core::canonical_format_id(id)) return *format;
  return std::unexpected(
      core::error_with_detail(ErrorKind::UnsupportedConversion, core::kPdfOperation, path, "unregistered output format"));
}

void note_repaired_source(core::JobContext& context, const core::PdfDocument& document,
                          const std::filesystem::path& path) {
  // Sources read without repair leave no note. The text shows the file name alone, not its
  // directory.
  if (!document.repaired) return;
  context.job_notes.push_back(core::ReportNote{
      core::ReportNoteCode::Other,
      fmt::format("{} was damaged and has been repaired; check the result.", path.filename().string())});
}

// "scan.final.pdf" with index 3, total 120 and extension "png" gives "scan.final-003.png", so
// names sort in page order. An index with more digits than the total is written whole.
std::string pdf_numbered_output_name(const fs::path& source, std::uint64_t index, std::uint64_t total,
                                     std::string_view extension) {
  std::string stem;
  const std::string name = source.filename().string();
  if (!name.empty() && name != "." && name != "..") {
    // The last dot starts the extension, unless it is the first character: ".notes" keeps its
    // whole name as the stem.
    const std::size_t dot = name.rfind('.');
    stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  }
  // Reached with a path that has no usable file name, such as an empty one or "..".
  if (stem.empty()) stem = "output";
  const std::size_t width = std::to_string(total).size();
  std::string number = std::to_string(index);
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return stem + "-" + number + "." + std::string(extension);
}

core::EngineDescriptor PdfMetadataEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = "PDF metadata: " + core::pdf_object_library_credit();
  for (const core::OperationRecord& record : core::operation_catalog()) {
    // Records of other domains are passed over without a note; within the metadata domain one
    // operation is served and the others are noted.
    if (record.domain != core::domain::kMetadata) continue;
    if (record.id == "tool.pdf.edit_metadata") {
      descriptor.operations.emplace(record.id);
    } else {
      descriptor.notes.emplace(std::string(record.id), "Audio/video metadata editing is not implemented yet");
    }
  }
  return descriptor;
}

core::Result<core::MetadataValue> PdfMetadataEngine::engine_read_metadata(const core::OperationRecord& record,
                                                                          const core::IntakeRecord& input,
                                                                          const core::MetadataBudget& budget,
                                                                          const core::CancelFlag& cancel) const {
  return read_pdf_metadata(record, input, budget, cancel);
}

core::Result<core::EngineOutput> PdfMetadataEngine::engine_run(const core::PlannedJob& job,
                                                               core::JobContext& context) const {
  return edit_pdf_metadata(job, context);
}

}  // namespace quorvanta::engines::pdf
