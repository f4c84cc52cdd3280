// The written form of the `--json` documents and the path object every path
// in them is written as.
//
// Pretty form: two spaces per level, one member or element per line, keys in
// byte order, standard JSON string escapes with every other character as
// UTF-8, floats in their shortest round-trip form with a fraction or an
// exponent (1.0, 0.25, 1e-7), non-finite floats as null. Pure functions apart
// from print_json, which writes under the output stream's lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/present/cli_console.h"
#include "cli/present/cli_failure.h"
#include "cli/present/json_value.h"
#include "core/json/json_text.h"

namespace quorvanta::cli {

// A writer failure; a position is given where the writer knows one.
struct JsonWriteError {
  std::string message;
  std::optional<std::size_t> line;
  std::optional<std::size_t> column;
};

// Kind failed; "{message} at line {line} column {column}" when positioned.
CliFailure cli_failure_from_json_error(const JsonWriteError& error);

// The document in the pretty form, without the final line feed.
std::string json_pretty(const JsonValue& value);

// A float as the pretty form writes it ("null" when not finite).
using core::json_float_text;

// Writes the document and one line feed on the output stream.
CliResult<void> print_json(const JsonValue& value, CliConsole& console = standard_console());

// {"path": lossy text, "path_lossy": whether a replacement happened}.
JsonValue path_json(const std::filesystem::path& path);

// Adds the two members of path_json(path) to `record`.
void merge_path_json(JsonValue& record, const std::filesystem::path& path);

}  // namespace quorvanta::cli
