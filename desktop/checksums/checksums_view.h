// The checksums window's view: the summary, the reading progress, one card
// per entry in a virtual list, the paste field with its comparison line, and
// the footer with "Copy all" and "Save checksum file" or "Close"; and the
// window's title. Pure functions of the state, the window width and the
// theme; interface thread.
//
// The list's rows are built on demand from the state the view was given,
// which must outlive the render (the application's state does).
#pragma once

#include <string>

#include "desktop/checksums/checksums_message.h"
#include "desktop/checksums/checksums_state.h"
#include "desktop/look/palette.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::checksums {

// Every card row of the list: the card and the gap below it.
inline constexpr float kCardHeight = 88;
inline constexpr float kCardGap = 8;

ui::Element<Message> checksums_view(const ChecksumsWindow& window, float width, const look::Theme& theme);

// The card of entry `index`, its name fitted into `available` pixels.
ui::Element<Message> checksum_match_label(const ChecksumsWindow& window, std::size_t index,
                                          const ChecksumEntry& entry, float available, const look::Theme& theme);

// "{n} files · {size}", or "{m} match · {d} different · {x} missing" while
// a checksum file is verified.
std::string checksums_summary_text(const ChecksumsWindow& window);

// The room the card leaves for the name: max(40, W − 24 − S − L − 8).
float checksums_name_width(float available, std::string_view size_text, std::optional<std::string_view> label);

// "Verify · {checksum file}", "Checksums · {file}" or "Checksums · {n} files".
std::string checksums_title(const ChecksumsWindow& window);

}  // namespace quorvanta::desktop::checksums
