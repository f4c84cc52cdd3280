// One file on the shelf: its path as received, whether it was found and is a
// folder at the last refresh, and its thumbnail. A plain value.
#pragma once

#include <filesystem>
#include <optional>

#include "desktop/jobs/preview_tasks.h"

namespace quorvanta::desktop::shelf {

struct ShelfItem {
  std::optional<jobs::ImageHandle> preview;
  std::filesystem::path path;
  bool missing = false;
  bool is_folder = false;

  bool operator==(const ShelfItem& o) const {
    const auto preview_id = [](const ShelfItem& i) { return i.preview ? i.preview->id : 0; };
    return path == o.path && missing == o.missing && is_folder == o.is_folder &&
           preview_id(*this) == preview_id(o) && preview.has_value() == o.preview.has_value();
  }
};

}  // namespace quorvanta::desktop::shelf
