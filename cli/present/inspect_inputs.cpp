// inspect.
#include <fmt/format.h>

#include "cli/present/cli_intake.h"
#include "cli/present/cli_words.h"
#include "cli/present/display_text.h"
#include "cli/present/intake_json.h"
#include "cli/present/json_writer.h"
#include "cli/present/listings.h"

namespace quorvanta::cli {
namespace {

// Builds the record of an input that could not be taken in. The path members come from the input
// as it was given, while error_path is the path the failure itself names, or null when it names
// none.
JsonValue failed_inspect_json(const std::filesystem::path& path, const CliFailure& failure) {
  JsonValue object = JsonValue::object();
  object.set("error", failure.message);
  object.set("error_path", failure.path ? path_json(*failure.path) : JsonValue(nullptr));
  merge_path_json(object, path);
  object.set("status", "failed");
  return object;
}

}  // namespace

// Takes the inputs in order, and one that fails does not stop the rest: it sets the exit code to
// 1, which later successes leave alone. An output failure ends the run with an error instead of an
// exit code.
CliResult<int> inspect_inputs(std::span<const std::filesystem::path> inputs, bool json,
                              CliConsole& console) {
  core::PinnedInputs pinned = new_cli_inputs();
  int exit_code = 0;
  JsonValue records = JsonValue::array();
  for (const auto& path : inputs) {
    auto record = intake_cli_input(pinned, path, false);
    if (!record) {
      exit_code = 1;
      // The message is printed in JSON mode too, in addition to the failed record.
      eprint_line(console, display_text(record.error().message));
      if (json) records.push(failed_inspect_json(path, record.error()));
      continue;
    }
    if (json) {
      records.push(intake_record_json(*record));
      continue;
    }
    const std::string line = fmt::format(
        "{}: {} ({}), size={}, extension_mismatch={}", display_path(path),
        record->format ? record->format->as_str() : std::string_view("unknown"),
        sniff_class_human_word(record->confidence), record->size, record->extension_mismatch);
    if (auto printed = print_line(console, line); !printed) return cli_fail(std::move(printed).error());
  }
  // The document is written once, after the loop, so an empty input list still gives exit_code 0
  // and an empty inputs array.
  if (json) {
    JsonValue document = JsonValue::object();
    document.set("exit_code", exit_code);
    document.set("inputs", std::move(records));
    if (auto printed = print_json(document, console); !printed) {
      return cli_fail(std::move(printed).error());
    }
  }
  return exit_code;
}

}  // namespace quorvanta::cli
