// The PDF readers that run on a document once it loaded, over arbitrary
// bytes written to a file and pinned as intake pins a job's input: the
// metadata editor's read of the Info fields, text recovery (the object reader
// and PDFium over the same bytes, page count, first page size, catalog
// language), and the stamp check's proof of a stamped copy, given the source
// itself as its own unchanged copy with no page stamped. Each answers or fails
// with an Error; none crashes, hangs or reads outside the file.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/job/job_context.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/pdf/pdf_metadata.h"
#include "engines/pdf/pdf_stamp_check.h"
#include "engines/pdf/pdf_text_recovery.h"
#include "platform/files/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvanta;

// One folder and one engine for the whole run; PDFium is the library built
// beside this program.
struct Fixture {
  fs::path folder;
  fs::path input;
  std::shared_ptr<const engines::pdf::PdfEngine> engine;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "quorvanta-pdf-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    input = folder / "in.pdf";
    const fs::path library = fs::read_symlink("/proc/self/exe").parent_path() / "libpdfium.so";
    engine = engines::pdf::new_pdf_engine(engines::pdf::PdfiumLocations{library, std::nullopt, false});
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

core::PdfBudget small_budget() {
  core::PdfBudget budget;
  budget.cancel = core::new_cancel_flag();
  budget.input_byte_limit = 1 << 20;
  budget.allocation_limit = 64 << 20;
  budget.max_image_side = 4096;
  budget.output_byte_limit = 8 << 20;
  budget.entry_limit = 1000;
  budget.depth_limit = 64;
  budget.timeout = std::chrono::seconds(10);
  budget.time_left = budget.timeout;
  budget.started = std::chrono::steady_clock::now();
  return budget;
}

void read_metadata(const core::IntakeRecord& record) {
  const core::OperationRecord* edit = core::find_operation("tool.pdf.edit_metadata");
  if (edit == nullptr) std::abort();
  core::MetadataBudget limits;
  limits.intake.max_input_bytes = 1 << 20;
  limits.intake.max_decode_alloc_bytes = 64 << 20;
  limits.engine.max_output_entries = 1000;
  limits.engine.max_output_depth = 64;
  limits.start = std::chrono::steady_clock::now();
  (void)engines::pdf::read_pdf_metadata(*edit, record, limits, core::new_cancel_flag());
}

void recover_text(const engines::pdf::PdfEngine& engine, const core::IntakeRecord& record, const fs::path& folder) {
  core::PlannedJob plan;
  plan.inputs.push_back(record);
  plan.destination = folder;
  plan.operation = core::find_operation("convert.pdf.docx");
  core::EngineLimits limits;
  limits.max_output_entries = 1000;
  limits.max_output_depth = 64;
  core::JobContext context = core::new_job_context(plan, limits, core::new_cancel_flag(), nullptr);
  context.intake_limits.max_input_bytes = 1 << 20;
  context.intake_limits.max_decode_alloc_bytes = 64 << 20;
  context.intake_limits.max_image_side = 4096;
  (void)engines::pdf::recover_pdf_text(engine, plan, context);
}

void check_unstamped_copy(std::span<const std::uint8_t> bytes, const fs::path& input) {
  auto context = std::make_shared<engines::pdf::StampCheckContext>();
  context->budget = small_budget();
  context->source = core::PdfSourceBytes::own(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  auto document = core::load_pdf_document(context->source, context->budget, input);
  if (!document) return;
  auto pages = core::pdf_page_tree(*document, context->budget, input);
  if (!pages) return;
  auto dangling = core::pdf_walk_catalog(*document, core::PdfCatalogWalk::Root, context->budget, input);
  if (dangling) context->dangling = std::move(*dangling);
  context->records.resize(pages->size());
  const platform::UniqueFd fd(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) std::abort();
  (void)engines::pdf::verify_stamped_pdf(*context, fd.get(), "/out/stamped.pdf");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size > (1 << 20)) return 0;
  {
    std::ofstream out(fixture.input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  core::PinnedInputs inputs = core::new_pinned_inputs_default();
  const auto id = core::inspect_input(inputs, fixture.input.string(), core::IntakeMode::Lenient);
  if (!id) std::abort();
  const core::IntakeRecord record = *core::find_pinned_input(inputs, *id);
  read_metadata(record);
  recover_text(*fixture.engine, record, fixture.folder);
  check_unstamped_copy(std::span<const std::uint8_t>(data, size), fixture.input);
  return 0;
}
