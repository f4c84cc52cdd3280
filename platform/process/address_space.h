// The helper processes' own memory cap: RLIMIT_AS lowered to at most a given
// number of bytes, through a replaceable prlimit(2) so the rule is testable.
// Stateless; call from the main thread before other threads exist.
#pragma once

#include <sys/resource.h>

#include <functional>

namespace quorvanta::platform {

// prlimit(2) of RLIMIT_AS on the calling process: 0, or an error number.
using AddressSpaceLimit = std::function<int(const rlimit* new_limit, rlimit* old_limit)>;

// The process's own. Sanitizer builds only pretend to set a limit:
// AddressSanitizer reserves terabytes of shadow memory up front and could not
// run under a cap of a few GiB; their release builds' tests check the cap.
AddressSpaceLimit process_address_space_limit();

// Sets both limits to min(soft, hard, cap), taking unlimited when the current
// limits cannot be read; 0 or the error number of the failed set.
int cap_address_space(const AddressSpaceLimit& limit, rlim_t cap);

}  // namespace quorvanta::platform
