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

#include "desktop/app/message.h"
#include "desktop/app/palette.h"
#include "desktop/ui/element.h"
#include "desktop/wheel/wheel_geometry.h"
#include "desktop/wheel/wheel_session.h"

class QPainter;

namespace quorvanta::desktop::app {

struct App;

// Width measurement with the embedded Inter faces (line height 1.3).
wheel::TextMeasure qt_text_measure();

// The empty-wheel key hint: "Hold Shift to convert · Alt for file actions",
// or "Enable other wheel shortcuts in Settings.".
std::string key_hint_text(wheel::WheelKind shown, const wheel::WheelKeySettings& keys);

// One line when the text fits `max_width` at Inter semibold `size`, two
// lines at the whitespace that balances them best, or nothing.
std::optional<std::vector<std::string>> split_two_lines(std::string_view text, double size,
                                                        double max_width,
                                                        const wheel::TextMeasure& measure);

// The icon table index of a slot that shows an icon.
std::size_t operation_icon(std::string_view operation_id);
std::size_t recipe_shape_icon(std::uint8_t shape);

// Paints one frame of the wheel in wheel canvas units.
void wheel_canvas_draw(QPainter& painter, const wheel::WheelSession& session,
                       const wheel::WheelKeySettings& keys, const AppPalette& palette);

class WheelCanvas : public ui::CanvasProgram<Message> {
 public:
  WheelCanvas(std::shared_ptr<const wheel::WheelSession> session, wheel::WheelKeySettings keys,
              AppPalette palette)
      : session_(std::move(session)), keys_(keys), palette_(palette) {}
  void draw(QPainter& painter, const ui::Rect& bounds,
            std::optional<ui::Point> cursor) const override;

 private:
  std::shared_ptr<const wheel::WheelSession> session_;
  wheel::WheelKeySettings keys_;
  AppPalette palette_;
};

// The wheel window's content: the canvas over a copy of the session.
ui::Element<Message> wheel_view(const App& app, const AppPalette& palette);

}  // namespace quorvanta::desktop::app
