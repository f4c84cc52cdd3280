#include "desktop/ui/window.h"

#include <atomic>

namespace quorvanta::desktop::ui {

WindowId WindowId::unique() {
  static std::atomic<std::uint64_t> next{1};
  return WindowId{next.fetch_add(1)};
}

}  // namespace quorvanta::desktop::ui
