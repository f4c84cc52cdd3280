/*
 * Serves the native file actions as one engine: it reports which of them can run here and carries
 * out a planned job for one of them. The factory fills in the clipboard, terminal and move parts
 * once, and the const describe and run methods then only read them. A run goes through a single
 * dispatch on the operation id, where checksums and moves are handed to their own drivers and the
 * clipboard and terminal actions are done in place. The last two functions build a private engine
 * and registry to plan and run a single file move, with restoring a file as a special case of it.
 */
#include "engines/actions/lib/platform_actions_engine.h"

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"
#include "core/engine/engine_registry.h"
#include "core/error/utf8.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "core/plan/operation_plan.h"
#include "core/runner/convert_runner.h"
#include "engines/actions/checksums/checksum_create.h"
#include "engines/actions/lib/selected_sources.h"
#include "engines/actions/moving/move_driver.h"

namespace quorvanta::engines::actions {
namespace fs = std::filesystem;

namespace {

// Catalog records outside this list are ignored by engine_describe. An id added here also needs a
// branch in run_platform_action, or its jobs end in the "not implemented" error.
constexpr std::string_view kServed[] = {"action.open_terminal", "action.copy_path", "action.copy",
                                        "action.checksums",     "action.move",      "action.floating_shelf",
                                        "action.airdrop",       "tool.image.duplicates"};

// Refusal for actions that open in a window of the app and so cannot be done by a job.
core::Error window_action(std::string_view operation, const fs::path& destination, std::string detail) {
  return core::error_new(core::ErrorKind::UnsupportedConversion, operation, destination, std::move(detail));
}

void note(core::JobContext& context, std::string message) {
  context.job_notes.push_back({core::ReportNoteCode::Other, std::move(message)});
}

// Result of an action that produces no files: the path list stays empty and only the report
// details vary.
core::EngineOutput finished(core::ReportDetails details = core::NoDetails{}) {
  return core::ActionOutputs{{}, std::move(details)};
}

}  // namespace

// A clipboard that fails to start does not fail the factory. The engine is still built, with
// either the service or a reason for its absence, so the other actions stay usable.
std::shared_ptr<PlatformActionsEngine> new_platform_actions_engine(const PlatformActionsOptions& options) {
  auto engine = std::make_shared<PlatformActionsEngine>();
  if (options.clipboard_enabled) {
    platform::ClipboardOptions clipboard_options;
    clipboard_options.mode = options.clipboard_mode;
    auto started = platform::start_clipboard_service(clipboard_options);
    if (started) {
      engine->clipboard = std::move(*started);
    } else {
      engine->clipboard_unavailable_reason = started.error();
    }
  } else {
    engine->clipboard_unavailable_reason = "Clipboard service disabled";
  }
  engine->terminal = platform::terminal_candidates(options.configured_terminal);
  engine->move_operations = new_linux_move_file_ops();
  return engine;
}

core::EngineDescriptor PlatformActionsEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = "Native file actions";
  for (const core::OperationRecord& record : core::operation_catalog()) {
    if (std::find(std::begin(kServed), std::end(kServed), record.id) == std::end(kServed)) continue;
    // Availability hangs on whether a reason is present, not on its text: even an empty reason
    // marks the operation unavailable. Each served record therefore ends up in the notes or in the
    // operations, never in both.
    std::optional<std::string> unavailable;
    if (record.id == "action.airdrop") {
      unavailable = "AirDrop is only on Mac";
    } else if (record.id == "action.open_terminal") {
      // A configured terminal is enough by itself, even if the list of available ones is empty.
      if (!terminal.configured && terminal.available.empty()) unavailable = "No terminal found on PATH or configured";
    } else if (record.id == "action.copy" || record.id == "action.copy_path") {
      if (!clipboard) unavailable = clipboard_unavailable_reason.value_or("");
    }
    if (unavailable) {
      descriptor.notes.emplace(std::string(record.id), std::move(*unavailable));
    } else {
      descriptor.operations.emplace(record.id);
    }
  }
  return descriptor;
}

core::Result<core::EngineOutput> PlatformActionsEngine::engine_run(const core::PlannedJob& job,
                                                                  core::JobContext& context) const {
  return run_platform_action(*this, job, context);
}

