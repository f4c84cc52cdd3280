/*
 * Turns key presses and modifier changes into focus moves or settings messages handled by
 * settings_update. Presses enter through settings_on_event and modifier changes through
 * settings_on_modifiers_changed; while a capture is open, both can end in capture_step. They share
 * previous_modifiers, the baseline that shows which modifier has just gone down, and
 * shift_pending, which marks a Shift still waiting for its release.
 */
#include "desktop/settings/settings_keys.h"

#include <fmt/format.h>

#include <algorithm>

#include "desktop/settings/settings_view.h"

namespace quorvanta::desktop::settings {
namespace {

using Named = ui::Key::Named;

// Builds the page's view just for its targets, so the Tab order follows what the view offers in
// the current state.
std::vector<FocusTarget> focus_targets(const SettingsWindowState& state, const SettingsEnv& env) {
  // The targets do not depend on the colours.
  return settings_view(SettingsViewInput{state, env.prefs, env.show_progress, env.wheels_available, look::Theme{}}).targets;
}

SettingsStep focus_only(const SettingsWindowState& state) { return {settings_focus_task(state.focus_id), {}}; }

SettingsStep capture_step(SettingsWindowState& state, SettingsEnv& env, CaptureKey key) {
  // Any key that gets this far uses up a waiting Shift: after Shift then Ctrl, letting go of Shift
  // assigns nothing.
  state.shift_pending = false;
  // Needs an open capture. The ring is copied first because settings_capture_key may reset the
  // capture, and the focus id below still needs it: Escape on Tools moves the focus to
  // "change-Tools".
  const persist::WheelRing ring = *state.capture;
  const bool changed = settings_capture_key(state, key, env.prefs.keys);
  if (!state.capture) state.focus_id = fmt::format("change-{}", ring_title(ring));
  SettingsStep step = focus_only(state);
  step.effects.reapply_gestures = changed;
  return step;
}

SettingsStep capture_event(SettingsWindowState& state, SettingsEnv& env, const ui::Key& key) {
  if (key.named == Named::Enter || key.named == Named::Space) {
    if (state.focus_id == "capture-off") return settings_update(state, env, msg::TurnKeyOff{});
    return settings_update(state, env, msg::CancelCapture{});
  }
  if (key.named == Named::Tab) {
    // Without this, releasing Shift after Shift+Tab would be taken as choosing Shift. With two
    // buttons, both directions lead to the other one.
    state.shift_pending = false;
    state.focus_id = state.focus_id == "capture-cancel" ? "capture-off" : "capture-cancel";
    return focus_only(state);
  }
  return capture_step(state, env, key.named == Named::Escape ? CaptureKey::Escape : CaptureKey::Other);
}

}  // namespace

bool settings_capture_key(SettingsWindowState& state, CaptureKey key, persist::KeySlots& key_slots) {
  switch (key) {
    case CaptureKey::Shift: return settings_assign_ring_key(state, key_slots, 0);
    case CaptureKey::Ctrl: return settings_assign_ring_key(state, key_slots, 1);
    case CaptureKey::Alt: return settings_assign_ring_key(state, key_slots, 2);
    case CaptureKey::Escape:
      state.capture.reset();
      state.notice.reset();
      return false;
    case CaptureKey::Super:
    case CaptureKey::Other: state.notice = "Use Shift, Ctrl or Alt."; return false;
  }
  return false;
}

bool settings_end_capture(SettingsWindowState& state) {
  const bool open = state.capture.has_value();
  if (open) {
    state.focus_id = fmt::format("change-{}", ring_title(*state.capture));
    state.capture.reset();
    state.notice.reset();
  }
  // Done even with no capture open, so the next report sets a fresh baseline instead of being
  // compared with an outdated one.
  state.previous_modifiers.reset();
  state.shift_pending = false;
  return open;
}

SettingsStep settings_on_event(SettingsWindowState& state, SettingsEnv& env, const ui::Key& key,
                               std::uint32_t modifiers) {
  // A key press tells the modifiers held as well: the shell reports only
  // their changes, so after the window took the focus this may be the first
  // word of them.
  if (!state.previous_modifiers) state.previous_modifiers = modifiers;
  if (state.capture) return capture_event(state, env, key);
  if (key.named == Named::Tab) {
    const std::vector<FocusTarget> targets = focus_targets(state, env);
    const auto at = std::find_if(targets.begin(), targets.end(),
                                 [&](const FocusTarget& t) { return t.id == state.focus_id; });
    // The focused control may not be among the targets of the page now shown; Tab then starts at
    // the first one. The list must not be empty.
    if (at == targets.end()) {
      state.focus_id = targets.front().id;
    } else {
      const auto n = static_cast<std::ptrdiff_t>(targets.size());
      const std::ptrdiff_t i = at - targets.begin();
      // Adding n keeps the left side from going negative. With 5 targets, Shift+Tab from 0 gives
      // (0 + 4) % 5 = 4, and Tab from 4 gives 0.
      const std::ptrdiff_t next = (modifiers & ui::kShift) != 0 ? (i + n - 1) % n : (i + 1) % n;
      state.focus_id = targets[static_cast<std::size_t>(next)].id;
    }
    return focus_only(state);
  }
  if (key.named == Named::Space) {
    const std::vector<FocusTarget> targets = focus_targets(state, env);
    for (const FocusTarget& target : targets) {
      if (target.id == state.focus_id && target.message) return settings_update(state, env, *target.message);
    }
    return focus_only(state);
  }
  if (state.focus_id == "sidebar" && (key.named == Named::ArrowDown || key.named == Named::ArrowUp)) {
    // Up is a step of 4 forwards over 5 pages: page 3 gives 7 % 5 = 2, and page 0 wraps to 4.
    const int step = key.named == Named::ArrowDown ? 1 : kPageCount - 1;
    return settings_update(state, env, msg::SelectPage{static_cast<std::uint8_t>((state.page + step) % kPageCount)});
  }
  return focus_only(state);
}

SettingsStep settings_on_modifiers_changed(SettingsWindowState& state, SettingsEnv& env, std::uint32_t modifiers) {
  const std::optional<std::uint32_t> before = state.previous_modifiers;
  state.previous_modifiers = modifiers;
  // The first report only sets the baseline, so modifiers already held are not mistaken for new
  // presses.
  if (!before || !state.capture) return {};
  // Keeps the bits that are set now and were not before: going from Shift to Shift+Ctrl leaves
  // only Ctrl.
  const std::uint32_t pressed = modifiers & ~*before;
  if ((*before & ui::kShift) != 0 && (modifiers & ui::kShift) == 0 && state.shift_pending) {
    return capture_step(state, env, CaptureKey::Shift);
  }
  if ((pressed & ui::kShift) != 0) {
    state.shift_pending = true;
    return {};
  }
  if ((pressed & ui::kLogo) != 0) return capture_step(state, env, CaptureKey::Super);
  if ((pressed & ui::kCtrl) != 0) return capture_step(state, env, CaptureKey::Ctrl);
  if ((pressed & ui::kAlt) != 0) return capture_step(state, env, CaptureKey::Alt);
  return {};
}

}  // namespace quorvanta::desktop::settings
