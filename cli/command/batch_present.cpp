// The human lines and JSON objects of batch results.
#include <fmt/format.h>

#include "cli/command/batch.h"
#include "core/error/utf8.h"

namespace quorvanta::cli {

namespace {

std::string lossy(const std::filesystem::path& path) { return core::utf8_lossy(path.native()); }

// With several inputs, the inputs named " [<file name>]" at the end of an
// ItemFailed note; with one, that one.
std::size_t failed_item_count(const BatchResult& result, const core::OperationReport& report) {
  // With a single input the notes are not consulted: if an item failed, it is that one.
  if (result.inputs.size() <= 1) return 1;
  std::size_t count = 0;
  for (const std::filesystem::path& input : result.inputs) {
    // The leading space and brackets make the whole file name match. For the inputs x.png and
    // y.png, a note ending in " [y.png]" counts only the second.
    const std::string tail = fmt::format(" [{}]", lossy(input.filename()));
    for (const core::ReportNote& note : report.notes) {
      if (note.code == core::ReportNoteCode::ItemFailed && note.message.ends_with(tail)) {
        ++count;
        // Stops at the first matching note, so an input with several failure notes still counts
        // once.
        break;
      }
    }
  }
  return count;
}

std::string_view note_code_word(core::ReportNoteCode code) {
  // Indexed by the enum's numeric value without a range check, so the words must stay in the order
  // of ReportNoteCode, and a new code needs its word at the same position.
  static constexpr std::string_view kWords[] = {"sheets_skipped",   "pages_ignored",    "entries_skipped",
                                                "streams_dropped",  "metadata_dropped", "lossy_conversion",
                                                "item_failed",      "other"};
  return kWords[static_cast<std::size_t>(code)];
}

// Builds the object for image or clipboard details; any other kind of details becomes JSON null.
JsonValue details_json(const core::ReportDetails& details) {
  if (const auto* image = std::get_if<core::ImageDetails>(&details)) {
    const core::ConversionReport& r = image->report;
    JsonValue out = JsonValue::object();
    out["alpha_flattened"] = r.alpha_flattened;
    out["extension_mismatch"] = r.extension_mismatch;
    out["format"] = std::string(r.format.as_str());
    out["height"] = r.height;
    // Also indexed by enum value, so the order must follow that of the report's icc field.
    static constexpr std::string_view kIcc[] = {"preserved", "dropped", "none"};
    out["icc"] = std::string(kIcc[static_cast<std::size_t>(r.icc)]);
    out["kind"] = "image";
    out["orientation_applied"] = r.orientation_applied;
    out["width"] = r.width;
    return out;
  }
  if (const auto* clip = std::get_if<core::ClipboardDetails>(&details)) {
    return JsonValue{{"clipboard_text", core::utf8_lossy(clip->text)}};
  }
  return nullptr;
}

}  // namespace

std::string join_inputs(const std::vector<std::filesystem::path>& inputs) {
  std::string joined;
  for (const std::filesystem::path& input : inputs) {
    if (!joined.empty()) joined += ", ";
    joined += lossy(input);
  }
  return joined;
}

// Failures and, beside clipboard text, notes go to stderr; the rest goes to stdout. The returned
// result tells only whether printing worked, so a failed item still answers success here. The
// first stdout write that fails ends the function.
CliResult<void> print_batch_result(const BatchResult& result) {
  const std::string inputs = join_inputs(result.inputs);
  if (const auto* failure = std::get_if<CliFailure>(&result.outcome)) {
    print_err_line(fmt::format("{}: {}", inputs, failure->message));
    return {};
  }
  const auto& report = std::get<core::OperationReport>(result.outcome);
  const auto* clip = std::get_if<core::ClipboardDetails>(&report.details);
  if (clip) {
    // Written raw and before anything else, so the text reaches stdout without a prefix or an
    // added line.
    if (auto raw = print_out_raw(clip->text); !raw) return raw;
  }
  for (const std::filesystem::path& output : report.outputs) {
    if (auto line = print_out_line(fmt::format("{} -> {}", inputs, lossy(output))); !line) return line;
  }
  // Without output files or clipboard text nothing has been printed yet, so the status word stands
  // in and the item still gets its line.
  if (report.outputs.empty() && !clip) {
    if (auto line = print_out_line(fmt::format("{} -> {}", inputs, result.status)); !line) return line;
  }
  if (result.status == "partial") {
    const std::string line = fmt::format("Partly done: {} of {} items failed", failed_item_count(result, report),
                                         result.inputs.size());
    if (auto printed = print_out_line(line); !printed) return printed;
  }
  for (const core::ReportNote& note : report.notes) {
    // Clipboard text has gone to stdout, so the notes move to stderr to keep out of it.
    if (clip) {
      print_err_line(fmt::format("note: {}", note.message));
    } else if (auto line = print_out_line(fmt::format("  note: {}", note.message)); !line) {
      return line;
    }
  }
  return {};
}

// Both outcomes share the inputs, operation, availability, reason, status and outputs keys. A
// failure adds error and error_path, a report adds details and notes, and absent optional values
// are written as null rather than left out.
JsonValue batch_result_json(const BatchResult& result) {
  JsonValue item = JsonValue::object();
  JsonValue inputs = JsonValue::array();
  for (const std::filesystem::path& input : result.inputs) inputs.push_back(path_json(input));
  item["inputs"] = std::move(inputs);
  item["operation_id"] = result.operation_id ? JsonValue(core::utf8_lossy(*result.operation_id)) : JsonValue(nullptr);
  item["availability"] = result.availability ? JsonValue(std::string(*result.availability)) : JsonValue(nullptr);
  item["reason"] = result.reason ? JsonValue(std::string(*result.reason)) : JsonValue(nullptr);
  item["status"] = std::string(result.status);
  if (const auto* failure = std::get_if<CliFailure>(&result.outcome)) {
    // Messages may hold bytes that are not valid UTF-8, which JSON text requires, hence the lossy
    // conversion.
    item["error"] = core::utf8_lossy(failure->message);
    item["error_path"] = failure->path ? path_json(*failure->path) : JsonValue(nullptr);
    // An empty array, so that readers find the outputs key on failures too.
    item["outputs"] = JsonValue::array();
    return item;
  }
  const auto& report = std::get<core::OperationReport>(result.outcome);
  // Replaces the values set from the result above: an operation that delivered a report was
  // available, whatever the lookup said.
  item["availability"] = "available";
  item["reason"] = nullptr;
  JsonValue outputs = JsonValue::array();
  for (const std::filesystem::path& output : report.outputs) outputs.push_back(path_json(output));
  item["outputs"] = std::move(outputs);
  item["details"] = details_json(report.details);
  JsonValue notes = JsonValue::array();
  for (const core::ReportNote& note : report.notes) {
    notes.push_back({{"code", std::string(note_code_word(note.code))},
                     {"message", core::utf8_lossy(note.message)}});
  }
  item["notes"] = std::move(notes);
  // The clipboard text is given twice, inside details and here at the top level of the item; the
  // key exists only for clipboard results.
  if (const auto* clip = std::get_if<core::ClipboardDetails>(&report.details)) {
    item["clipboard_text"] = core::utf8_lossy(clip->text);
  }
  return item;
}

}  // namespace quorvanta::cli
