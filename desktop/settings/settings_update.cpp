/*
 * Applies one settings message at a time to the window state and the settings record.
 * settings_update picks a branch by message type, changes the state first and then builds the step
 * it answers, since the focus task is made from the focus id as it stands at that moment. Slow
 * work (the login item, the sound check, the folder chooser) leaves as a task that comes back as
 * another message, and a busy flag in the state stops a second start until then. Focused messages
 * carry inner ones, which run through the same function and are merged with append.
 */
#include "desktop/settings/settings_update.h"

#include <fmt/format.h>

#include <array>

#include "desktop/background/background_task.h"
#include "desktop/dialogs/dialog_tasks.h"
#include "desktop/settings/family_rows.h"
#include "desktop/ui/operations.h"
#include "engines/registry/registry_build.h"

// GCC 12 reports the inactive alternatives of the message variant as
// uninitialised when it inlines their copies (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quorvanta::desktop::settings {
namespace {

using persist::WheelRing;

// Reads the focus id at the time of the call, so a branch that moves the focus must set
// state.focus_id before calling this.
SettingsStep focus_step(const SettingsWindowState& state) { return {settings_focus_task(state.focus_id), {}}; }
SettingsStep only(SettingsTask task) { return {std::move(task), {}}; }

// Must give the same id as the Change button in the view's key rows, which also joins "change-"
// and the ring's title; otherwise the focus would go to a widget that isn't there.
std::string change_id(WheelRing ring) { return fmt::format("change-{}", ring_title(ring)); }

// The position in this array is the slot number used by slot_name and by the view's slot_of: 0 is
// shift, 1 is command, 2 is control. The pointers reach into the caller's record, so writing
// through them changes the keys directly.
std::array<std::optional<WheelRing>*, 3> key_slots_of(persist::KeySlots& keys) {
  return {&keys.shift, &keys.command, &keys.control};
}

// Shared by the most-used-first toggle and the reset: both change the order of the offers, so both
// move the generation on and raise the same effect.
SettingsStep learned_order_refresh(SettingsWindowState& state) {
  ++state.learned_generation;
  SettingsStep step = focus_step(state);
  step.effects.learned_order_changed = true;
  return step;
}

SettingsStep with_gestures(SettingsWindowState& state) {
  SettingsStep step = focus_step(state);
  step.effects.reapply_gestures = true;
  return step;
}

// The busy flag keeps a second click from opening another chooser. It is lowered when
// OutputFolderChosen arrives, which is also how an answer without a folder comes back.
SettingsTask choose_folder(SettingsWindowState& state, SettingsEnv& env) {
  if (state.folder_chooser_busy) return SettingsTask::none();
  state.folder_chooser_busy = true;
  return dialogs::choose_results_folder_task<Message>(env.dialogs, [](dialogs::MaybePath folder) -> Message {
    return msg::OutputFolderChosen{std::move(folder), std::nullopt};
  });
}

}  // namespace

SettingsStep& SettingsStep::append(SettingsStep other) {
  task.append(std::move(other.task));
  const SettingsEffects& o = other.effects;
  // OR keeps a flag that either step raised, so a later step can't take back what an earlier one
  // asked for.
  effects.reapply_gestures |= o.reapply_gestures;
  effects.reset_wheel_drag |= o.reset_wheel_drag;
  effects.learned_order_changed |= o.learned_order_changed;
  effects.engines_changed |= o.engines_changed;
  effects.check_for_updates |= o.check_for_updates;
  // Tests whether a value is present, not whether it is true: a setting just turned off arrives as
  // a present false and must still be carried over. When both steps have one, the later wins.
  if (o.show_progress) effects.show_progress = o.show_progress;
  if (o.reveal_after_convert) effects.reveal_after_convert = o.reveal_after_convert;
  return *this;
}

std::string_view slot_name(std::uint8_t slot) {
  static constexpr std::array<std::string_view, 3> kNames = {"Shift", "Ctrl", "Alt"};
  // A slot past the last name gives an empty view. The names are literals in a static array, so
  // the returned view stays valid after the call.
  return slot < kNames.size() ? kNames[slot] : std::string_view{};
}