// Turns an absent clipboard into an error when a job needs it. engine_describe reports the same
// stored reason ahead of time.
core::Result<platform::ClipboardService> platform_clipboard(const PlatformActionsEngine& engine,
                                                            const fs::path& destination) {
  if (engine.clipboard) return *engine.clipboard;
  return std::unexpected(core::error_new(core::ErrorKind::UnsupportedConversion, "write clipboard", destination,
                                         engine.clipboard_unavailable_reason.value_or(
                                             "No clipboard is available in this session")));
}

core::Result<core::EngineOutput> run_platform_action(const PlatformActionsEngine& engine, const core::PlannedJob& job,
                                                     core::JobContext& context) {
  // A job without an operation gets an empty id. It matches no branch and reaches the final error,
  // after the deadline and source checks.
  const std::string_view id = job.operation ? job.operation->id : std::string_view();
  const fs::path& destination = job.destination;
  // Checksums and moves leave before the shared deadline, progress and source checks below. They
  // receive the job and context, so such work is up to their drivers.
  if (id == "action.checksums") return create_checksums(job, context);
  if (id == "action.move") {
    // Covers an engine that was not built by the factory and has no move operations set.
    const auto ops = engine.move_operations ? engine.move_operations : new_linux_move_file_ops();
    // move_target is unset for ordinary jobs; plan_file_move sets it to ask for one exact path.
    // The moved paths become the job's outputs.
    std::vector<fs::path> moved = QV_TRY(move_selected_items(job, context, ops, engine.move_target));
    return core::EngineOutput(core::ActionOutputs{std::move(moved), core::NoDetails{}});
  }
  if (id == "action.airdrop") {
    return std::unexpected(window_action("open AirDrop", destination, "AirDrop opens from the Quorvanta app"));
  }
  if (id == "action.floating_shelf") {
    return std::unexpected(window_action("open shelf", destination, "The shelf opens from the Quorvanta app"));
  }
  if (id == "tool.image.duplicates") {
    return std::unexpected(window_action(
        "open duplicates", destination,
        "Find duplicates opens its own window. In the command line, use `quorvanta duplicates`."));
  }

  QV_TRY(core::check_job_deadline(context));
  // Taking the larger value keeps progress from running backwards: a job already at 0.2 stays
  // there, while a new one starts at 0.05.
  core::job_report_fraction(context, core::JobStage::Sniff, std::max(context.last_fraction, 0.05F));
  // Here the first source that fails its check ends the job. The file copy is left out because
  // clipboard_file_list below returns the inputs it keeps and has no error result, so one bad
  // input need not stop the rest.
  if (id != "action.copy") {
    for (const core::IntakeRecord& input : job.inputs) QV_TRY(check_selected_source(input, id == "action.copy_path"));
  }
  std::vector<fs::path> paths;
  for (const core::IntakeRecord& input : job.inputs) paths.push_back(input.path);

  if (id == "action.copy") {
    const std::vector<fs::path> kept = clipboard_file_list(job.inputs, context);
    const platform::ClipboardService service = QV_TRY(platform_clipboard(engine, destination));
    auto copied = platform::clipboard_service_copy_paths(service, kept);
    if (!copied) {
      return std::unexpected(core::error_new(core::ErrorKind::Io, "copy files to clipboard", destination, copied.error()));
    }
    // Paths the clipboard service skipped become notes, not errors, so a copy can succeed with
    // only part of the selection.
    for (const auto& [path, reason] : copied->skipped) {
      note(context, fmt::format("Omitted from clipboard: {} ({}).", path.string(), reason));
    }
    std::string text;
    // The details list only what was really placed, one path per line with no line feed at the
    // end. Names that are not UTF-8 are converted with loss, since this text is for the report and
    // not for opening files.
    for (const fs::path& path : copied->placed) {
      if (!text.empty()) text += '\n';
      text += core::utf8_lossy(path.native());
    }
    note(context, fmt::format("Copied {} items to the clipboard.", copied->placed.size()));
    return finished(core::ClipboardDetails{std::move(text)});
  }
  if (id == "action.copy_path") {
    // The texts are built before the clipboard is asked for, so a path that cannot be turned into
    // text fails the job with the clipboard unchanged.
    const std::vector<std::string> texts = QV_TRY(clipboard_path_texts(paths));
    std::string text;
    for (const std::string& t : texts) {
      if (!text.empty()) text += '\n';
      text += t;
    }
    const platform::ClipboardService service = QV_TRY(platform_clipboard(engine, destination));
    if (auto placed = platform::clipboard_service_request(service, text); !placed) {
      return std::unexpected(core::error_new(core::ErrorKind::Io, "copy paths to clipboard", destination, placed.error()));
    }
    note(context, fmt::format("Copied {} paths to the clipboard.", paths.size()));
    // On Linux desktops the process that owns the clipboard usually supplies its content on
    // demand, so the text can vanish with that process.
    note(context, "Clipboard content may disappear when the process exits.");
    return finished(core::ClipboardDetails{std::move(text)});
  }
  if (id == "action.open_terminal") {
    // All folders are resolved before the first launch, so a failure to resolve them opens no
    // terminal at all.
    const std::vector<fs::path> folders = QV_TRY(resolve_terminal_folders(job));
    for (const fs::path& folder : folders) {
      // Checked again before each launch, so an expired deadline stops a long list part way.
      // Terminals already opened stay open.
      QV_TRY(core::check_job_deadline(context));
      core::job_report_fraction(context, core::JobStage::Transform, std::max(context.last_fraction, 0.4F));
      // The launch returns a value only on failure. The first one ends the job, and the folders
      // after it are not tried.
      if (auto failed = platform::launch_terminal_in_folder(engine.terminal, folder)) {
        return std::unexpected(core::error_new(core::ErrorKind::Io, "open terminal", folder,
                                               fmt::format("open terminal in '{}': {}", folder.string(), failed->message)));
      }
    }
    return finished();
  }
  return std::unexpected(
      core::error_new(core::ErrorKind::UnsupportedConversion, "run file action", destination, "action is not implemented"));
}

