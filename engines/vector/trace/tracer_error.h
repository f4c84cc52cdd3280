// The tracer's failures: an Error whose detail is the tracer's text.
#pragma once

#include <string_view>

#include "core/error/error.h"

namespace quorvanta::vector::trace {

core::Error tracer_error(std::string_view text);
core::Error cancelled_error();

}  // namespace quorvanta::vector::trace
