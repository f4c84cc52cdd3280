// The check of a written e-book before it is published: exactly the kind of
// package the EPUB writer makes. The file and its expansion are bounded,
// "mimetype" comes first and stored, every entry is UTF-8 text, every XML
// entry is well-formed under a nesting limit, and the container, package
// document, navigation document and spine hang together.
//
// Runs on the job's worker; the cancellation flag, which another thread may
// set, is read once per entry and once per XML element.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "core/output/output_validator.h"

namespace quorvanta::engines::documents {

struct EpubCheckContext {
  std::uint64_t byte_limit = 0;
  core::CancelFlag cancel;  // may be null
  core::MonotonicInstant deadline;
};

core::Result<void> validate_epub(std::string_view bytes, const std::filesystem::path& path,
                                 const EpubCheckContext& context);

// Re-reads a staged book under the byte limit and validates it.
class EpubValidator final : public core::FileValidator {
 public:
  explicit EpubValidator(EpubCheckContext context) : context_(std::move(context)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override;

 private:
  EpubCheckContext context_;
};

}  // namespace quorvanta::engines::documents
