// An editor window's view, by the operation id of its tool. Until the
// editors are built every tool shows its placeholder. Pure function;
// interface thread.
#pragma once

#include <string>

#include "desktop/editor/editor_message.h"
#include "desktop/look/palette.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::editor {

ui::Element<Message> editor_view(const std::string& tool, const look::Theme& theme);

}  // namespace quorvanta::desktop::editor
