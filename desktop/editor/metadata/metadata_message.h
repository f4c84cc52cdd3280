// The metadata editor's own messages (carried by the host's Metadata
// message) and what its read task answers. Plain values; the read's answer
// is shared, so copies stay cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/metadata_summary.h"
#include "core/intake/intake_record.h"
#include "desktop/ui/text_editor.h"

namespace quorvanta::desktop::editor {

// One successful read: the pinned input, the engine's report and the name
// the edited copy will get.
struct MetadataLoad {
  core::IntakeRecord intake;
  std::vector<core::MetadataField> entries;  // in the engine's order
  std::vector<std::string> notes;
  std::uint64_t other_tag_count = 0;
  std::string output_name;
  bool operator==(const MetadataLoad&) const = default;
};

using MetadataLoadResult = std::expected<MetadataLoad, std::string>;

namespace metadata_msg {
struct Loaded {
  std::uint64_t generation = 0;
  std::shared_ptr<const MetadataLoadResult> result;
  bool operator==(const Loaded& o) const {
    return generation == o.generation && (result == o.result || (result && o.result && *result == *o.result));
  }
};
struct FieldEdited { std::string text; std::size_t row = 0; bool operator==(const FieldEdited&) const = default; };
struct FieldAction { ui::TextEditAction action; std::size_t row = 0; bool operator==(const FieldAction&) const = default; };
struct RemoveField { std::size_t row = 0; bool operator==(const RemoveField&) const = default; };
struct KeepField { std::size_t row = 0; bool operator==(const KeepField&) const = default; };
struct RemoveAll { bool on = false; bool operator==(const RemoveAll&) const = default; };
}  // namespace metadata_msg

using MetadataMessageVariant =
    std::variant<metadata_msg::Loaded, metadata_msg::FieldEdited, metadata_msg::FieldAction,
                 metadata_msg::RemoveField, metadata_msg::KeepField, metadata_msg::RemoveAll>;

struct MetadataMessage {
  MetadataMessageVariant value;
  bool operator==(const MetadataMessage&) const = default;
};

}  // namespace quorvanta::desktop::editor
