#include "core/plan/plan_checks.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/catalog/operation_record.h"

namespace quorvanta::core {

SizeBound size_bound_for_domain(const IntakeLimits& limits, std::uint8_t domain) {
  if (domain == domain::kMedia) return {"max_stream_input_bytes", limits.max_stream_input_bytes};
  if (domain == domain::kArchive)
    return {"max_archive_input_bytes", limits.max_archive_input_bytes};
  return {"max_input_bytes", limits.max_input_bytes};
}

bool limits_are_positive(const IntakeLimits& limits) {
  return limits.max_input_bytes != 0 && limits.max_archive_input_bytes != 0 &&
         limits.max_stream_input_bytes != 0 && limits.max_decode_alloc_bytes != 0 &&
         limits.max_image_side != 0;
}

Result<void> check_destination_folder(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return std::unexpected(
        error_from_io("inspect destination", folder, IoError::from_errno(errno), true));
  }
  if (!S_ISDIR(status.st_mode)) {
    return std::unexpected(error_new(ErrorKind::OutputNotWritable, "inspect destination", folder,
                                     "destination must be a directory"));
  }
  return {};
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty() || parent == path || !path.has_relative_path()) return std::nullopt;
  return parent;
}

}  // namespace quorvanta::core
