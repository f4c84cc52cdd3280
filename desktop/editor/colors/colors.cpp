/*
 * Decides which messages of a colours window this editor answers itself, and runs the copying,
 * input stepping and card saving behind them. A stored preview starts the colour search; its
 * answer lands in a cache keyed by input index and count, which copying and the save check read.
 * Slow work runs in background tasks on copied values and comes back as messages stamped with
 * source_generation or note_generation, so that an overtaken answer is dropped. While a save runs,
 * edits, Reset and further saves are swallowed until ColorsSaved clears the flag.
 */
#include "desktop/editor/colors/colors.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "desktop/background/background_task.h"
#include "desktop/editor/colors/colors_keys.h"
#include "desktop/editor/editor_naming.h"
#include "desktop/editor/editor_readiness.h"
#include "desktop/editor/editor_update.h"
#include "desktop/jobs/small_tasks.h"
#include "desktop/services/shared_clipboard.h"

namespace quorvanta::desktop::editor {
namespace {

namespace cm = colors_msg;
using background::TaskResult;

constexpr auto kCheckMarkTime = std::chrono::milliseconds(1500);

template <class T>
const T* as(const Message& m) {
  return std::get_if<T>(&m.value);
}

EditorState* find_state(EditorHost& host, ui::WindowId window) {
  const auto it = host.editors.find(window);
  return it == host.editors.end() ? nullptr : &it->second;
}

Message colors_message(ColorsMessage m) { return msg::Colors{std::move(m)}; }

// The host's update without this editor in front of it, for the messages
// this editor only follows up (a stored preview).
EditorTask host_only(EditorHost& host, ui::WindowId window, const Message& message) {
  // The hook is removed from a copy, so host.seams keeps it. With it still set, editor_update
  // would offer the message to colors_update again and preview_stored would call itself without
  // end.
  EditorSeams plain = host.seams;
  plain.colors_update = nullptr;
  EditorHost inner{host.editors, host.inputs, host.engines, host.track_jobs, host.runtime, plain, host.last_opened};
  return editor_update(inner, window, message);
}

// Starts two tasks with one stamp: the clipboard write, whose failure replaces the note, and the
// timer that takes the check mark down after 1,500 ms. A copy made meanwhile raises
// note_generation, so both answers of the earlier one then match nothing.
EditorTask copy_tasks(std::string text, std::uint64_t generation) {
  EditorTask task = background::run_background_task<std::monostate, Message>(
      "copy colors",
      [text = std::move(text)]() -> TaskResult<std::monostate> {
        auto copied = jobs::copy_text_task(text, services::shared_desktop_clipboard());
        if (!copied) return std::unexpected(std::move(copied.error()));
        return std::monostate{};
      },
      [generation](TaskResult<std::monostate> r) -> Message {
        return colors_message(cm::ClipboardWritten{generation, r ? std::nullopt : std::optional(r.error())});
      });
  task.append(background::run_background_task<std::monostate, Message>(
      "colors check mark",
      []() -> TaskResult<std::monostate> {
        jobs::delay_until_task(std::chrono::steady_clock::now() + kCheckMarkTime);
        return std::monostate{};
      },
      [generation](TaskResult<std::monostate>) -> Message { return colors_message(cm::CopiedExpired{generation}); }));
  return task;
}

EditorTask copy(EditorState& s, std::optional<std::size_t> index) {
  // colors_copy_text raises note_generation, so it has to run before the stamp is read: a copy at
  // generation 4 moves it to 5 and both tasks carry 5. Stamped with 4, the timer would never clear
  // the mark.
  auto text = colors_copy_text(*s.colors, colors_current(s), index);
  if (!text) return EditorTask::none();
  return copy_tasks(std::move(*text), s.colors->note_generation);
}

EditorTask step_input(EditorHost& host, ui::WindowId window, EditorState& s, std::int32_t step) {
  // Signed 64-bit arithmetic keeps a step back from index 0 at -1 instead of wrapping, and the
  // empty case avoids subtracting 1 from zero. With three inputs, index 2 and step 1 give 3,
  // clamped to 2: the current index, so nothing is reset.
  const auto last = static_cast<std::int64_t>(s.inputs.empty() ? 0 : s.inputs.size() - 1);
  const std::int64_t wanted = std::clamp<std::int64_t>(static_cast<std::int64_t>(s.current_index) + step, 0, last);
  if (static_cast<std::size_t>(wanted) == s.current_index) return EditorTask::none();
  // Searches of the old input stop early; their answers carry the old stamp.
  core::request_cancel(s.cancel_flag);
  // The raised flag stays with the old searches; the next search needs its own, or it would be
  // cancelled from the start.
  s.cancel_flag = core::new_cancel_flag();
  s.current_index = static_cast<std::size_t>(wanted);
  ++s.source_generation;
  // Without a preview colors_cache_entry gives null, so nothing can be copied or saved until the
  // new picture arrives. Dropping view_transform makes the canvas fit that picture afresh.
  s.preview.reset();
  s.frame_image.reset();
  s.status_text.reset();
  s.view_transform.reset();
  colors_clear_copy(*s.colors);
  return editor_request_preview(s, window, host.inputs, host.seams);
}

// The records of every input: registered ids as they are, paths taken in
// (or found) in the registry.
std::expected<std::vector<core::IntakeRecord>, std::string> input_records(inputs::InputRegistry& registry,
                                                                          const std::vector<EditorInput>& inputs) {
  std::vector<core::IntakeRecord> records;
  for (const EditorInput& input : inputs) {
    std::uint64_t key = 0;
    if (const auto* path = std::get_if<std::filesystem::path>(&input)) {
      auto keys = registry.register_paths({*path});
      if (!keys) return std::unexpected(std::move(keys.error()));
      key = keys->front();
    } else {
      key = std::get<std::uint64_t>(input);
    }
    auto record = registry.records_by_key({key}, inputs::kPlanMissing);
    if (!record) return std::unexpected(std::move(record.error()));
    records.push_back(std::move(record->front()));
  }
  return records;
}

std::string first_failure(const jobs::BatchesSubmitted& submitted) {
  return submitted.failure.value_or(std::string());
}

// Saves the current input's card, or every input's when `all` is set. What the task needs is
// copied here, since the window can change or close while it runs; saving is set only once the
// readiness check has passed.
EditorTask start_save(EditorHost& host, EditorState& s, bool all) {
  if (!colors_has_colors(s)) return EditorTask::none();
  SaveReadiness ready = check_ready_to_save(s, host.seams);
  if (!ready) {
    s.status_text = std::move(ready.error());
    return EditorTask::none();
  }
  s.saving = true;
  s.status_text.reset();
  const core::PlanOptions options{ready->output_folder, ready->limits, ready->collision_style};
  const ColorsCardSettings settings{s.colors->count, s.colors->include_photo, s.colors->format};
  const std::uint64_t generation = s.source_generation;
  auto found = s.colors->colors_found;
  auto inputs = s.inputs;
  auto registry = host.inputs;
  auto runtime = host.runtime;
  auto engines = host.engines;
  jobs::ColorsRequest single{ready->input, std::string(ready->operation), std::move(ready->params), options};
  // A single card moves the window on (closing it after its last input);
  // every card closes it.
  auto follow_up = std::make_shared<const Message>(all ? Message(msg::Close{}) : Message(msg::NextInput{}));
  return background::run_background_task<jobs::BatchesSubmitted, Message>(
      "save color cards",
      [=]() -> TaskResult<jobs::BatchesSubmitted> {
        if (!registry || !runtime || !engines) return std::unexpected(std::string("Saving is unavailable"));
        if (!all) return jobs::get_colors_task(*runtime, *engines, *registry, single);
        auto requests = colors_save_job(*registry, inputs, found, settings, options);
        if (!requests) return std::unexpected(std::move(requests.error()));
        return jobs::recipe_task(*runtime, *engines, *requests, "Get colors");
      },
      [generation, follow_up](TaskResult<jobs::BatchesSubmitted> r) -> Message {
        cm::ColorsSaved saved{generation, {}, std::nullopt, follow_up};
        if (!r) {
          saved.error = std::move(r.error());
        } else {
          // A partly failed run fills both fields: the batches that were submitted still reach the
          // job list, while the error holds back the follow-up.
          saved.submitted = std::move(r->batches);
          if (r->failure) saved.error = first_failure(*r);
        }
        return colors_message(std::move(saved));
      });
}

// Ends the save in the window; colors_update has already handed the batches to track_jobs. On
// failure the text is shown and the follow-up is not sent, so the window stays on the same input.
EditorTask saved(EditorHost& host, ui::WindowId window, EditorState& s, const cm::ColorsSaved& m) {
  if (m.source_generation != s.source_generation) return EditorTask::none();
  s.saving = false;
  if (m.error) {
    s.status_text = *m.error;
    return EditorTask::none();
  }
  if (!m.follow_up) return EditorTask::none();
  return editor_update(host, window, *m.follow_up);
}

// A new preview was stored: the canvas's picture, then the search.
EditorTask preview_stored(EditorHost& host, ui::WindowId window, const msg::PreviewLoaded& m) {
  // The host stores the preview first. Only then is the state looked up, because that update may
  // have changed or removed it; an old stamp ends here with just the host's task.
  EditorTask task = host_only(host, window, m);
  EditorState* s = find_state(host, window);
  if (!s || !s->preview || !s->preview->picture || m.generation != s->source_generation) return task;
  const std::shared_ptr<const core::PreviewImage>& picture = s->preview->picture;
  if (jobs::preview_size_ok(*picture)) {
    // The handle shares ownership of the whole preview but points at its rgba bytes, so no pixels
    // are copied and they outlive a reset of s->preview. A picture that fails the size check gets
    // no handle, yet its colours are still searched.
    s->frame_image = jobs::ImageHandle{jobs::next_image_handle_id(), picture->width, picture->height,
                                       std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->rgba)};
  }
  task.append(colors_request(*s, window));
  task.append(EditorTask::focus_widget(std::string(kColorsCanvasId)));
  return task;
}

std::optional<EditorTask> own_message(EditorHost& host, ui::WindowId window, EditorState& s, const ColorsMessage& m) {
  ColorsState& c = *s.colors;
  return std::visit(
      [&](const auto& v) -> std::optional<EditorTask> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, cm::SetCount>) {
          if (!colors_count_allowed(v.count)) return std::nullopt;
          c.count = v.count;
          // The note and check mark refer to swatches of the old count. Cache entries are per
          // count, so going from 6 to 8 and back can reuse the first answer.
          colors_clear_copy(c);
          return colors_request(s, window);
        } else if constexpr (std::is_same_v<T, cm::SetIncludePhoto>) {
          c.include_photo = v.include;
          return EditorTask::none();
        } else if constexpr (std::is_same_v<T, cm::SetFormat>) {
          if (v.format != "png" && v.format != "svg") return std::nullopt;
          c.format = std::string(v.format);
          return output_suffix(s, window);
        } else if constexpr (std::is_same_v<T, cm::CopyColor>) {
          return copy(s, v.index);
        } else if constexpr (std::is_same_v<T, cm::CopyAll>) {
          return copy(s, std::nullopt);
        } else if constexpr (std::is_same_v<T, cm::ClipboardWritten>) {
          // A failed write must not read as copied.
          if (v.error && v.note_generation == c.note_generation) {
            c.copied.reset();
            c.note = *v.error;
          }
          return EditorTask::none();
        } else if constexpr (std::is_same_v<T, cm::StepInput>) {
          return step_input(host, window, s, v.step);
        } else if constexpr (std::is_same_v<T, cm::SaveAll>) {
          return start_save(host, s, true);
        } else {
          return EditorTask::none();
        }
      },
      m);
}

}  // namespace

