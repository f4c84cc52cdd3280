/*
 * Builds the strings for one trashed item: a numbered candidate name, the text of its info file,
 * and the local date stamp that text takes.
 */
#include "platform/trash/trash_names.h"

#include <fmt/format.h>

namespace quorvanta::platform {

std::string trash_candidate_name(std::string_view name, unsigned n) {
  if (n <= 1) return std::string(name);
  // A name whose only dot is its first character, and "..", have no extension.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..")
    return fmt::format("{} {}", name, n);
  return fmt::format("{} {}.{}", name.substr(0, dot), n, name.substr(dot + 1));
}

std::string trashinfo_text(std::string_view encoded_path, std::string_view deletion_date) {
  return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", encoded_path, deletion_date);
}

IoResult<std::string> trash_deletion_date(std::time_t now) {
  // Times before the epoch are refused with the same error as a failed conversion.
  if (now < 0) return io_other("localtime_r failed");
  std::tm local{};
  if (!::localtime_r(&now, &local)) return io_other("localtime_r failed");
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace quorvanta::platform
