// The vectorize editor's messages: the inspector's controls (presets,
// sliders, options, compare mode, divider, the ADVANCED section), the
// canvas's scale factor, and the answers of the preview pipeline's tasks,
// each stamped with the source generation (and trace generation and render
// number) it was started under. Values; shared handles compare by identity.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "desktop/editor/vectorize/vectorize_types.h"
#include "desktop/jobs/preview_tasks.h"

namespace quorvanta::desktop::editor::vectorize {

struct SelectPreset {
  std::string word;
  bool operator==(const SelectPreset&) const = default;
};
struct SetParam {
  std::string key;
  double value = 0;
  bool operator==(const SetParam&) const = default;
};
struct SetOption {
  std::string key;
  std::string word;
  bool operator==(const SetOption&) const = default;
};
struct SetCompareMode {
  CompareMode mode = CompareMode::Split;
  bool operator==(const SetCompareMode&) const = default;
};
// A position as a fraction of the canvas width.
struct SetDivider {
  float position = 0.5f;
  bool operator==(const SetDivider&) const = default;
};
struct ToggleAdvanced {
  bool operator==(const ToggleAdvanced&) const = default;
};
struct ScaleFactorChanged {
  float factor = 1;
  bool operator==(const ScaleFactorChanged&) const = default;
};

using SourceResult = std::expected<SourceHandle, std::string>;
using TraceResult = std::expected<TraceHandle, std::string>;

struct SourceLoaded {
  std::uint64_t source_generation = 0;
  SourceResult result;
  bool operator==(const SourceLoaded&) const = default;
};
// The debounce's answer; a cancelled wait carries its failure ("Preview
// canceled") and is dropped.
struct TraceDue {
  std::uint64_t source_generation = 0;
  std::uint64_t trace_generation = 0;
  std::optional<std::string> failure;
  bool operator==(const TraceDue&) const = default;
};
struct TraceDone {
  std::uint64_t source_generation = 0;
  std::uint64_t trace_generation = 0;
  TraceResult result;
  bool operator==(const TraceDone&) const = default;
};
struct RenderDone {
  std::uint64_t source_generation = 0;
  std::uint64_t trace_generation = 0;
  std::uint64_t render_number = 0;
  jobs::ImageResult result;
  bool operator==(const RenderDone& o) const {
    if (source_generation != o.source_generation || trace_generation != o.trace_generation ||
        render_number != o.render_number || result.has_value() != o.result.has_value()) {
      return false;
    }
    return result ? result->id == o.result->id : result.error() == o.result.error();
  }
};

using VectorizeMessage = std::variant<SelectPreset, SetParam, SetOption, SetCompareMode, SetDivider, ToggleAdvanced,
                                      ScaleFactorChanged, SourceLoaded, TraceDue, TraceDone, RenderDone>;

}  // namespace quorvanta::desktop::editor::vectorize
