// The colours editor's own messages, carried by the host's Colors message:
// the card settings, copying, stepping between inputs, saving every card,
// and the answers of its background work (a finished search, a started
// save, a clipboard write, the end of a check mark). Plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/editor/color_search/colors_result.h"
#include "desktop/jobs/planning_tasks.h"

namespace quorvanta::desktop::editor {

struct Message;

namespace colors_msg {
struct SetCount { std::uint8_t count = 6; bool operator==(const SetCount&) const = default; };
struct SetIncludePhoto { bool include = true; bool operator==(const SetIncludePhoto&) const = default; };
struct SetFormat { std::string_view format; bool operator==(const SetFormat&) const = default; };
struct CopyColor { std::size_t index = 0; bool operator==(const CopyColor&) const = default; };
struct CopyAll { bool operator==(const CopyAll&) const = default; };
struct CopiedExpired { std::uint64_t note_generation = 0; bool operator==(const CopiedExpired&) const = default; };
// The clipboard write of the copy with this note generation finished:
// none, or the sentence of its failure.
struct ClipboardWritten {
  std::uint64_t note_generation = 0;
  std::optional<std::string> error;
  bool operator==(const ClipboardWritten&) const = default;
};
struct StepInput { std::int32_t step = 1; bool operator==(const StepInput&) const = default; };
struct SaveAll { bool operator==(const SaveAll&) const = default; };
struct ColorsFound {
  std::uint64_t source_generation = 0;
  std::size_t input_index = 0;
  std::uint32_t count = 6;
  ColorsResult result;
  bool operator==(const ColorsFound&) const = default;
};
// The save task's answer: the batches it submitted, its error, and the host
// message to carry on with (compared by identity).
struct ColorsSaved {
  std::uint64_t source_generation = 0;
  std::vector<jobs::PlanSubmitted> submitted;
  std::optional<std::string> error;
  std::shared_ptr<const Message> follow_up;
  bool operator==(const ColorsSaved&) const = default;
};
}  // namespace colors_msg

using ColorsMessage =
    std::variant<colors_msg::SetCount, colors_msg::SetIncludePhoto, colors_msg::SetFormat, colors_msg::CopyColor,
                 colors_msg::CopyAll, colors_msg::CopiedExpired, colors_msg::ClipboardWritten, colors_msg::StepInput,
                 colors_msg::SaveAll, colors_msg::ColorsFound, colors_msg::ColorsSaved>;

}  // namespace quorvanta::desktop::editor
