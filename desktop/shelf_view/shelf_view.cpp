#include "desktop/shelf_view/shelf_view.h"

#include "desktop/look/builders.h"

namespace quorvanta::desktop::shelf {

ui::Element<Message> shelf_view(const look::Theme& theme) {
  return look::placeholder_view<Message>(theme, "Shelf", "This window arrives in a later version.");
}

}  // namespace quorvanta::desktop::shelf
