/*
 * Decides which toolkit events become application messages and which clocks run. The event filter
 * compares windows with a process-wide wheel window slot guarded by a mutex. app_subscription
 * derives the wanted clocks from the application's state, and each clock is a detached thread that
 * offers ticks to the loop until its stop function runs or an offer is refused.
 */
#include "desktop/app/subscriptions.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "desktop/checksums/checksums_update.h"

namespace quorvanta::desktop::app {
namespace {

std::mutex g_wheel_mutex;
std::optional<WindowId> g_wheel_window;

// Ctrl+W passes; a plain "w" fails for lack of Ctrl, and Ctrl+C fails because "c" is not in the
// list. The text must be one byte long, so a named key or a multi-byte character never reaches the
// lookup.
bool captured_key_passes(const ui::KeyPress& k) {
  using Named = ui::Key::Named;
  if (k.key.named == Named::Tab || k.key.named == Named::Escape) return true;
  if ((k.modifiers & ui::kCtrl) == 0 || k.key.named != Named::None || k.key.text.size() != 1) {
    return false;
  }
  return std::string_view("+,-0=Ww").find(k.key.text[0]) != std::string_view::npos;
}

// Stop signal shared by a clock thread and its subscription.
struct ClockStop {
  // Guards `stop`; the clock thread holds it except while it waits in `wake`.
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
};

}  // namespace

void set_wheel_window_slot(std::optional<WindowId> id) {
  std::lock_guard lock(g_wheel_mutex);
  g_wheel_window = id;
}

std::optional<WindowId> wheel_window_slot() {
  std::lock_guard lock(g_wheel_mutex);
  return g_wheel_window;
}

std::optional<Message> app_filter_runtime_event(const ui::RuntimeEvent& event) {
  if (const auto* key = std::get_if<ui::KeyPress>(&event)) {
    if (key->captured && !captured_key_passes(*key)) return std::nullopt;
    return msg::KeyPressed{key->window, key->key, key->modifiers};
  }
  if (const auto* mods = std::get_if<ui::ModifiersChange>(&event)) {
    return msg::ModifiersChanged{mods->window, mods->modifiers};
  }
  // The last alternative left: std::get throws if a new kind of runtime event is added without a
  // branch above.
  const auto& notice = std::get<ui::WindowNotice>(event);
  using T = ui::WindowEvent::Type;
  const bool file_drag = notice.event.type == T::FileHovered || notice.event.type == T::FileDropped ||
                         notice.event.type == T::FilesHoveredLeft;
  if (file_drag && wheel_window_slot() == notice.window) {
    ui::WindowEvent stripped = notice.event;
    // The path is cleared on a copy, so the wheel's drag message carries the event without the
    // file's name.
    stripped.path.clear();
    return msg::WheelWindowFileDrag{std::nullopt, stripped};
  }
  return msg::WindowEventMsg{notice.window, notice.event};
}

ui::Subscription<Message> clock_subscription(std::string identity, std::string thread_name,
                                             std::chrono::milliseconds period,
                                             std::function<Message(Instant)> make) {
  return ui::Subscription<Message>{
      std::move(identity), [thread_name, period, make](ui::Sender<Message> sender) {
        auto stop = std::make_shared<ClockStop>();
        auto in_flight = std::make_shared<std::atomic<bool>>(false);
        // The thread works on copies of everything it uses, which is what allows it to be
        // detached. Linux limits a thread name to 15 characters and refuses longer ones, so
        // "quorvanta-hud-clock" is shown as "quorvanta-hud-c".
        std::thread thread([=] {
          ::pthread_setname_np(::pthread_self(), thread_name.substr(0, 15).c_str());
          std::unique_lock lock(stop->mutex);
          while (!stop->stop) {
            // The first tick goes out at once, and the period is waited after each offer, so late
            // ticks are not made up for.
            if (!sender.offer(in_flight, make(std::chrono::steady_clock::now()))) return;
            // The predicate is checked under the lock, so a stop set before the wait begins is
            // still seen.
            stop->wake.wait_for(lock, period, [&] { return stop->stop; });
          }
        });
        thread.detach();
        return std::function<void()>([stop] {
          {
            std::lock_guard lock(stop->mutex);
            // Set under the mutex: once the stop function has returned, the thread offers no
            // further tick.
            stop->stop = true;
          }
          stop->wake.notify_all();
        });
      }};
}

bool app_needs_clock(const App& app) {
  if (!app.hud.rows.empty()) return true;
  const wheel::WheelSession& s = app.wheel.session;
  // A presented wheel needs the clock even when its session is finished, and an unfinished session
  // needs it before the wheel is presented.
  if (app.wheel.presented || (s.wheel != wheel::WheelKind::None && !s.finished)) return true;
  for (const auto& [id, window] : app.checksum_windows) {
    if (checksums::checksums_needs_clock(window)) return true;
  }
  return false;
}

std::vector<ui::Subscription<Message>> app_subscription(const App& app) {
  std::vector<ui::Subscription<Message>> subs;
  if (app_needs_clock(app)) {
    subs.push_back(clock_subscription("hud-clock", "quorvanta-hud-clock", std::chrono::milliseconds(50),
                                      [](Instant now) -> Message { return msg::ClockTick{now}; }));
  }
  for (const auto& [id, editor] : app.editors) {
    if (editor.trim && editor.trim->frame_deadline) {
      subs.push_back(clock_subscription("trim-clock", "quorvanta-trim-clock",
                                        std::chrono::milliseconds(33),
                                        [](Instant now) -> Message { return msg::EditorFrame{now}; }));
      // One clock serves all trim editors, since its EditorFrame message is passed to each of
      // them; a second would only repeat the identity "trim-clock".
      break;
    }
  }
  return subs;
}

}  // namespace quorvanta::desktop::app
