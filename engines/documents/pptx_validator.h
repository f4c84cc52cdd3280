// The re-read check of a written PowerPoint package before publication: the
// same entries and nothing else, every XML part byte-identical to what was
// written, every relationship internal and resolvable, the slide list in
// slide order, one JPEG per slide of the recorded size that decodes within
// budget, and the notes reading back as written. Any difference is
// ValidationFailed.
//
// The check may run on another thread than the conversion; it owns the
// package and shares only the cancellation flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/job/job_context.h"
#include "core/output/output_validator.h"
#include "engines/documents/pptx_package.h"

namespace quorvanta::engines::documents {

struct PptxValidationContext {
  core::CancelFlag cancel;
  std::filesystem::path path;
  core::MonotonicInstant deadline;
  core::MonotonicClock clock;
};

// Cancelled "PowerPoint validation cancelled", then LimitsExceeded
// "PowerPoint validation deadline exceeded".
core::Result<void> pptx_validation_checkpoint(const PptxValidationContext& context);

core::Result<void> validate_pptx_package(int fd, const PresentationPackage& package, std::uint64_t output_limit,
                                         const core::IntakeLimits& limits, const PptxValidationContext& context);

// The paragraphs of a notes slide: the texts of its <a:t> elements, <a:br/>
// as a line feed, one entry per <a:p>.
core::Result<std::vector<std::string>> extract_notes_paragraphs(std::string_view notes_slide,
                                                                const std::filesystem::path& path);

// "_rels/.rels" belongs to the package root (""); "<folder>/_rels/<file>.rels"
// to "<folder>/<file>"; other names to nothing.
std::optional<std::string> rels_owner_part(std::string_view name);

// `target` taken relative to the owner's folder; none for an empty target,
// one holding '#', '%', ':', '?' or '\', an absolute one, or one that climbs
// above the package root.
std::optional<std::string> resolve_relationship_target(std::string_view owner, std::string_view target);

class PptxOutputValidator final : public core::FileValidator {
 public:
  PptxOutputValidator(PresentationPackage package, core::CancelFlag cancel, core::MonotonicInstant deadline,
                      core::MonotonicClock clock, std::uint64_t output_limit, core::IntakeLimits limits)
      : package_(std::move(package)), cancel_(std::move(cancel)), deadline_(deadline), clock_(std::move(clock)),
        output_limit_(output_limit), limits_(limits) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override;

 private:
  PresentationPackage package_;
  core::CancelFlag cancel_;
  core::MonotonicInstant deadline_;
  core::MonotonicClock clock_;
  std::uint64_t output_limit_;
  core::IntakeLimits limits_;
};

}  // namespace quorvanta::engines::documents
