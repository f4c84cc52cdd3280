/*
 * Lowers RLIMIT_AS through a callable that answers 0 or an errno value.
 */
#include "platform/process/address_space.h"

#include <algorithm>
#include <cerrno>

namespace quorvanta::platform {

AddressSpaceLimit process_address_space_limit() {
  return [](const rlimit* new_limit, rlimit* old_limit) {
#if defined(__SANITIZE_ADDRESS__)
    if (new_limit != nullptr) return 0;
#endif
    return ::prlimit(0, RLIMIT_AS, new_limit, old_limit) == 0 ? 0 : errno;
  };
}

int cap_address_space(const AddressSpaceLimit& limit, rlim_t cap) {
  rlimit current{RLIM_INFINITY, RLIM_INFINITY};
  if (limit(nullptr, &current) != 0) current = rlimit{RLIM_INFINITY, RLIM_INFINITY};
  // RLIM_INFINITY is the largest rlim_t, so unlimited never wins: soft unlimited, hard 8 GiB and
  // cap 4 GiB set both to 4 GiB.
  const rlim_t lowest = std::min({current.rlim_cur, current.rlim_max, cap});
  const rlimit wanted{lowest, lowest};
  return limit(&wanted, nullptr);
}

}  // namespace quorvanta::platform
