// The wheel's geometry in wheel canvas units (centre (218, 218), y down,
// angles clockwise from the x axis, the top at -pi/2): slot angles, the hit
// test the gesture side and the view share, the row of wheel tabs, slot
// wedges and the placement of slot labels.
//
// Pure computations, safe on any thread. The only shared state is the
// process-wide label placement cache behind its own mutex.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/wheel/wheel_kind.h"

namespace quorvanta::desktop::wheel {

inline constexpr double kCentre = 218.0;
inline constexpr double kInnerRadius = 38.0;
inline constexpr double kOuterRadius = 168.0;
inline constexpr double kDeadBand = 0.024434609527920613;  // 1.4 degrees
inline constexpr double kTabTop = 442.0;
inline constexpr double kTabHeight = 34.0;

struct WheelTab {
  double x = 0, y = 0, width = 0, height = 0;
  WheelKind wheel = WheelKind::None;  // None marks an unused entry
  bool operator==(const WheelTab&) const = default;
};

// What the hit test needs: the tab row and the shown ring's slots.
struct WheelLayout {
  std::array<WheelTab, 4> tabs{};
  std::uint64_t slot_count = 0;
  double rotation = 0.0;
  bool operator==(const WheelLayout&) const = default;
};

struct WheelHit {
  enum class Kind : std::uint8_t { Slot = 0, Tab = 1, Nothing = 2 };
  Kind kind = Kind::Nothing;
  WheelKind tab = WheelKind::None;
  std::size_t slot = 0;

  static WheelHit on_slot(std::size_t i) { return {Kind::Slot, WheelKind::None, i}; }
  static WheelHit on_tab(WheelKind w) { return {Kind::Tab, w, 0}; }
  static WheelHit nothing() { return {}; }
  bool operator==(const WheelHit&) const = default;
};

// Which wheel each key opens, and how the keys trigger it.
struct WheelKeySettings {
  std::uint8_t trigger_mode = 0;  // 0 press (hold), 1 tap
  bool reveal_after_convert = true;
  WheelKind shift = WheelKind::Convert;
  WheelKind command = WheelKind::Tools;  // "Ctrl"
  WheelKind control = WheelKind::Actions;  // "Alt"
  bool operator==(const WheelKeySettings&) const = default;
};

// Text measurement of the interface font: the width of `text` in Inter at
// `weight` (400 regular, 600 semibold, 700 bold) and pixel `size`.
using TextMeasure = std::function<double(std::string_view text, int weight, double size)>;

// The labels of the key slots bound to `wheel`, in the order shift,
// command, control ("Shift", "Ctrl", "Alt"), joined by "/"; empty when none.
std::string wheel_key_labels(const WheelKeySettings& keys, WheelKind wheel);

struct TabLabel {
  std::string text;
  WheelTab rect;
};

// The four tabs in the order Convert, Tools, Actions, Recipes.
std::array<TabLabel, 4> wheel_tab_row(const WheelKeySettings& keys, const TextMeasure& measure);

// The ring's layout with the tab row filled in.
WheelLayout wheel_ring_layout(WheelLayout ring, const WheelKeySettings& keys,
                              const TextMeasure& measure);

// Centre angle of slot i of n slots rotated by r.
double slot_angle(std::size_t i, std::size_t n, double rotation);

WheelHit wheel_hit_test(const WheelLayout& layout, double x, double y);

struct WheelPoint {
  double x = 0, y = 0;
  bool operator==(const WheelPoint&) const = default;
};

// 66 outline points of the slot's wedge (outer arc, then inner arc back);
// empty for a slot outside the ring or a rotation that is not finite.
std::vector<WheelPoint> slot_wedge_points(std::size_t slot, const WheelLayout& layout);

struct SlotLabelBox {
  double x = 0, y = 0, width = 0, height = 0;  // the second line's box
  double first_x = 0, first_y = 0;             // the first line's centre
  bool operator==(const SlotLabelBox&) const = default;
};

struct LabelRequest {
  double first_width = 0, first_height = 0, second_height = 0, second_max_width = 0;
  bool mirror = false;
  bool operator==(const LabelRequest&) const = default;
};

// Whether the rectangle fits inside slot 0 of the canonical layout.
bool label_box_fits(const WheelLayout& canonical, std::size_t slot, double x, double y, double w,
                    double h);

SlotLabelBox place_slot_label(std::size_t slot, const WheelLayout& layout,
                              const LabelRequest& request);

// The request of a Convert slot: the format's display name (bold 13) over
// its family word (regular 12).
LabelRequest convert_label_request(std::string_view display_name, std::string_view family_word,
                                   const TextMeasure& measure);
// The request of every other slot: a 22 × 22 icon over up to two text lines.
inline constexpr LabelRequest kIconLabelRequest{22, 22, 33.8, 140, true};

SlotLabelBox convert_slot_label_box(std::size_t slot, const WheelLayout& layout,
                                    std::string_view display_name, std::string_view family_word,
                                    const TextMeasure& measure);

// Entries in the process-wide placement cache (for tests of its sharing).
std::size_t label_cache_size();

}  // namespace quorvanta::desktop::wheel