// The "settings-" prefix is the one the view puts before a control's id when it builds the
// container, so the state and the focus targets hold ids without it.
SettingsTask settings_focus_task(const std::string& focus_id) {
  const std::string widget = "settings-" + focus_id;
  SettingsTask task = SettingsTask::focus_widget(widget);
  task.append(SettingsTask::operate(ui::settings_page_reveal<Message>(widget)));
  return task;
}

bool settings_apply_engine_option(SettingsWindowState& state, SettingsEnv& env, bool cpu_only) {
  if (env.prefs.background_removal_cpu_only == cpu_only) return false;
  // Both the pointer and the registry behind it may be empty. The option is then only stored, with
  // nothing to rebuild.
  if (env.engines != nullptr && *env.engines) {
    engines::registry::VisionSettings vision;
    vision.cpu_only = cpu_only;
    // Builds a whole new constant registry instead of changing the current one, so a holder of the
    // old shared pointer keeps a registry that doesn't change under it.
    auto rebuilt = std::make_shared<const core::EngineRegistry>(
        engines::registry::rebuild_engine_registry(**env.engines, vision));
    if (env.hand_to_pool) env.hand_to_pool(*rebuilt);
    *env.engines = rebuilt;
    // The rows need the standing and are left as they are without it; the credits depend on the
    // registry alone.
    if (state.standing) state.family_rows = settings_family_rows(*rebuilt, state.standing);
    state.engine_credits = settings_engine_credits(*rebuilt);
  }
  // Stored last: if the rebuild throws, the old value remains and the same message tries again
  // instead of stopping at the comparison above.
  env.prefs.background_removal_cpu_only = cpu_only;
  return true;
}

// A ring that has a key and picks a taken one trades places. Say Shift holds Tools, Ctrl holds
// Recipes, and Tools picks slot 1: held is 0, other is Recipes, and afterwards Ctrl holds Tools
// and Shift holds Recipes. Picking the key the ring already has ends the capture and leaves that
// key in place. No slot means the ring loses its key.
bool settings_assign_ring_key(SettingsWindowState& state, persist::KeySlots& keys, std::optional<std::uint8_t> slot) {
  if (!state.capture) return false;
  const WheelRing ring = *state.capture;
  auto key_slots = key_slots_of(keys);
  if (slot && *slot >= key_slots.size()) return false;
  std::optional<std::uint8_t> held;  // the first slot that holds the ring now
  for (std::uint8_t i = 0; i < key_slots.size(); ++i) {
    if (*key_slots[i] == ring) {
      held = i;
      break;
    }
  }
  std::optional<WheelRing> other;  // the ring the chosen slot holds now
  if (slot && *key_slots[*slot] && **key_slots[*slot] != ring) other = *key_slots[*slot];
  // A ring without a key has nothing to trade, so taking the slot would silently leave the other
  // ring without one. The capture stays open, and the user can press another key.
  if (!held && other) {
    const std::string_view name = ring_title(*other);
    state.notice = fmt::format("{} is used by {}. Change {} first, or choose another key.", slot_name(*slot), name, name);
    return false;
  }
  state.capture.reset();
  state.shift_pending = false;
  // Must come before the assignments below, or it would wipe the slot just given to the ring. It
  // goes through all the slots, so a ring stored twice ends up with one key.
  for (auto* s : key_slots) {
    if (*s == ring) s->reset();
  }
  if (slot) *key_slots[*slot] = ring;
  if (!held || !other) {
    state.notice.reset();
  } else {
    *key_slots[*held] = other;
    state.notice = fmt::format("{} now uses {}.", ring_title(*other), slot_name(*held));
  }
  return true;
}

