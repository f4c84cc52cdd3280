/*
 * Drives a checksums window from opening to closing. Opening starts a worker thread and a
 * background receive; each batch the receive brings back is applied to the state and the next
 * receive is asked for, until Done or Failed ends the loop. The update changes state and returns
 * tasks, while copying, planning the save and waiting for events run inside those tasks and answer
 * with messages. Copy notices and row marks carry the time they were set, which the clock
 * functions use to fade them.
 */
#include "desktop/checksums/checksums_update.h"

#include <fmt/format.h>

#include "core/subprocess/named_thread.h"
#include "desktop/background/background_task.h"
#include "desktop/checksums/checksums_channel.h"
#include "desktop/checksums/checksums_work.h"
#include "desktop/jobs/planning_members.h"

namespace quorvanta::desktop::checksums {
namespace {

using background::TaskResult;

constexpr std::string_view kStartFailedText = "Start checksum reading: ";
constexpr std::string_view kRegistryUnavailableText = "Read selection: registry unavailable";
constexpr std::string_view kSavingText = "Saving checksum file…";

// A window without a cancel flag counts as not cancelled.
bool cancelled(const ChecksumsWindow& window) {
  const core::CancelFlag& cancel = window.worker.cancel();
  return cancel && cancel->load() != core::CancelState::Running;
}

// Waits on a background thread for the worker's next event; the stream's
// end answers the worker-started message, which changes nothing.
Task receive_event(const std::shared_ptr<EventChannel>& channel) {
  return Task::perform(
      "checksums events",
      [channel]() -> Message {
        auto events = channel->receive_waiting();
        // A batch is empty only when a side of the channel has closed and nothing is left to
        // deliver, so answering without another receive ends the loop.
        if (events.empty()) return message::WorkerStarted{};
        return message::Events{std::move(events)};
      },
      [](std::string) -> Message { return message::WorkerStarted{}; });
}

Task copy_text(std::string text, const ChecksumsServices& services) {
  return background::run_background_task<std::monostate, Message>(
      "copy checksum",
      [text = std::move(text), clipboard = services.clipboard]() -> TaskResult<std::monostate> {
        // The handle is fetched inside the task, on the thread that uses it; without a clipboard
        // service an empty handle is passed on.
        const jobs::ClipboardHandle handle = clipboard ? clipboard() : jobs::ClipboardHandle{};
        auto copied = jobs::copy_text_task(text, handle);
        if (!copied) return std::unexpected(std::move(copied.error()));
        return std::monostate{};
      },
      [](TaskResult<std::monostate> r) -> Message {
        // Success carries no text, so the notice set when the copy was asked for stays as it is.
        return message::Copied{r ? std::nullopt : std::optional<std::string>(std::move(r.error()))};
      });
}

// Looks up the records of the selected paths, then submits a job for their ids with a planner that
// computes the checksums plan. Each step's failure comes back as text for the window's notice.
jobs::PlanSubmitResult save_checksum_file(const std::vector<Path>& selection, const Path& base_folder,
                                          const ChecksumsServices& services) {
  if (!services.inputs || !services.runtime || !services.engines) {
    return std::unexpected(std::string(kRegistryUnavailableText));
  }
  auto records = services.inputs->records_by_path(selection, inputs::kSelectionMissing);
  if (!records) {
    // This error value is swapped for the window's own wording; other errors pass through
    // unchanged.
    if (records.error() == inputs::kRegistryUnavailable) return std::unexpected(std::string(kRegistryUnavailableText));
    return std::unexpected(std::move(records.error()));
  }
  std::vector<jobs::InputId> ids;
  for (const core::IntakeRecord& record : *records) ids.push_back(record.id);
  // The planner borrows the base folder and services by reference, so it must not be kept or
  // called after this function returns.
  const jobs::ChecksumsPlanner plan = [&](const std::vector<core::IntakeRecord>& inputs) {
    return checksums_compute_task(inputs, base_folder, *services.engines, services.collision_style);
  };
  return jobs::checksums_selection_task(*services.runtime, *services.inputs, ids, plan);
}

Task save_task(const ChecksumsWindow& window, const ChecksumsServices& services) {
  return background::run_background_task<jobs::PlanSubmitted, Message>(
      "save checksum file",
      [selection = window.selection, base = window.base_folder, services]() -> TaskResult<jobs::PlanSubmitted> {
        return save_checksum_file(selection, base, services);
      },
      [](TaskResult<jobs::PlanSubmitted> r) -> Message { return message::SaveSubmitted{std::move(r)}; });
}

// EventChannel::receive_waiting ends a batch on these same two events; the two places must agree,
// or the window would stop receiving too early or wait once more.
bool ends_stream(const ChecksumsEvent& e) {
  return std::holds_alternative<event::Done>(e) || std::holds_alternative<event::Failed>(e);
}

}  // namespace

ui::WindowSettings checksums_window_settings() {
  ui::WindowSettings s;
  s.width = kWindowWidth;
  s.height = kWindowHeight;
  s.min_size = std::pair{480, 520};
  return s;
}

std::optional<OpenedChecksums> checksums_open_window(ui::WindowId id, std::vector<Path> selection) {
  if (selection.empty()) return std::nullopt;
  OpenedChecksums opened{checksums_window_new(std::move(selection)), Task::open_window(id, checksums_window_settings(), nullptr)};
  // The worker is started on the state inside the result, because the call stores the new channel
  // in it.
  opened.task.append(checksums_start_worker(opened.state));
  return opened;
}

Task checksums_start_worker(ChecksumsWindow& window) {
  auto channel = std::make_shared<EventChannel>();
  // The state holds the channel before any task runs, so dropping the state at any moment closes
  // it and the update finds it for the next receive.
  window.worker.set_channel(channel);
  Task start = Task::perform(
      "start checksums worker",
      [channel, selection = window.selection, base = window.base_folder, cancel = window.worker.cancel()]() -> Message {
        // An EventSender cannot be copied, so the thread's function shares it. When the last
        // holder goes, because the worker ended or the thread could not be started, the sending
        // side closes and the waiting receive wakes.
        auto sender = std::make_shared<EventSender>(channel);
        auto thread = core::spawn_named_thread(std::string(kWorkerThreadName), [sender, selection, base, cancel] {
          checksums_read_file_task(selection, base, cancel, *sender);
        });
        if (!thread) return message::WorkerStarted{std::string(kStartFailedText) + thread.error().message()};
        // Nobody joins the worker; it works on its own copies and learns through the cancel flag
        // and the closed channel that the window is gone.
        thread->detach();
        return message::WorkerStarted{};
      },
      [](std::string reason) -> Message { return message::WorkerStarted{std::string(kStartFailedText) + reason}; });
  // The first receive is added here because a successful WorkerStarted asks for none.
  start.append(receive_event(channel));
  return start;
}

void checksums_apply_event(ChecksumsWindow& window, ChecksumsEvent e) {
  // The first Done or Failed settles the window: with Failed followed by Progress in one batch,
  // the Progress changes nothing and the failure text stays.
  if (!window.reading || cancelled(window)) return;
  std::visit(
      [&](auto& ev) {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, event::Mode>) {
          window.checksum_file = std::move(ev.checksum_file);
        } else if constexpr (std::is_same_v<T, event::Listed>) {
          window.entries = std::move(ev.entries);
          window.skipped_hidden = ev.skipped_hidden;
        } else if constexpr (std::is_same_v<T, event::Progress>) {
          // An index outside the list is ignored, as for progress that arrives before Listed has
          // filled it.
          if (ev.index < window.entries.size()) window.entries[ev.index].percent = ev.percent;
        } else if constexpr (std::is_same_v<T, event::HashDone>) {
          if (ev.index >= window.entries.size()) return;
          ChecksumEntry& entry = window.entries[ev.index];
          // A failed hash also counts as 100, since no more work follows for this row.
          entry.percent = 100;
          if (ev.result) {
            entry.digest = *ev.result;
            entry.status = EntryStatus::Hashed;
          } else {
            // Missing needs both a file that was not found and a digest listed for it; a selected
            // file that vanished without a listed digest is Unreadable.
            const bool missing = ev.result.error().kind == core::ErrorKind::NotFound && entry.expected;
            entry.status = missing ? EntryStatus::Missing : EntryStatus::Unreadable;
          }
        } else if constexpr (std::is_same_v<T, event::Done>) {
          window.reading = false;
        } else if constexpr (std::is_same_v<T, event::Failed>) {
          window.failure = std::move(ev.text);
          window.reading = false;
        }
      },
      e);
}

