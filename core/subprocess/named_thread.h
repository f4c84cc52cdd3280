// Named threads live in the platform layer; core code uses them from here.
#pragma once

#include "platform/process/named_thread.h"

namespace quorvanta::core {
using platform::current_thread_name;
using platform::kernel_thread_name;
using platform::set_current_thread_name;
using platform::spawn_named_thread;
}  // namespace quorvanta::core
