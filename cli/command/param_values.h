// --param values on the command line: KEY=VALUE texts typed by the
// operation's own parameter declarations, the colour syntax shared with
// --background and --color, and the check of a whole map against the
// operation. Every refusal is a usage failure. Pure apart from the file
// checks of the map validation; thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/present/cli_failure.h"
#include "core/catalog/operation_record.h"
#include "core/params/param_spec.h"

namespace quorvanta::cli {

inline constexpr std::string_view kColorProblem = "expected #RRGGBB or R,G,B (0..=255)";

// "#RRGGBB" (either case, the '#' optional) or "R,G,B" with decimal 0..=255.
std::expected<core::ParamColor, std::string> parse_color_value(std::string_view text);

// The value of one text under `spec`, or the problem ("expected an integer").
std::expected<core::ParamValue, std::string> read_param_text(const core::ParamSpec& spec, std::string_view text);

// The texts in order, typed and then checked with validate_cli_params.
CliResult<core::ParamMap> parse_param_value(const core::OperationRecord& operation,
                                            std::span<const std::string> texts);

// validate_tool_params on a copy; answers `params` unchanged when it passes.
CliResult<core::ParamMap> validate_cli_params(const core::OperationRecord& operation,
                                              const core::ParamMap& params);

}  // namespace quorvanta::cli
