#include "core/job/cancel_flag.h"

namespace quorvanta::core {

bool CancelFlagState::transition_from_running(CancelState to) {
  std::uint8_t expected = static_cast<std::uint8_t>(CancelState::Running);
  return state_.compare_exchange_strong(expected, static_cast<std::uint8_t>(to));
}

CancelFlag new_cancel_flag() { return std::make_shared<CancelFlagState>(); }

bool request_cancel(const CancelFlag& flag) {
  return flag->transition_from_running(CancelState::Requested);
}

Result<void> check_cancel_flag(const CancelFlag& flag, const std::filesystem::path& path) {
  switch (flag->load()) {
    case CancelState::Running:
      return {};
    case CancelState::Requested:
      return std::unexpected(
          error_new(ErrorKind::Cancelled, "cancel conversion", path, "cancellation requested"));
    default:
      return std::unexpected(
          error_new(ErrorKind::InvalidTransition, "start conversion", path, "token is single-use"));
  }
}

Result<void> commit_cancel_flag(const CancelFlag& flag, const std::filesystem::path& path) {
  if (flag->transition_from_running(CancelState::Committed)) return {};
  return std::unexpected(
      error_new(ErrorKind::Cancelled, "commit conversion", path, "cancellation won before commit"));
}

}  // namespace quorvanta::core
