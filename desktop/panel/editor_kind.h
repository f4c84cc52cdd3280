// How the panel and the wheel treat an operation: its options form, the
// editor window it opens, one of the special actions, or an editor that
// does not exist yet. Pure; safe on any thread.
//
//   0  no editor: the options form
//   1  an options-family, page-order or adjust editor whose parameters the
//      form can show: the options form
//   2  crop, trim, redaction and bleep editors     3  vectorize
//   4  annotate      5  add background      6  colours      7  metadata
//   8  AirDrop (unavailable here)    9  put on the shelf
//   10 the checksums window          11 the duplicates window
//   12 an editor that is not available yet: a note, then the options form
#pragma once

#include <cstdint>
#include <string_view>

#include "core/catalog/operation_record.h"

namespace quorvanta::desktop::panel {

std::uint8_t tool_editor_kind(const core::OperationRecord& record);

// The code of the catalog row `operation_id`; 0 for an id the catalog lacks.
std::uint8_t tool_editor_kind_of(std::string_view operation_id);

}  // namespace quorvanta::desktop::panel