// Each byte becomes two digits, padded with a zero: 255, 0 and 10 give "#FF000A".
std::string colors_hex(const PaletteColor& color) {
  return fmt::format("#{:02X}{:02X}{:02X}", color.red, color.green, color.blue);
}

bool colors_count_allowed(std::uint32_t count) { return count == 4 || count == 6 || count == 8 || count == 10; }

const ColorsResult* colors_cache_entry(const EditorState& state) {
  if (!state.preview || !state.colors) return nullptr;
  // Input 2 at count 8 and input 2 at count 6 are separate entries. The returned pointer refers
  // into the cache, so use it before the cache changes.
  const auto it = state.colors->colors_cache.find({state.current_index, state.colors->count});
  return it == state.colors->colors_cache.end() ? nullptr : &it->second;
}

std::vector<PaletteColor> colors_current(const EditorState& state) {
  const ColorsResult* entry = colors_cache_entry(state);
  if (!entry) return {};
  if (const auto* ready = std::get_if<ColorsReady>(entry)) return ready->colors;
  return {};
}

bool colors_has_colors(const EditorState& state) {
  if (state.saving || !state.preview) return false;
  const ColorsResult* entry = colors_cache_entry(state);
  const auto* ready = entry ? std::get_if<ColorsReady>(entry) : nullptr;
  return ready && !ready->colors.empty();
}

