// Writing a whole buffer to a descriptor through the system-call table,
// retrying interrupted and short writes.
//
// Stateless; thread-safe.
#pragma once

#include <string_view>

#include "platform/files/io_result.h"

namespace quorvanta::platform {

IoResult<void> write_all(int fd, std::string_view bytes);

}  // namespace quorvanta::platform
