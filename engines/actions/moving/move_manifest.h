// The scan of one item that is moved by copying: one entry per source entry,
// every folder before its contents. Filled by the copy half of the move; the
// publication and the removal of the originals read it. Plain values.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/hash/sha256.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::actions {

// Why an item is copied instead of renamed.
enum class CopyReason { AnotherVolume, RenameUnsafe };

struct MoveManifestEntry {
  platform::EntryRoute source;
  std::filesystem::path display_path;
  std::filesystem::path relative_path;  // empty for the item itself
  std::optional<std::size_t> parent_index;
  platform::EntryMetadata metadata;  // as scanned
  std::optional<std::string> link_target;
  // Regular files: the content's digest and when it was taken.
  std::optional<core::Sha256Digest> sha256;
  std::optional<std::chrono::system_clock::time_point> digest_time;
};

struct MoveManifest {
  std::vector<MoveManifestEntry> entries;
  // Special or driver-managed entries were left out of the scan.
  bool skipped_entries = false;
};

}  // namespace quorvanta::engines::actions