// Raising the number matters as much as the resets: a timer or clipboard answer still on its way
// would otherwise match and alter the newer state.
void colors_clear_copy(ColorsState& colors) {
  colors.copied.reset();
  colors.note.reset();
  ++colors.note_generation;
}

std::optional<std::string> colors_copy_text(ColorsState& colors, const std::vector<PaletteColor>& list,
                                            std::optional<std::size_t> index) {
  std::string text;
  if (index) {
    // Checked before anything is written, so the copy state survives a refusal: index 8 picked at
    // count 10 gives none once the list holds 6.
    if (*index >= list.size()) return std::nullopt;
    text = colors_hex(list[*index]);
    colors.note = fmt::format("Copied {}", text);
    colors.copied = *index;
  } else {
    if (list.empty()) return std::nullopt;
    // One code per line and no newline after the last: three colours give three lines and two
    // newlines.
    for (const PaletteColor& c : list) {
      if (!text.empty()) text += '\n';
      text += colors_hex(c);
    }
    colors.note = fmt::format("Copied {} colors", list.size());
    colors.copied.reset();
  }
  ++colors.note_generation;
  return text;
}

// Runs inside the save task, so it takes copied inputs and colours instead of EditorState. `card`
// is a temporary ColorsState that only carries the settings in the form palette_editor_params
// takes.
std::expected<std::vector<jobs::PreparedRequest>, std::string> colors_save_job(
    inputs::InputRegistry& registry, const std::vector<EditorInput>& inputs,
    const std::map<std::size_t, std::vector<PaletteColor>>& found, const ColorsCardSettings& settings,
    const core::PlanOptions& options) {
  auto records = input_records(registry, inputs);
  if (!records) return std::unexpected(std::move(records.error()));
  ColorsState card;
  card.count = settings.count;
  card.include_photo = settings.include_photo;
  card.format = settings.format;
  std::vector<jobs::PreparedRequest> requests;
  for (std::size_t i = 0; i < records->size(); ++i) {
    // Records keep the order of the inputs, so i is also the key in `found`. If only inputs 0 and
    // 2 of three were shown, request 1 gets an empty colour list.
    const auto shown = found.find(i);
    const std::vector<core::ParamColor> colors = shown == found.end() ? std::vector<core::ParamColor>{}
                                                                      : colors_params(shown->second);
    requests.push_back(jobs::PreparedRequest{std::move((*records)[i]), "tool.image.palette",
                                             palette_editor_params(card, &colors), options});
  }
  return requests;
}