SettingsTask settings_login_task(SettingsWindowState& state, std::uint8_t operation) {
  if (state.login_busy || !state.login_service) return SettingsTask::none();
  state.login_busy = true;
  state.login_error.reset();
  // The task holds its own shared pointer, so the service lives until the operation ends even if
  // the window state is gone by then.
  std::shared_ptr<jobs::LoginItemService> service = state.login_service;
  return background::run_background_task<jobs::LoginItemAnswer, Message>(
      "launch at login",
      [service, operation]() -> background::TaskResult<jobs::LoginItemAnswer> {
        return jobs::login_item_task(*service, operation);
      },
      [](background::TaskResult<jobs::LoginItemAnswer> answer) -> Message {
        // Three results are possible: the task failed (an error, no status), the operation failed
        // (a status and an error), or it worked (a status alone).
        if (!answer) return msg::LoginItemResult{std::nullopt, answer.error()};
        msg::LoginItemResult result{answer->status, std::nullopt};
        if (answer->outcome && !*answer->outcome) result.error = answer->outcome->error();
        return result;
      });
}

SettingsTask settings_sound_check_task(SettingsWindowState& state) {
  // sound_available is optional and tested for presence: a known "no" also ends the asking.
  if (state.sound_available || state.sound_checking || !state.sound_probe) return SettingsTask::none();
  state.sound_checking = true;
  return background::run_background_task<bool, Message>(
      "sound check", [probe = state.sound_probe]() -> background::TaskResult<bool> { return probe(); },
      [](background::TaskResult<bool> answer) -> Message { return msg::SoundChecked{answer && *answer}; });
}

