// The least form of an intake record that the job framework reads: what
// was pinned about one selected input when it was taken in.
//
// The intake module owns intake itself; records are plain values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error/format_id.h"
#include "platform/files/entry_identity.h"

namespace quorvanta::core {

struct IntakeRecord {
  std::uint64_t id = 0;
  std::filesystem::path path;  // absolute display path
  std::string file_name;
  std::uint64_t size = 0;
  platform::EntryIdentity identity;
  std::optional<platform::EntryIdentity> parent_identity;
  bool is_regular = false;
  bool is_directory = false;
  std::optional<FormatId> format;
};

}  // namespace quorvanta::core
