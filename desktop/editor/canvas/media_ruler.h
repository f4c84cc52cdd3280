// The time ruler and waveform band of a media timeline (the trim and bleep
// canvases), and the twelve-dot loading spinner. Drawing only; interface
// thread (QPainter).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/ui/element.h"
#include "desktop/ui/style.h"

class QPainter;

namespace quorvanta::desktop::editor {

// What the ruler reads of a timeline: the duration, whether the media is
// sound only, whether it has sound at all, and the waveform's (min, max)
// pairs in -1..1 (empty while none is known).
struct RulerModel {
  std::optional<double> duration;
  bool audio_only = false;
  bool has_audio = true;
  std::vector<std::pair<float, float>> waveform;
};

// The ruler's label step for a duration: the first of 1, 2, 5, 10, 15, 30 s,
// 1, 2, 5, 10, 15, 30 min and 1 h giving at most 7 steps, else whole hours.
double media_ruler_step(double duration);
// A ruler label: m:ss, or h:mm:ss on media an hour long or longer.
std::string media_ruler_label(double seconds, double duration);
// Where the waveform band starts and how high it is.
std::pair<double, double> media_waveform_band(const RulerModel& model, double height);

void media_draw_ruler_waveform(QPainter& painter, const RulerModel& model, bool dark, float width, float height);

inline constexpr std::chrono::milliseconds kSpinnerInterval{80};

// Twelve dots on a circle, the one just behind `step` the brightest.
void spinner_draw(QPainter& painter, std::uint8_t step, ui::Color color, const ui::Rect& bounds);

// A canvas program showing the spinner: its step advances on every redraw
// of the window and it asks for the next one 80 ms later.
template <class Msg>
class SpinnerCanvas final : public ui::CanvasProgram<Msg> {
 public:
  explicit SpinnerCanvas(ui::Color color) : color_(color) {}
  ui::CanvasState initial_state() const override { return std::uint8_t{0}; }
  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>,
             const ui::CanvasState& state) const override {
    const auto* step = std::any_cast<std::uint8_t>(&state);
    spinner_draw(painter, step ? *step : 0, color_, bounds);
  }
  ui::CanvasReply<Msg> handle(ui::CanvasState& state, const ui::CanvasEvent& event, const ui::Rect&) const override {
    ui::CanvasReply<Msg> reply;
    if (event.type != ui::CanvasEvent::Type::RedrawRequested) return reply;
    auto* step = std::any_cast<std::uint8_t>(&state);
    if (step == nullptr) {
      state = std::uint8_t{0};
      step = std::any_cast<std::uint8_t>(&state);
    }
    *step = static_cast<std::uint8_t>((*step + 1) % 12);
    reply.request.redraw_after = kSpinnerInterval;
    return reply;
  }

 private:
  ui::Color color_;
};

}  // namespace quorvanta::desktop::editor
