// InputRegistry: the application's shared table of taken-in inputs (intake
// records keyed by input id). The interface thread and background tasks lock
// it only to take inputs in or copy records out, never while planning,
// decoding or submitting; views and the HUD refresh only try the lock.
//
// A failure inside a holder of the lock is contained: the holder's task fails
// with its own "registry unavailable" text and the registry stays usable.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/intake/pinned_inputs.h"

namespace quorvanta::desktop::jobs {

struct InputRegistry {
  std::mutex mutex;
  core::PinnedInputs table = core::new_pinned_inputs_default();
};

using SharedInputRegistry = std::shared_ptr<InputRegistry>;

// Runs `body` with the table locked; a body that throws answers
// `unavailable_text` instead of unwinding into the caller.
template <class F>
auto with_input_registry(InputRegistry& registry, std::string_view unavailable_text, F&& body)
    -> std::expected<typename std::invoke_result_t<F, core::PinnedInputs&>::value_type, std::string> {
  try {
    std::lock_guard lock(registry.mutex);
    return body(registry.table);
  } catch (...) {
    return std::unexpected(std::string(unavailable_text));
  }
}

// Takes each path in (lenient intake: folders and unrecognised files too)
// and answers the new input ids in order, or the first failure's text.
std::expected<std::vector<std::uint64_t>, std::string> register_inputs(
    InputRegistry& registry, const std::vector<std::filesystem::path>& paths);

// Copies of the records under `ids`, in order; `missing_text` for the first
// id that is not registered.
std::expected<std::vector<core::IntakeRecord>, std::string> lookup_inputs(
    const core::PinnedInputs& table, const std::vector<std::uint64_t>& ids, std::string_view missing_text);

}  // namespace quorvanta::desktop::jobs