// The order of the checks is the rule here: job tracking needs no state, a search answer needs no
// s.colors, and expiry and save answers must pass before the saving check, or a running save would
// swallow its own end. Messages that edit the card come last.
std::optional<EditorTask> colors_update(EditorHost& host, ui::WindowId window, const Message& message) {
  const auto* carried = as<msg::Colors>(message);
  const ColorsMessage* own = carried ? &carried->message : nullptr;
  // Submitted cards go to the job list whether or not the window is open.
  if (const auto* answer = own ? std::get_if<cm::ColorsSaved>(own) : nullptr; answer && host.track_jobs) {
    const EditorState* state = find_state(host, window);
    for (const jobs::PlanSubmitted& submitted : answer->submitted) {
      host.track_jobs(submitted, state ? state->origin : std::nullopt);
    }
  }
  EditorState* state = find_state(host, window);
  if (!state) return std::nullopt;
  EditorState& s = *state;
  // Handled ahead of the s.colors check because the search is shared with the add-background
  // editor, which needs its answer too.
  if (const auto* m = own ? std::get_if<cm::ColorsFound>(own) : nullptr) return colors_search_found(s, *m);
  if (!s.colors) return std::nullopt;
  if (const auto* m = own ? std::get_if<cm::CopiedExpired>(own) : nullptr) {
    if (m->note_generation == s.colors->note_generation) s.colors->copied.reset();
    return EditorTask::none();
  }
  if (const auto* m = own ? std::get_if<cm::ColorsSaved>(own) : nullptr) return saved(host, window, s, *m);
  if (s.saving) {
    // Only what would change or save the card is held back; other messages, Close among them,
    // still go to the host.
    if (own || as<msg::Reset>(message) || as<msg::Save>(message)) return EditorTask::none();
    return std::nullopt;
  }
  if (own) return own_message(host, window, s, *own);
  if (const auto* m = as<msg::PreviewLoaded>(message)) return preview_stored(host, window, *m);
  if (as<msg::Save>(message)) return start_save(host, s, false);
  if (as<msg::Reset>(message)) {
    ColorsState& c = *s.colors;
    c.count = kColorsDefaultCount;
    c.include_photo = true;
    c.format = "png";
    colors_clear_copy(c);
    // The default count may already be cached for this input, and then no new search starts. The
    // suffix is refreshed because the format may have gone from svg back to png.
    EditorTask task = colors_request(s, window);
    task.append(output_suffix(s, window));
    return task;
  }
  if (const auto* m = as<msg::FieldSubmitted>(message)) {
    s.focused_id = m->id;
    // The keyboard stays with the window's own focus chain: a clicked
    // button must not also answer Space or Enter by itself.
    EditorTask task = s.preview ? EditorTask::focus_widget(std::string(kColorsCanvasId)) : EditorTask::none();
    if (m->inner) task.append(editor_update(host, window, *m->inner));
    return task;
  }
  const ui::Key* key = nullptr;
  std::uint32_t modifiers = 0;
  if (const auto* k = as<msg::KeyPressed>(message)) key = &k->key, modifiers = k->modifiers;
  if (const auto* k = as<msg::KeyWithFocus>(message)) key = &k->key, modifiers = k->modifiers;
  if (key) {
    // The toolkit's focus rests on the canvas, so that no button answers a
    // key the chain already handled.
    EditorTask task = s.preview ? EditorTask::focus_widget(std::string(kColorsCanvasId)) : EditorTask::none();
    // The resulting message takes the host's whole route, like a click, so it comes back through
    // colors_update and meets the same checks.
    if (auto next = colors_key(s, *key, modifiers)) task.append(editor_update(host, window, std::move(*next)));
    return task;
  }
  return std::nullopt;
}

}  // namespace quorvanta::desktop::editor
