// MetadataSummary: what every metadata engine's reader answers, for the
// metadata editor to show: the fields in the engine's order, the notes about
// metadata the editor cannot change, and how many other entries exist.
//
// Immutable once built; shared between threads through MetadataValue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine.h"

namespace quorvanta::core {

struct MetadataField {
  std::string key;                   // the field name the edit parameters use
  std::string label;                 // shown to the user
  std::optional<std::string> value;  // none when the file has no value
  bool editable = true;

  bool operator==(const MetadataField&) const = default;
};

class MetadataSummary final : public MetadataResult {
 public:
  std::vector<MetadataField> fields;
  std::vector<std::string> notes;
  std::uint64_t other_count = 0;  // entries besides the fields above
};

}  // namespace quorvanta::core
