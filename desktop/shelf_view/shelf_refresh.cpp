/*
 * Walks a list of shelf items, asks the file system about each path and decodes previews for the
 * early ones. An unreadable path is marked missing, a failed decode leaves no preview, and the
 * walk goes on. Items keep their order and number.
 */
#include "desktop/shelf_view/shelf_refresh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/imaging/preview.h"
#include "core/job/cancel_flag.h"

namespace quorvanta::desktop::shelf {
namespace {

// A thumbnail of at most 64 px for a file of at most 8 MiB; none on any
// failure.
std::optional<jobs::ImageHandle> thumbnail(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Tests the open descriptor, so the checks apply to the same file the decoder reads.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kThumbnailInputBytes) {
    ::close(fd);
    return std::nullopt;
  }
  core::IntakeLimits limits;
  limits.max_input_bytes = kThumbnailInputBytes;
  // The fresh flag is not the caller's: a decode under way is not stopped by a cancel.
  auto picture = core::decode_preview_desktop(fd, canonical, kThumbnailSide, limits, core::new_cancel_flag());
  if (!picture) return std::nullopt;
  return jobs::make_image_handle(std::move(picture->rgba), picture->width, picture->height);
}

}  // namespace

std::vector<ShelfItem> shelf_refresh_items(std::vector<ShelfItem> items, const std::atomic<bool>& cancel) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (cancel.load()) break;
    ShelfItem& item = items[i];
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(item.path, ec);
    if (ec || !std::filesystem::exists(status)) {
      // The old preview stays, as the reset below is not reached.
      item.missing = true;
      item.is_folder = false;
      continue;
    }
    item.missing = false;
    item.is_folder = std::filesystem::is_directory(status);
    item.preview.reset();
    // The limit counts positions, folders and missing files included.
    if (!item.is_folder && i < kThumbnailItems) item.preview = thumbnail(item.path);
  }
  return items;
}

}  // namespace quorvanta::desktop::shelf
