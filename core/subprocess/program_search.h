// Program lookup on PATH lives in the platform layer; core code uses it from here.
#pragma once

#include "platform/process/program_search.h"

namespace quorvanta::core {
using platform::find_program_on_path;
}  // namespace quorvanta::core
