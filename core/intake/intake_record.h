// IntakeRecord: what intake pinned about one selected input (path, size,
// modification time, identity, kind and detected format). A record never
// changes after intake; it is a plain value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error/format_id.h"
#include "core/format/format_table.h"
#include "platform/files/entry_identity.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::core {

struct IntakeRecord {
  std::uint64_t id = 0;
  std::filesystem::path path;  // absolute display path
  std::string file_name;       // final component of the path; empty when it has none
  std::uint64_t size = 0;
  platform::ModifiedTime modified;
  platform::EntryIdentity identity;
  // The parent folder's route at intake; absent for a root route.
  std::optional<platform::EntryIdentity> parent_identity;
  bool is_regular = false;
  bool is_directory = false;
  std::optional<FormatId> format;
  SniffClass confidence = SniffClass::ExtensionOnly;  // ExtensionOnly without detection
  bool extension_mismatch = false;
  std::optional<FormatId> extension_format;  // what the extension alone names

  bool operator==(const IntakeRecord&) const = default;
};

}  // namespace quorvanta::core
