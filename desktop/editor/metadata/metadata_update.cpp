/*
 * Runs a metadata window from opening to closing. Opening builds the state, queues the first read
 * and stores the state in the host's map; from then on each message looks that state up by window
 * and passes through a router that lives for one call. Reading and saving run as background tasks
 * that work on copies and carry the source generation they started with. Their answers return as
 * messages and are dropped when that generation is no longer current. While a save runs, edits,
 * reset and moving to the next input are ignored, but closing is not.
 */
#include "desktop/editor/metadata/metadata_update.h"

#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "desktop/background/background_task.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/metadata/metadata.h"
#include "desktop/editor/metadata/metadata_keys.h"
#include "desktop/jobs/inspect_tasks.h"
#include "desktop/jobs/planning_members.h"

namespace quorvanta::desktop::editor {
namespace {

using Named = ui::Key::Named;

// Gives null when the message holds another alternative, so `handle` can try the types one after
// another.
template <class T>
const T* as(const Message& m) {
  return std::get_if<T>(&m.value);
}

// The format id of a file name's extension, or "source".
std::string format_word_of_name(const std::string& name) {
  // The last dot counts: "a.tar.gz" looks up "gz". A name whose only dot comes first, such as
  // ".png", is treated as having no extension.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "source";
  const auto format = core::format_id_from_extension(name.substr(dot + 1));
  return format ? std::string(format->as_str()) : std::string("source");
}

// Turns the task's answer into the value the window keeps. The error text passes through
// unchanged; the record and the output name are moved out of the read.
MetadataLoadResult load_of(std::expected<jobs::MetadataRead, std::string> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  MetadataLoad load;
  load.intake = std::move(read->record);
  load.output_name = std::move(read->output_text);
  // A report that is null or of another type still gives a successful load, only with no entries,
  // no notes and a tag count of zero.
  if (const auto* summary = dynamic_cast<const core::MetadataSummary*>(read->metadata.get())) {
    load.entries = summary->fields;
    load.notes = summary->notes;
    load.other_tag_count = summary->other_count;
  }
  return load;
}

// Made for a single message and holds references only. `editor_` binds to `*state.metadata`, so
// the sub-state must exist before construction; `metadata_update` checks that.
class MetadataRouter {
 public:
  MetadataRouter(EditorHost& host, ui::WindowId window, EditorState& state)
      : host_(host), window_(window), s_(state), editor_(*state.metadata) {}

  // The first matching type wins, and a message that matches none does nothing.
  EditorTask handle(const Message& m) {
    if (const auto* saved = as<msg::SaveSubmitted>(m)) return save_submitted(*saved);
    if (const auto* meta = as<msg::Metadata>(m)) return metadata_message(meta->message);
    if (const auto* key = as<msg::KeyWithFocus>(m)) return metadata_key_navigation(s_, window_, *key);
    if (const auto* submitted = as<msg::FieldSubmitted>(m)) {
      // Focus moves before the inner message acts. The focus task is built first because the inner
      // message may be a close, after which `s_` could refer to an erased state.
      s_.focused_id = submitted->id;
      EditorTask task = EditorTask::focus_widget(metadata_widget_id(s_, submitted->id));
      if (submitted->inner) task.append(editor_update(host_, window_, *submitted->inner));
      return task;
    }
    if (as<msg::Reset>(m)) {
      // The running save already has its own parameters, so a reset now would only make the fields
      // differ from what is being written.
      if (s_.saving) return EditorTask::none();
      metadata_reset_edits(editor_);
      s_.status_text.reset();
      return EditorTask::none();
    }
    if (as<msg::Save>(m)) return save();
    if (as<msg::NextInput>(m)) {
      if (s_.saving) return EditorTask::none();
      // A false answer ends the queue and closes the window; otherwise the read starts on
      // whichever input is then current.
      if (!metadata_next_input(s_)) return close();
      return metadata_start_read(s_, window_, host_.inputs, host_.engines);
    }
    if (as<msg::Close>(m)) return close();
    if (const auto* key = as<msg::KeyPressed>(m)) {
      // Escape closes as the title bar does: through the host, which asks
      // first when fields were edited.
      if (key->key.named == Named::Escape) return editor_update(host_, window_, msg::Close{});
      return metadata_focus_query(s_, window_, key->key, key->modifiers);
    }
    return EditorTask::none();
  }

