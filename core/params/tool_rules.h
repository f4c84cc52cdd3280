// Parameter rules that belong to particular tools rather than to a kind:
// exclusive pairs of keys, the fit tool's quality floor, palette colour lists
// and output-name suffixes. Pure functions.
#pragma once

#include <span>
#include <string_view>

#include "core/error/result.h"
#include "core/params/param_spec.h"

namespace quorvanta::core {

// Keys that may not be given together; checked on the map as given.
Result<void> check_exclusive_params(std::string_view operation_id, const ParamMap& params);

// The rules that read the map after defaults were filled in (all but the
// metadata tools' edits).
Result<void> check_tool_rules(std::string_view operation_id, std::span<const ParamSpec> specs,
                              const ParamMap& params);

// A "suffix" value: 1-48 characters, no controls, "/" or "\", and neither
// beginning nor ending with "." or a space.
bool suffix_is_valid(std::string_view suffix);

}  // namespace quorvanta::core