ChecksumsOutcome checksums_update(ChecksumsWindow& window, ui::WindowId id, Message m,
                                  const ChecksumsServices& services) {
  ChecksumsOutcome out;
  std::visit(
      [&](auto& msg) {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, message::Event>) {
          // Read before the event is moved away below.
          const bool last = ends_stream(msg.event);
          checksums_apply_event(window, std::move(msg.event));
          if (!last && window.worker.channel()) out.task = receive_event(window.worker.channel());
        } else if constexpr (std::is_same_v<T, message::Events>) {
          bool last = false;
          for (ChecksumsEvent& event : msg.events) {
            // Once set, this stays set for the rest of the batch, so an end anywhere in it
            // prevents another receive.
            last = last || ends_stream(event);
            checksums_apply_event(window, std::move(event));
          }
          // Asked for only after the whole batch is applied, so one receive follows another and
          // events keep their order.
          if (!last && window.worker.channel()) out.task = receive_event(window.worker.channel());
        } else if constexpr (std::is_same_v<T, message::WorkerStarted>) {
          // A start failure takes the path of a Failed event, so it is ignored once reading has
          // ended or the window is cancelled.
          if (msg.failure) checksums_apply_event(window, event::Failed{std::move(*msg.failure)});
        } else if constexpr (std::is_same_v<T, message::PasteChanged>) {
          window.pasted = std::move(msg.text);
        } else if constexpr (std::is_same_v<T, message::CopyChecksum>) {
          if (msg.index >= window.entries.size() || !window.entries[msg.index].digest) return;
          ChecksumEntry& entry = window.entries[msg.index];
          entry.copied_at = services.now;
          // Shown before the clipboard has answered; a failure arriving in Copied replaces it.
          window.notice = fmt::format("Copied the SHA-256 of {}", entry.name);
          window.notice_at = services.now;
          out.task = copy_text(checksum_hex_text(*entry.digest), services);
        } else if constexpr (std::is_same_v<T, message::CopyAll>) {
          if (auto text = checksums_file_text(window)) out.task = copy_text(std::move(*text), services);
        } else if constexpr (std::is_same_v<T, message::SaveChecksumFile>) {
          // Checked here as well as wherever the button is drawn: a second save message finds
          // saving already set and does nothing.
          if (!checksums_can_save(window)) return;
          window.saving = true;
          window.notice = std::string(kSavingText);
          // Without a time the notice stays; a time left from an earlier copy would let the clock
          // clear this text.
          window.notice_at.reset();
          out.task = save_task(window, services);
        } else if constexpr (std::is_same_v<T, message::SaveSubmitted>) {
          // Cleared on failure too, so the window stays open with the reason and the user can save
          // again.
          window.saving = false;
          if (!msg.result) {
            window.notice = std::move(msg.result.error());
            window.notice_at.reset();
            return;
          }
          out.track = std::move(*msg.result);
          out.drop = true;
          out.task = Task::close_window(id);
        } else if constexpr (std::is_same_v<T, message::Close>) {
          out.drop = true;
          out.task = Task::close_window(id);
        } else if constexpr (std::is_same_v<T, message::Copied>) {
          if (msg.failure) {
            window.notice = std::move(*msg.failure);
            window.notice_at.reset();
          }
        }
      },
      m);
  return out;
}

void checksums_clock_tick(ChecksumsWindow& window, Instant now) {
  // The notice goes once its full fade time has passed; a tick older than the copy clears nothing.
  if (window.notice_at && now >= *window.notice_at && now - *window.notice_at >= kCopiedNoticeFade) {
    window.notice.clear();
    window.notice_at.reset();
  }
  // Each row fades by its own time, so after two copies the first mark goes earlier, while the
  // notice follows the latest copy.
  for (ChecksumEntry& entry : window.entries) {
    if (entry.copied_at && now >= *entry.copied_at && now - *entry.copied_at >= kCopiedMarkFade) {
      entry.copied_at.reset();
    }
  }
}

// Looks at the same times the tick clears, so it turns false once the last one has faded; a notice
// that stays needs no clock.
bool checksums_needs_clock(const ChecksumsWindow& window) {
  if (window.notice_at) return true;
  for (const ChecksumEntry& entry : window.entries) {
    if (entry.copied_at) return true;
  }
  return false;
}

}  // namespace quorvanta::desktop::checksums
