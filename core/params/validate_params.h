// The one gate every request's parameters pass: validate_tool_params checks a
// parameter map against an operation's declarations, fills in defaults,
// applies the rules of particular tools and returns the normalised map that
// engines read without checking again.
//
// It takes the operation's id and its declared specs (the catalog row's id
// and parameter list). Thread-safe; reads the file system only to inspect
// file references.
#pragma once

#include <span>
#include <string_view>

#include "core/error/result.h"
#include "core/params/param_spec.h"

namespace quorvanta::core {

// The normalised map, or the first failure: an InvalidOptions error of
// "validate parameters" whose detail is "<key>: <message>" (metadata edits
// and file references fail with the errors of their own steps). A refused map
// is dropped whole.
Result<ParamMap> validate_tool_params(std::string_view operation_id,
                                      std::span<const ParamSpec> specs, ParamMap params);

// The declared default of `spec`, or none for kinds and specs without one.
std::optional<ParamValue> param_default_value(const ParamSpec& spec);

}  // namespace quorvanta::core
