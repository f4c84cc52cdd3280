#include "core/texts/byte_size.h"

#include <fmt/format.h>

namespace quorvanta::core {

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{}\u00a0B", bytes);
  if (bytes < 1000000) return fmt::format("{}\u00a0KB", bytes / 1000);
  const double megabytes = static_cast<double>(bytes) / 1e6;
  // 999.96 MB would print as "1000.0 MB": from there on it is a gigabyte.
  if (megabytes < 999.95) return fmt::format("{:.1f}\u00a0MB", megabytes);
  return fmt::format("{:.1f}\u00a0GB", static_cast<double>(bytes) / 1e9);
}

}  // namespace quorvanta::core
