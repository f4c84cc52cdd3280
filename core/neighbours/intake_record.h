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

namespace quorvanta::core {

__extension__ typedef unsigned __int128 FileIdBits;

struct EntryIdentity {
  FileIdBits file_id = 0;
  std::uint64_t device = 0;

  bool operator==(const EntryIdentity&) const = default;
};

struct IntakeRecord {
  std::uint64_t id = 0;
  std::filesystem::path path;  // absolute display path
  std::string file_name;
  std::uint64_t size = 0;
  EntryIdentity identity;
  std::optional<EntryIdentity> parent_identity;
  bool is_regular = false;
  bool is_directory = false;
  std::optional<FormatId> format;
};

}  // namespace quorvanta::core
