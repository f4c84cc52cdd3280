// The built-in featured entries of each wheel ring for a kind of selection:
// target format ids on the convert ring, operation ids on the others.
#pragma once

#include <span>
#include <string_view>

#include "core/ranking/learned_order.h"

namespace quorvanta::core {

std::span<const std::string_view> default_ring_operations(const SourceKey& source, WheelRing ring);

}  // namespace quorvanta::core
