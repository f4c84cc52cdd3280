/*
 * Turns one finished batch item into human lines or into a JSON object. The `outcome` variant
 * steers both forms: a report leads to outputs, notes and details, a failure to an error message.
 * `batch_result_status` derives the status from that variant on demand, so the two forms agree on
 * it and nothing has to be kept in step. Human lines go out item by item through
 * `print_batch_result`, while `print_batch_document` gathers the objects of the whole batch and
 * writes them once.
 */
#include "cli/present/batch_result.h"

#include <algorithm>

#include <fmt/format.h>

#include "cli/present/cli_words.h"
#include "cli/present/display_text.h"
#include "cli/present/json_writer.h"
#include "core/catalog/operation_catalog.h"

namespace quorvanta::cli {
namespace {

// One such note is enough to turn a finished report into a partial one, however many inputs went
// well.
bool has_item_failed_note(const core::OperationReport& report) {
  return std::ranges::any_of(report.notes, [](const core::ReportNote& note) {
    return note.code == core::ReportNoteCode::ItemFailed;
  });
}

// Names pass through `display_path`, so a line feed inside a file name cannot split the line. Two
// inputs a.png and b.png give "a.png, b.png".
std::string joined_inputs(const BatchResult& result) {
  std::string joined;
  for (const auto& input : result.inputs) {
    if (!joined.empty()) joined += ", ";
    joined += display_path(input);
  }
  return joined;
}

// The pointer aims into `report` and is null for other kinds of details; it must not outlive the
// report.
const core::ClipboardDetails* clipboard_of(const core::OperationReport& report) {
  return std::get_if<core::ClipboardDetails>(&report.details);
}

// Details that are neither image nor clipboard become JSON null, so the "details" key is still
// present for them.
JsonValue details_json(const core::ReportDetails& details) {
  if (const auto* image = std::get_if<core::ImageDetails>(&details)) {
    const core::ConversionReport& r = image->report;
    JsonValue object = JsonValue::object();
    object.set("alpha_flattened", r.alpha_flattened);
    object.set("extension_mismatch", r.extension_mismatch);
    object.set("format", r.format.as_str());
    object.set("height", r.height);
    object.set("icc", icc_word(r.icc));
    object.set("kind", "image");
    object.set("orientation_applied", r.orientation_applied);
    object.set("width", r.width);
    return object;
  }
  if (const auto* clipboard = std::get_if<core::ClipboardDetails>(&details)) {
    JsonValue object = JsonValue::object();
    object.set("clipboard_text", clipboard->text);
    return object;
  }
  return nullptr;
}

// Writes in a fixed order: clipboard text, output lines, a status line if there was neither, the
// partial count, then notes. The first failed write to the output stream ends the item and is
// handed to the caller.
CliResult<void> print_report(const BatchResult& result, const core::OperationReport& report,
                             CliConsole& console) {
  const std::string inputs = joined_inputs(result);
  const core::ClipboardDetails* clipboard = clipboard_of(report);
  if (clipboard != nullptr) {
    // Printed raw, without an added newline, so that piped clipboard text keeps its exact bytes;
    // only a terminal gets controls escaped.
    if (auto printed = print_raw(console, raw_text_for(clipboard->text, console.out.is_terminal()));
        !printed) {
      return printed;
    }
  }
  // The full input list is repeated for each output: a.png and b.png merged into c.pdf print
  // "a.png, b.png -> c.pdf".
  for (const auto& output : report.outputs) {
    if (auto printed = print_line(console, fmt::format("{} -> {}", inputs, display_path(output)));
        !printed) {
      return printed;
    }
  }
  const BatchStatus status = batch_result_status(result);
  // Without this line an item that produced neither a file nor clipboard text would leave no trace
  // of having run, so it shows as, say, "a.png -> succeeded".
  if (report.outputs.empty() && clipboard == nullptr) {
    if (auto printed = print_line(console, fmt::format("{} -> {}", inputs, batch_status_word(status)));
        !printed) {
      return printed;
    }
  }
  if (status == BatchStatus::Partial) {
    if (auto printed =
            print_line(console, fmt::format("Partly done: {} of {} items failed",
                                            partly_done_failed_count(result), result.inputs.size()));
        !printed) {
      return printed;
    }
  }
  for (const core::ReportNote& note : report.notes) {
    // Notes move to the error stream when clipboard text was printed, so they do not mix with text
    // the user may be piping on. A failed write there does not fail the item.
    if (clipboard != nullptr) {
      eprint_line(console, fmt::format("note: {}", display_text(note.message)));
    } else if (auto printed =
                   print_line(console, fmt::format("  note: {}", display_text(note.message)));
               !printed) {
      return printed;
    }
  }
  return {};
}

}  // namespace

std::string_view batch_status_word(BatchStatus status) {
  switch (status) {
    case BatchStatus::Succeeded: return "succeeded";
    case BatchStatus::Partial: return "partial";
    case BatchStatus::Failed: return "failed";
    case BatchStatus::Unavailable: return "unavailable";
  }
  // Reached only by a value outside the enumerators.
  return "failed";
}

BatchStatus batch_result_status(const BatchResult& result) {
  if (const auto* report = std::get_if<core::OperationReport>(&result.outcome)) {
    return has_item_failed_note(*report) ? BatchStatus::Partial : BatchStatus::Succeeded;
  }
  // The variant has two alternatives, so what is not a report is a failure. Usage failures count
  // as Failed here; only the kind Unavailable is kept apart.
  const auto& failure = std::get<CliFailure>(result.outcome);
  return failure.kind == CliFailureKind::Unavailable ? BatchStatus::Unavailable
                                                     : BatchStatus::Failed;
}

core::Availability check_cli_availability(const core::EngineRegistry& registry,
                                          const core::OperationRecord& record) {
  return core::operation_availability(registry, record);
}

std::optional<core::Availability> batch_availability(const core::EngineRegistry& registry,
                                                     const std::optional<std::string>& operation_id) {
  // An empty answer means "unknown", which differs from unavailable: `batch_result_json` writes
  // null for a failed item without an availability.
  if (!operation_id) return std::nullopt;
  const core::OperationRecord* record = core::find_operation(*operation_id);
  if (record == nullptr) return std::nullopt;
  return check_cli_availability(registry, *record);
}

std::size_t partly_done_failed_count(const BatchResult& result) {
  // A single input needs no matching against messages: `print_report` asks only when the status is
  // Partial, so that one input is the one that failed.
  if (result.inputs.size() <= 1) return 1;
  const auto* report = std::get_if<core::OperationReport>(&result.outcome);
  if (report == nullptr) return 0;
  std::vector<std::filesystem::path> counted;
  for (const auto& input : result.inputs) {
    // A path given twice is counted once.
    if (std::ranges::find(counted, input) != counted.end()) continue;
    // The leading space and bracket are part of the match, so y.png matches a message ending in "
    // [y.png]" but not one ending in " [my.png]". Changing how item_failed messages end would
    // break this count.
    const std::string suffix = fmt::format(" [{}]", input.filename().native());
    const bool failed = std::ranges::any_of(report->notes, [&](const core::ReportNote& note) {
      return note.code == core::ReportNoteCode::ItemFailed && note.message.ends_with(suffix);
    });
    if (failed) counted.push_back(input);
  }
  return counted.size();
}

// The returned result tells only whether writing worked. A failed item still returns success here,
// and its own failure stays in `outcome`.
CliResult<void> print_batch_result(const BatchResult& result, bool json, CliConsole& console) {
  if (const auto* failure = std::get_if<CliFailure>(&result.outcome)) {
    eprint_line(console, fmt::format("{}: {}", joined_inputs(result), display_text(failure->message)));
    return {};
  }
  // In JSON mode the report waits for `print_batch_document`; a line printed now would spoil the
  // document on the output stream.
  if (json) return {};
  return print_report(result, std::get<core::OperationReport>(result.outcome), console);
}

// Both branches write the availability, reason and outputs keys, so a reader can rely on them.
// Details and notes exist only for a report, error and error_path only for a failure. Messages go
// in without the display escapes used for human lines.
JsonValue batch_result_json(const BatchResult& result) {
  JsonValue object = JsonValue::object();
  JsonValue inputs = JsonValue::array();
  for (const auto& input : result.inputs) inputs.push(path_json(input));
  object.set("inputs", std::move(inputs));
  object.set("operation_id",
             result.operation_id ? JsonValue(*result.operation_id) : JsonValue(nullptr));
  object.set("status", batch_status_word(batch_result_status(result)));
  JsonValue outputs = JsonValue::array();

  if (const auto* report = std::get_if<core::OperationReport>(&result.outcome)) {
    // A report proves that the operation ran, so the availability computed beforehand is not
    // consulted.
    object.set("availability", "available");
    object.set("reason", nullptr);
    for (const auto& output : report->outputs) outputs.push(path_json(output));
    object.set("details", details_json(report->details));
    JsonValue notes = JsonValue::array();
    for (const core::ReportNote& note : report->notes) {
      JsonValue entry = JsonValue::object();
      entry.set("code", note_code_word(note.code));
      entry.set("message", note.message);
      notes.push(std::move(entry));
    }
    object.set("notes", std::move(notes));
    // The text appears both here at the top level and inside "details".
    if (const core::ClipboardDetails* clipboard = clipboard_of(*report)) {
      object.set("clipboard_text", clipboard->text);
    }
  } else {
    const auto& failure = std::get<CliFailure>(result.outcome);
    if (result.availability) {
      object.set("availability", availability_word(*result.availability));
      const auto reason = availability_reason_word(*result.availability);
      object.set("reason", reason ? JsonValue(*reason) : JsonValue(nullptr));
    } else {
      object.set("availability", nullptr);
      object.set("reason", nullptr);
    }
    object.set("error", failure.message);
    object.set("error_path", failure.path ? path_json(*failure.path) : JsonValue(nullptr));
  }
  // Set after the branches because the report branch fills it; for a failure it stays an empty
  // array.
  object.set("outputs", std::move(outputs));
  return object;
}

// `exit_code` is written as the caller passes it and is not derived from the results, so the
// caller must pass the status the process will really end with.
CliResult<void> print_batch_document(std::span<const BatchResult> results, int exit_code,
                                     CliConsole& console) {
  JsonValue document = JsonValue::object();
  document.set("exit_code", exit_code);
  JsonValue items = JsonValue::array();
  for (const BatchResult& result : results) items.push(batch_result_json(result));
  document.set("results", std::move(items));
  return print_json(document, console);
}

}  // namespace quorvanta::cli