SettingsStep settings_update(SettingsWindowState& state, SettingsEnv& env, Message message) {
  persist::SettingsRecord& prefs = env.prefs;
  return std::visit(
      [&](auto&& m) -> SettingsStep {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, msg::SelectPage>) {
          // An unknown page number keeps the current page, though the capture and the notice still
          // end below. The notice is shared by several pages, so it must not follow the user to
          // the next one.
          if (m.page < kPageCount) state.page = m.page;
          state.focus_id = "sidebar";
          state.capture.reset();
          state.shift_pending = false;
          state.notice.reset();
          return only(SettingsTask::scroll_to("settings-page", 0, 0));
        } else if constexpr (std::is_same_v<T, msg::Focused>) {
          state.focus_id = m.id;
          SettingsStep step;
          // Runs the wrapped messages after the focus id is set, so an inner message can still
          // move it. For example, a click on the progress toggle arrives as Focused "progress"
          // holding SetShowProgress, and the answer has both the inner effect and the focus.
          for (Message& inner : m.inner) step.append(settings_update(state, env, std::move(inner)));
          // The inner message may have moved the focus (a capture's Cancel).
          step.task.append(settings_focus_task(state.focus_id));
          return step;
        } else if constexpr (std::is_same_v<T, msg::SetAppearance>) {
          // The range check comes before the cast, so a number outside the enumeration never
          // reaches the record. The other numbered choices below do the same.
          if (m.value <= 2) prefs.appearance = static_cast<persist::Appearance>(m.value);
          return focus_step(state);
        } else if constexpr (std::is_same_v<T, msg::SetShowProgress>) {
          prefs.show_progress = m.value;
          SettingsStep step = focus_step(state);
          step.effects.show_progress = m.value;
          return step;
        } else if constexpr (std::is_same_v<T, msg::SetSoundEffects>) {
          prefs.sound_effects = m.value;
          return focus_step(state);
        } else if constexpr (std::is_same_v<T, msg::SetHapticFeedback>) {
          prefs.haptic_feedback = m.value;
          return focus_step(state);
        } else if constexpr (std::is_same_v<T, msg::SoundChecked>) {
          state.sound_checking = false;
          state.sound_available = m.available;
          return SettingsStep{};
        } else if constexpr (std::is_same_v<T, msg::PreviewSound>) {
          SettingsStep step = focus_step(state);
          if (state.sound_available.value_or(false) && m.cue <= 3) step.effects.play_sound = m.cue;
          return step;
        } else if constexpr (std::is_same_v<T, msg::SetBackgroundRemovalCpuOnly>) {
          SettingsStep step = focus_step(state);
          step.effects.engines_changed = settings_apply_engine_option(state, env, m.value);
          return step;
        } else if constexpr (std::is_same_v<T, msg::SetLaunchAtLogin>) {
          // The record isn't touched: the toggle follows login_status, which changes when
          // LoginItemResult arrives.
          return only(settings_login_task(state, m.value ? 1 : 0));
        } else if constexpr (std::is_same_v<T, msg::LoginItemResult>) {
          state.login_busy = false;
          // A failed task brings no status, and the last known one stays. The error is overwritten
          // in either case, so a success clears an old message.
          if (m.status) state.login_status = *m.status;
          state.login_error = m.error;
          SettingsStep step = focus_step(state);
          // The failure sits under the toggle: bring it into view too.
          if (m.error) step.task.append(SettingsTask::operate(ui::settings_page_reveal<Message>("settings-startup")));
          return step;
        } else if constexpr (std::is_same_v<T, msg::SetShowWheels>) {
          prefs.show_wheels = m.value;
          SettingsStep step = with_gestures(state);
          step.effects.reset_wheel_drag = true;
          return step;
        } else if constexpr (std::is_same_v<T, msg::SetMostUsedFirst>) {
          prefs.most_used_first = m.value;
          return learned_order_refresh(state);
        } else if constexpr (std::is_same_v<T, msg::ResetLearnedOrder>) {
          prefs.learned_order.clear();
          prefs.learned_order_cleared = true;
          return learned_order_refresh(state);
        } else if constexpr (std::is_same_v<T, msg::SetCompressFormat>) {
          if (m.format <= 4) prefs.compress_format = static_cast<persist::CompressFormat>(m.format);
          return focus_step(state);
        } else if constexpr (std::is_same_v<T, msg::SetTriggerMode>) {
          if (m.mode <= 1) prefs.trigger_mode = static_cast<persist::TriggerMode>(m.mode);
          return with_gestures(state);
        } else if constexpr (std::is_same_v<T, msg::StartCapture>) {
          if (m.ring > 3) return focus_step(state);
          state.shift_pending = false;
          // The view draws the Cancel button only in the row being captured, so the capture and
          // the focus id are both set before the focus task is made.
          state.focus_id = "capture-cancel";
          state.capture = static_cast<WheelRing>(m.ring);
          state.notice.reset();
          return focus_step(state);
        } else if constexpr (std::is_same_v<T, msg::CancelCapture>) {
          state.shift_pending = false;
          if (state.capture) {
            // The id is made from the captured ring, so it has to be read before the reset.
            state.focus_id = change_id(*state.capture);
            state.capture.reset();
          }
          state.notice.reset();
          return focus_step(state);
        } else if constexpr (std::is_same_v<T, msg::TurnKeyOff>) {
          // Copied first because the assignment ends the capture. Without a capture the assignment
          // does nothing, and the focus goes to the Convert row.
          const WheelRing ring = state.capture.value_or(WheelRing::Convert);
          settings_assign_ring_key(state, prefs.keys, std::nullopt);
          state.focus_id = change_id(ring);
          return with_gestures(state);
        } else if constexpr (std::is_same_v<T, msg::OutputBesideOriginal>) {
          prefs.output_folder.reset();
          return focus_step(state);
        } else if constexpr (std::is_same_v<T, msg::ChooseOutputFolder>) {
          return only(choose_folder(state, env));
        } else if constexpr (std::is_same_v<T, msg::OutputFolderChosen>) {
          state.folder_chooser_busy = false;
          // A closed chooser brings no folder, and the stored one is then kept.
          if (m.folder) prefs.output_folder = m.folder->string();
          if (m.error) state.notice = m.error;
          return focus_step(state);
        } else if constexpr (std::is_same_v<T, msg::SetCollisionStyle>) {
          if (m.style <= 1) prefs.collision_style = static_cast<persist::CollisionStyle>(m.style);
          return focus_step(state);
        } else if constexpr (std::is_same_v<T, msg::SetRevealAfterConvert>) {
          prefs.reveal_after_convert = m.value;
          SettingsStep step = with_gestures(state);
          step.effects.reveal_after_convert = m.value;
          return step;
        } else {
          // A message type added to the variant without a branch of its own stops the build here
          // instead of being taken for an update check.
          static_assert(std::is_same_v<T, msg::CheckForUpdates>);
          SettingsStep step = focus_step(state);
          step.effects.check_for_updates = true;
          return step;
        }
      },
      std::move(message.value));
}

}  // namespace quorvanta::desktop::settings