 private:
  // The read's answer is handled before the saving test, so that test holds back the user's edits
  // only.
  EditorTask metadata_message(const MetadataMessage& m) {
    if (const auto* loaded = std::get_if<metadata_msg::Loaded>(&m.value)) {
      installed(*loaded);
      return EditorTask::none();
    }
    if (s_.saving) return EditorTask::none();
    metadata_apply_message(editor_, m);
    // Moving the cursor or selecting text in a multi-line field is an action but no edit, so a
    // failed save's message stays readable until something really changes.
    const auto* action = std::get_if<metadata_msg::FieldAction>(&m.value);
    if (!action || action->action.is_edit()) s_.status_text.reset();
    return EditorTask::none();
  }

  // Takes an answer only while one is awaited. If the window has gone from generation 3 to 4, the
  // answer stamped 3 is dropped, as is one whose read was cancelled. After a failure has cleared
  // `reading`, a repeated answer has no effect either.
  void installed(const metadata_msg::Loaded& loaded) {
    if (loaded.generation != s_.source_generation || jobs::cancel_requested(editor_.read_cancel) ||
        !editor_.reading || !loaded.result) {
      return;
    }
    const MetadataLoadResult& result = *loaded.result;
    if (!result) {
      editor_.reading = false;
      editor_.read_error = result.error();
      return;
    }
    // The name from the pinned record replaces the provisional one that `metadata_start_read` set.
    s_.source_name = core::utf8_lossy(result->intake.file_name);
    s_.output_name_label = result->output_name;
    metadata_apply_load(editor_, *result);
  }

  // Does nothing when no request can be formed. `saving` is set before the task is returned, so a
  // second Save message finds it set and starts no second job.
  EditorTask save() {
    if (s_.saving) return EditorTask::none();
    auto request = metadata_save_request(s_);
    if (!request) return EditorTask::none();
    s_.saving = true;
    s_.status_text.reset();
    s_.save_job.clear();
    // The task outlives this router, so its lambdas capture values and never `this`.
    const std::uint64_t generation = s_.source_generation;
    auto runtime = host_.runtime;
    auto engines = host_.engines;
    jobs::PreparedRequest prepared{request->input, request->operation_id, std::move(request->params),
                                   core::PlanOptions{request->plan.output_folder, request->plan.limits,
                                                     request->plan.collision_style}};
    return background::run_background_task<jobs::PlanSubmitted, Message>(
        "edit metadata",
        [runtime, engines, prepared]() -> background::TaskResult<jobs::PlanSubmitted> {
          // This error travels the same way as a failed job submission: `save_submitted` shows it
          // in the status line and unlocks the window.
          if (!runtime || !engines) return std::unexpected(std::string("Saving is unavailable"));
          return jobs::edit_metadata_task(*runtime, *engines, prepared);
        },
        [generation](background::TaskResult<jobs::PlanSubmitted> r) -> Message {
          return msg::SaveSubmitted{std::move(r), generation};
        });
  }

  // A failure clears `saving` so the user can try again. On success `saving` is still set when
  // `editor_settle_save_job` takes over.
  EditorTask save_submitted(const msg::SaveSubmitted& m) {
    if (m.generation != s_.source_generation) return EditorTask::none();
    if (!m.result) {
      s_.status_text = m.result.error();
      s_.saving = false;
      return EditorTask::none();
    }
    s_.save_job.clear();
    // One window saves one input, so the first job id is kept; an empty batch leaves `save_job`
    // empty.
    if (!m.result->batch.job_ids.empty()) s_.save_job.push_back(m.result->batch.job_ids.front());
    // The job may have ended before this answer came.
    return editor_settle_save_job(host_, window_);
  }

