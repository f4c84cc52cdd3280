/*
 * Keeps the installed hook under a mutex; readers get their own shared pointer, so replacing the
 * hook cannot destroy one in use.
 */
#include "core/output/image_output_checks.h"

#include <mutex>

namespace quorvanta::core {
namespace {
std::mutex g_mutex;
std::shared_ptr<const ImageOutputChecks> g_checks;
}  // namespace

void set_image_output_checks(std::shared_ptr<const ImageOutputChecks> checks) {
  std::lock_guard lock(g_mutex);
  g_checks = std::move(checks);
}

std::shared_ptr<const ImageOutputChecks> image_output_checks() {
  std::lock_guard lock(g_mutex);
  return g_checks;
}

}  // namespace quorvanta::core
