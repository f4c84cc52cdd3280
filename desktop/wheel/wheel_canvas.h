// Drawing the wheel window's content with QPainter: the disc and its slots,
// labels and icons, the hub, the header line, the wheel tabs, the ring dots,
// the dwell arc and, for an empty wheel, its explanation and key hints.
// Reads the session it is given and changes nothing. Interface thread (Qt
// painting); the drawing aids are pure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/look/palette.h"
#include "desktop/ui/element.h"
#include "desktop/wheel/wheel_geometry.h"
#include "desktop/wheel/wheel_session.h"

class QPainter;

namespace quorvanta::desktop::wheel {

using look::AppPalette;

// Width measurement with the embedded Inter faces (line height 1.3).
TextMeasure qt_text_measure();

// The empty-wheel key hint: "Hold Shift to convert · Alt for file actions",
// or "Enable other wheel shortcuts in Settings.".
std::string key_hint_text(WheelKind shown, const WheelKeySettings& keys);

// One line when the text fits `max_width` at Inter semibold `size`, two
// lines at the whitespace that balances them best, or nothing.
std::optional<std::vector<std::string>> split_two_lines(std::string_view text, double size,
                                                        double max_width,
                                                        const TextMeasure& measure);

// The icon table index of a slot that shows an icon.
std::size_t operation_icon(std::string_view operation_id);
std::size_t recipe_shape_icon(std::uint8_t shape);

inline constexpr std::string_view kReadingFilesText = "Reading files…";

// The header line's runs: the fitted file name, " · size", the arrow and the
// prompt or hovered slot. While the drag's files are still being read the
// header holds only "Reading files…".
struct WheelHeader {
  std::string name, size_run, arrow, last_run;
  int last_weight = 400;
  bool last_hovered = false;
};
WheelHeader wheel_header(const WheelSession& session, bool reading,
                         const TextMeasure& measure);

// Paints one frame of the wheel in wheel canvas units. `reading` draws the
// neutral wheel of a drag whose files have not arrived: the disc, the tabs
// and "Reading files…", no slots and nothing of any earlier session.
void wheel_canvas_draw(QPainter& painter, const WheelSession& session,
                       const WheelKeySettings& keys, const AppPalette& palette,
                       bool reading = false);

// Paints the session (when there is one) at the top-left of `bounds`.
void wheel_canvas_paint(QPainter& painter, const ui::Rect& bounds, const WheelSession* session,
                        const WheelKeySettings& keys, const AppPalette& palette, bool reading);

// The wheel window's canvas over a copy of the session, for any window
// message type (it sends none).
template <class Message>
class WheelCanvas : public ui::CanvasProgram<Message> {
 public:
  WheelCanvas(std::shared_ptr<const WheelSession> session, WheelKeySettings keys, AppPalette palette,
              bool reading = false)
      : session_(std::move(session)), keys_(keys), palette_(palette), reading_(reading) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    wheel_canvas_paint(painter, bounds, session_.get(), keys_, palette_, reading_);
  }

 private:
  std::shared_ptr<const WheelSession> session_;
  WheelKeySettings keys_;
  AppPalette palette_;
  bool reading_ = false;
};

}  // namespace quorvanta::desktop::wheel