  EditorTask close() {
    // The cancel must come before the erase, which destroys the state that `s_` and `editor_`
    // refer to. Nothing after the erase may touch either of them.
    core::request_cancel(editor_.read_cancel);
    host_.editors.erase(window_);
    return EditorTask::close_window(window_);
  }

  EditorHost& host_;
  ui::WindowId window_;
  EditorState& s_;
  MetadataState& editor_;
};

}  // namespace

ui::WindowSettings metadata_window_settings() {
  ui::WindowSettings settings = editor_window_settings();
  settings.width = kMetadataWidth;
  settings.height = kMetadataHeight;
  settings.min_size = std::pair{kMetadataMinWidth, kMetadataMinHeight};
  return settings;
}

EditorTask metadata_open(EditorHost& host, std::string operation_id, std::vector<EditorInput> inputs,
                         EditorPlanContext plan, std::optional<EditorOrigin> origin) {
  if (inputs.empty()) return EditorTask::none();
  const ui::WindowId window = ui::WindowId::unique();
  EditorTask task = EditorTask::open_window(window, metadata_window_settings(), nullptr);
  EditorState state = editor_state_new(std::move(inputs), std::move(plan), origin);
  state.metadata = metadata_state_new(std::move(operation_id));
  // The read must be started before the state is moved into the map. The task keeps copies, so the
  // move does not disturb it.
  task.append(metadata_start_read(state, window, host.inputs, host.engines));
  host.editors.insert_or_assign(window, std::move(state));
  host.last_opened = window;
  return task;
}

// Fills in a name and a format word at once, so the header has something to show while the task
// runs.
EditorTask metadata_start_read(EditorState& state, ui::WindowId window, const inputs::InputRegistryHandle& registry,
                               std::shared_ptr<const core::EngineRegistry> engines) {
  (void)window;
  if (state.current_index >= state.inputs.size() || !state.metadata) return EditorTask::none();
  const EditorInput input = state.inputs[state.current_index];
  if (const auto* id = std::get_if<std::uint64_t>(&input)) {
    std::optional<core::IntakeRecord> record;
    if (registry) {
      // The record is copied out inside the callback, because the table is only handed over for
      // that call. An id without a record gives an empty name and the word "source".
      registry->with_table([&](const core::PinnedInputs& table) { record = inputs::input_entry_for_id(table, *id); });
    }
    state.source_name = record ? core::utf8_lossy(record->file_name) : std::string();
    state.output_format = record && record->format ? std::string(record->format->as_str()) : std::string("source");
  } else {
    const std::filesystem::path& path = std::get<std::filesystem::path>(input);
    state.source_name = input_file_name(path);
    // When no file name can be taken from the path, the whole path is shown instead.
    if (state.source_name.empty()) state.source_name = core::utf8_lossy(path.native());
    // Judged by the name alone; the file is not opened here.
    state.output_format = format_word_of_name(state.source_name);
  }
  const std::string operation = state.metadata->operation_id;
  const std::uint64_t generation = state.source_generation;
  const jobs::OutputNameSettings naming{state.plan.output_folder, state.plan.collision_style};
  const core::CancelFlag cancel = state.metadata->read_cancel;
  const jobs::PreviewSource source = std::visit([](const auto& v) { return jobs::PreviewSource(v); }, input);
  return background::run_background_task<MetadataLoad, Message>(
      "read metadata",
      [=]() -> background::TaskResult<MetadataLoad> {
        if (!registry || !engines) return std::unexpected(std::string("Metadata editor unavailable"));
        return load_of(jobs::read_metadata_task(source, operation, *engines, *registry, naming, cancel));
      },
      [generation](background::TaskResult<MetadataLoad> r) -> Message {
        return msg::Metadata{MetadataMessage{metadata_msg::Loaded{
            generation, std::make_shared<const MetadataLoadResult>(std::move(r))}}};
      });
}

// An empty result means that this window has no metadata state, which is also the case for a
// message arriving after the window was closed.
std::optional<EditorTask> metadata_update(EditorHost& host, ui::WindowId window, const Message& message) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end() || !it->second.metadata) return std::nullopt;
  return MetadataRouter(host, window, it->second).handle(message);
}

}  // namespace quorvanta::desktop::editor
