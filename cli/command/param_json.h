// Readers of the structured --param values written as JSON: time ranges,
// rectangles, page lists, orderings, regions and time lists. Each reads one
// complete document; white space may surround it, nothing else may follow.
// A refusal is the reader's description naming the line and column.
// Pure functions; thread-safe.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/params/param_spec.h"

namespace quorvanta::cli {

// The value of `kind` (TimeRange, Rect, PageList, Order, Regions or TimeList)
// read from `text`, or the problem.
std::expected<core::ParamValue, std::string> read_structured_param(core::ParamKind kind, std::string_view text);

}  // namespace quorvanta::cli
