/*
 * Searches the list linearly before each append, so warnings added here stay unique and in
 * first-seen order.
 */
#include "pii/model.h"

#include <algorithm>

namespace quorvanta::pii {

bool warnings_contain(const std::vector<ScanWarning>& warnings, const ScanWarning& warning) {
  return std::find(warnings.begin(), warnings.end(), warning) != warnings.end();
}

bool add_warning(std::vector<ScanWarning>& warnings, const ScanWarning& warning) {
  // Equality includes the payload, so candidate_limit for pages 0 and 1 gives two entries.
  if (warnings_contain(warnings, warning)) return false;
  warnings.push_back(warning);
  return true;
}

}  // namespace quorvanta::pii
