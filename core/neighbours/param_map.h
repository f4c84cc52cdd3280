// The least form of parameter specifications and values that the job
// framework reads: the kind of a declared parameter, the values a request
// carries as an ordered map, and the validation hook planning calls.
//
// Plain values; the validation hook is installed once at start-up by the
// parameters module and read from any thread afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::core {

enum class ParamKind : std::uint8_t { Int, Float, Bool, Choice, Color, Text, IndexList };

struct ParamSpec {
  std::string_view key;
  ParamKind kind = ParamKind::Text;
};

using IndexList = std::vector<std::uint32_t>;
using ParamValue = std::variant<std::int64_t, double, bool, std::string, IndexList>;
using ParamMap = std::map<std::string, ParamValue, std::less<>>;

const ParamValue* params_lookup(const ParamMap& params, std::string_view key);

// The "order" index list of a parameter map when it holds a non-empty one.
const IndexList* params_order(const ParamMap& params);

struct OperationRecord;

// Checks and normalises a request's parameters for an operation. Until the
// parameters module installs its validator, the map passes unchanged.
using ParamValidator = Result<ParamMap> (*)(const OperationRecord&, ParamMap);
void set_param_validator(ParamValidator validator);
Result<ParamMap> validate_tool_params(const OperationRecord& record, ParamMap params);

}  // namespace quorvanta::core
