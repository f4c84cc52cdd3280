// One row of the metadata editor: a field as the engine read it and what
// the user made of it. Plain value.
#pragma once

#include <optional>
#include <string>

#include "desktop/ui/text_editor.h"

namespace quorvanta::desktop::editor {

struct MetadataFieldState {
  std::string key;
  std::string engine_label;  // the engine's own label; carried, never shown
  std::optional<std::string> read_value;
  bool editable = true;
  std::string edited;                // starts as the read text (empty when absent)
  std::optional<std::string> error;  // the validation message under the row
  ui::TextEditorContent content;     // the multi-line rows' buffer, in step with `edited`
  bool removed = false;

  // Not removed, and the text differs from the read one.
  bool changed() const { return !removed && edited != read_value.value_or(std::string()); }
  bool touched() const { return removed || changed(); }
  bool operator==(const MetadataFieldState&) const = default;
};

}  // namespace quorvanta::desktop::editor
