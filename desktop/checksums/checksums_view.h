// The checksums window's view and title. Pure functions; interface thread.
#pragma once

#include <string>

#include "desktop/checksums/checksums_message.h"
#include "desktop/checksums/checksums_state.h"
#include "desktop/look/palette.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::checksums {

ui::Element<Message> checksums_view(const ChecksumWindow& window, const look::Theme& theme);
// "Verify · {checksum file}", "Checksums · {file}" or "Checksums · {n} files".
std::string checksums_title(const ChecksumWindow& window);

}  // namespace quorvanta::desktop::checksums
