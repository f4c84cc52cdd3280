// Nested PDF jobs: a document conversion that needs pages rendered or text
// recovered from a PDF of its own takes that PDF in as a private input and
// plans the PDF operation on a registry that holds only the PDF engine.
// Everything runs on the calling job's worker.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/engine/engine.h"
#include "core/engine/engine_registry.h"
#include "core/intake/pinned_inputs.h"
#include "engines/pdf/pdf_engine.h"

namespace quorvanta::engines::documents {

// A registry holding nothing but `pdf_engine`.
core::EngineRegistry private_pdf_registry(std::shared_ptr<const pdf::PdfEngine> pdf_engine);

// Takes the private file `pdf` into `pinned` and answers a copy of its
// record; `missing` when the table then holds none.
core::Result<core::IntakeRecord> pin_private_pdf(core::PinnedInputs& pinned, const std::filesystem::path& pdf,
                                                 core::Error missing);

// The first job of `operation` planned for `input` alone with the built-in
// default limits and no destination (beside the input); `missing` when the
// plan has no job.
core::Result<core::PlannedJob> plan_nested_pdf_job(std::string_view operation, const core::IntakeRecord& input,
                                                   core::ParamMap params, const core::EngineRegistry& registry,
                                                   core::Error missing);

}  // namespace quorvanta::engines::documents
