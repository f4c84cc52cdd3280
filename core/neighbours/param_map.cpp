/*
 * Reads values from a parameter map and passes whole maps through a validator held in one atomic
 * function pointer.
 */
#include "core/neighbours/param_map.h"

#include <atomic>

namespace quorvanta::core {
namespace {
std::atomic<ParamValidator> g_validator{nullptr};
}

const ParamValue* params_lookup(const ParamMap& params, std::string_view key) {
  auto it = params.find(key);
  return it == params.end() ? nullptr : &it->second;
}

const IndexList* params_order(const ParamMap& params) {
  const ParamValue* value = params_lookup(params, "order");
  if (value == nullptr) return nullptr;
  // get_if gives null when "order" holds another type, so that counts as no order.
  const auto* list = std::get_if<IndexList>(value);
  return (list != nullptr && !list->empty()) ? list : nullptr;
}

void set_param_validator(ParamValidator validator) { g_validator.store(validator); }

Result<ParamMap> validate_tool_params(const OperationRecord& record, ParamMap params) {
  // Loaded once, so the null check and the call see the same pointer.
  ParamValidator validator = g_validator.load();
  if (validator == nullptr) return params;
  return validator(record, std::move(params));
}

}  // namespace quorvanta::core
