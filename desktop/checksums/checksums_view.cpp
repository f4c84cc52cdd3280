#include "desktop/checksums/checksums_view.h"

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "desktop/look/builders.h"

namespace quorvanta::desktop::checksums {
namespace {

std::string file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return core::utf8_lossy(name.string());
}

}  // namespace

ui::Element<Message> checksums_view(const ChecksumWindow&, const look::Theme& theme) {
  return look::placeholder_view<Message>(theme, "Checksums", "This window arrives in a later version.");
}

std::string checksums_title(const ChecksumWindow& c) {
  if (c.checksum_file) return "Verify · " + file_name(*c.checksum_file);
  if (c.files.size() == 1) return "Checksums · " + file_name(c.files.front());
  return fmt::format("Checksums · {} files", c.files.size());
}

}  // namespace quorvanta::desktop::checksums