// Runs one move through the normal plan and job path, so it yields the same kind of report as
// other jobs. With exact_target the move is given a full path as well as a destination folder.
core::Result<core::OperationReport> plan_file_move(const core::IntakeRecord& record, const fs::path& destination,
                                                   std::optional<fs::path> exact_target, core::CancelFlag cancel) {
  // Only success matters here; the opened input is dropped. A record that can no longer be opened
  // stops the move before anything is planned.
  QV_TRY(core::open_pinned_input(record));
  PlatformActionsOptions options;
  // A move needs no clipboard, so none is started for this short-lived engine.
  options.clipboard_enabled = false;
  auto engine = new_platform_actions_engine(options);
  // Must be set before the job runs, since the engine's run method is const and only reads it.
  engine->move_target = std::move(exact_target);
  core::EngineRegistry registry = core::empty_engine_registry();
  core::register_engine(registry, engine);
  core::PlanOptions plan_options;
  plan_options.destination = destination;
  plan_options.limits = core::new_pinned_inputs_default().limits;
  const core::OperationPlan plan = QV_TRY(core::plan_operation("action.move", {record}, {}, plan_options, registry));
  const std::vector<core::PlannedJob> jobs = core::plan_into_jobs(plan);
  // An empty plan is an error here, because front() on an empty vector is undefined behaviour.
  // Only the first job is run, which suits a plan made from a single record.
  if (jobs.empty()) {
    return std::unexpected(
        core::error_new(core::ErrorKind::InvalidOptions, "plan file move", record.path, "move plan contains no job"));
  }
  return core::run_convert_job(registry, jobs.front(), std::move(cancel), nullptr);
}

core::Result<core::OperationReport> restore_moved_file(const core::IntakeRecord& record, const fs::path& former_path,
                                                       core::CancelFlag cancel) {
  // Rejects paths without a usable file name before testing for an absolute one: "/" and "/data/"
  // report a missing parent, while "a.txt" gets past this and is refused as relative.
  const fs::path name = former_path.filename();
  // A relative name has an (empty) parent; the root and "." or ".." have none.
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(core::error_new(core::ErrorKind::InvalidOptions, "restore moved file", former_path,
                                           "missing destination parent"));
  }
  if (!former_path.is_absolute()) {
    return std::unexpected(core::error_new(core::ErrorKind::InvalidOptions, "restore moved file", former_path,
                                           "absolute file path required"));
  }
  // The former path is used twice: "/data/a.txt" gives the destination folder "/data" and the
  // exact target "/data/a.txt", so the old file name is asked for even if the file is now called
  // something else.
  return plan_file_move(record, former_path.parent_path(), former_path, std::move(cancel));
}

}  // namespace quorvanta::engines::actions
