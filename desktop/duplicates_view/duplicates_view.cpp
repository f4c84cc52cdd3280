#include "desktop/duplicates_view/duplicates_view.h"

#include "desktop/look/builders.h"

namespace quorvanta::desktop::duplicates {

ui::Element<Message> duplicates_view(const DuplicatesWindow&, const look::Theme& theme) {
  return look::placeholder_view<Message>(theme, "Duplicates", "This window arrives in a later version.");
}

}  // namespace quorvanta::desktop::duplicates
