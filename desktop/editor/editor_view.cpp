#include "desktop/editor/editor_view.h"

#include "desktop/look/builders.h"

namespace quorvanta::desktop::editor {

ui::Element<Message> editor_view(const std::string& tool, const look::Theme& theme) {
  return look::placeholder_view<Message>(theme, tool, "This editor arrives in a later version.");
}

}  // namespace quorvanta::desktop::editor
