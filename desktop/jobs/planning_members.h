// The planning tasks of the editors and windows (edit metadata, clean for
// sharing, checksums of a selection, get colors, recipes), the learned-order
// key of a drop, and the launch-at-login task of the settings window.
//
// Planning runs on copies of the records; the registry is never held while
// a plan is submitted. Get colors and recipes plan every request first and
// submit nothing when one plan fails; then they submit plan by plan until
// the pool refuses one, and answer the batches submitted with the refusal.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/job/cancel_flag.h"
#include "core/plan/operation_plan.h"
#include "core/ranking/learned_order.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/jobs/planning_tasks.h"
#include "desktop/wheel/wheel_kind.h"

namespace quorvanta::desktop::jobs {

// One prepared request of an editor: the input's record and how to plan it.
struct PreparedRequest {
  core::IntakeRecord record;
  std::string operation_id;
  core::ParamMap params;
  core::PlanOptions options;
};

// The answer of the tasks that submit several batches.
struct BatchesSubmitted {
  std::vector<PlanSubmitted> batches;
  std::optional<std::string> failure;  // the submission that stopped the loop
};
using BatchesResult = std::expected<BatchesSubmitted, std::string>;

// The metadata editor's save, titled "Edit metadata".
PlanSubmitResult edit_metadata_task(JobRuntimeShared& runtime, const core::EngineRegistry& engines,
                                    const PreparedRequest& request);

// Clean for sharing of a prepared input, or of one path still to look up in
// the registry; a set cancel flag submits nothing ("Clean for sharing:
// canceled").
struct CleanRequest {
  std::variant<core::IntakeRecord, std::filesystem::path> input;
  std::string operation_id;
  core::ParamMap params;
  core::PlanOptions options;
  core::CancelFlag cancel;  // may be null
};
PlanSubmitResult clean_for_sharing_task(JobRuntimeShared& runtime, const core::EngineRegistry& engines,
                                        const inputs::InputRegistry& registry, const CleanRequest& request);

// The checksums window's selection, planned by the window's own planner.
using ChecksumsPlanner =
    std::function<std::expected<core::OperationPlan, std::string>(const std::vector<core::IntakeRecord>&)>;
PlanSubmitResult checksums_selection_task(JobRuntimeShared& runtime, const inputs::InputRegistry& registry,
                                          const std::vector<InputId>& ids, const ChecksumsPlanner& plan);

// The colours editor: one request per registered input (`paths`, looked up
// in the registry with `request` as the pattern), or its single request.
struct ColorsRequest {
  std::variant<std::vector<std::filesystem::path>, core::IntakeRecord> inputs;
  std::string operation_id;
  core::ParamMap params;
  core::PlanOptions options;
};
BatchesResult get_colors_task(JobRuntimeShared& runtime, const core::EngineRegistry& engines,
                              const inputs::InputRegistry& registry, const ColorsRequest& request);

// The recipe editor: one plan per photo, each batch titled "<file name> · <label>".
BatchesResult recipe_task(JobRuntimeShared& runtime, const core::EngineRegistry& engines,
                          const std::vector<PreparedRequest>& requests, std::string_view label);

// The learned-order key of an operation applied to `paths` on a wheel: none
// when the wheel does not offer it for them, or the text of the first path
// that cannot be taken in.
using LearnedKey = std::pair<core::SourceKey, std::string>;
std::expected<std::optional<LearnedKey>, std::string> learned_order_key_for_paths(
    const std::vector<std::filesystem::path>& paths, std::string_view operation_id, wheel::WheelKind wheel,
    const core::EngineRegistry& engines);

// The settings window's task for a recorded drop: the key above, unchanged.
inline std::expected<std::optional<LearnedKey>, std::string> learned_order_key_task(
    const std::vector<std::filesystem::path>& paths, std::string_view operation_id, wheel::WheelKind wheel,
    const core::EngineRegistry& engines) {
  return learned_order_key_for_paths(paths, operation_id, wheel, engines);
}

// Launch at login as the settings window reaches it.
enum class LoginItemStatus : std::uint8_t { Off = 0, On = 1 };
class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual LoginItemStatus login_item_status() = 0;
  virtual std::expected<void, std::string> login_item_set(std::uint8_t request) = 0;
  // The system's own settings for login items ("Not available on this system" here).
  virtual std::expected<void, std::string> login_item_open_settings() = 0;
};

struct LoginItemAnswer {
  std::optional<std::expected<void, std::string>> outcome;  // none: only asked
  LoginItemStatus status = LoginItemStatus::Off;
};
// 2 only asks; 0, 1 and 3 go to the set operation; 4 and above open the
// system's settings. The status is asked after every call.
LoginItemAnswer login_item_task(LoginItemService& service, std::uint8_t request);

}  // namespace quorvanta::desktop::jobs
