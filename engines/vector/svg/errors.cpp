/*
 * Builds the errors of the SVG checks; the nesting and repetition errors are both LimitsExceeded
 * and go through vector_error, so the operation name is filled in at one place.
 */
#include "engines/vector/svg/errors.h"

namespace quorvanta::vector::svg {

core::Error vector_error(core::ErrorKind kind, const std::filesystem::path& path,
                         std::string_view detail) {
  return core::error_with_detail(kind, kVectorOperation, path, detail);
}

core::Error nesting_depth_error(const std::filesystem::path& path) {
  return vector_error(core::ErrorKind::LimitsExceeded, path, kNestingDepthText);
}

core::Error repetition_error(const std::filesystem::path& path) {
  return vector_error(core::ErrorKind::LimitsExceeded, path, kRepetitionText);
}

}  // namespace quorvanta::vector::svg
