/*
 * Writes a JsonValue tree as indented text and builds the path members used in the documents.
 * write_value picks the form for each value and calls write_array or write_object, which call it
 * again one level deeper, all appending to one string. print_json then sends the finished text to
 * the console in a single call.
 */
#include "cli/present/json_writer.h"

#include <cmath>

#include <fmt/format.h>

#include "cli/present/display_text.h"
#include "core/error/utf8.h"
#include "core/json/json_text.h"

namespace quorvanta::cli {
namespace {

void write_string(std::string& out, std::string_view text) {
  // Documents only ever hold UTF-8; a stray invalid sequence from outside
  // text is replaced rather than written as bytes no reader accepts.
  std::string repaired;
  // The repaired copy is declared outside this branch because text points into it until the append
  // below.
  if (!core::is_valid_utf8(text)) {
    repaired = core::utf8_lossy(text);
    text = repaired;
  }
  core::append_json_string(out, text);
}

void indent(std::string& out, std::size_t level) { out.append(level * 2, ' '); }

void write_value(std::string& out, const JsonValue& value, std::size_t level);

// The caller has already indented the position where the array starts, so only the elements and
// the closing bracket are indented here. An array of 1 and 2 at level 0 becomes "[", "  1,", "  2"
// and "]" on four lines.
void write_array(std::string& out, const JsonArray& items, std::size_t level) {
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ",\n";
    indent(out, level + 1);
    write_value(out, items[i], level + 1);
  }
  out.push_back('\n');
  indent(out, level);
  out.push_back(']');
}

void write_object(std::string& out, const JsonObject& members, std::size_t level) {
  if (members.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  bool first = true;
  for (const auto& [key, member] : members) {
    if (!first) out += ",\n";
    first = false;
    indent(out, level + 1);
    write_string(out, key);
    out += ": ";
    write_value(out, member, level + 1);
  }
  out.push_back('\n');
  indent(out, level);
  out.push_back('}');
}

// The last branch takes whatever kind is left, which is JsonObject, so a new alternative in
// Storage needs its own branch before it. Each nesting level of the document uses a level of the
// call stack.
void write_value(std::string& out, const JsonValue& value, std::size_t level) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
          out += fmt::format("{}", v);
        } else if constexpr (std::is_same_v<T, double>) {
          out += json_float_text(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          write_string(out, v);
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          write_array(out, v, level);
        } else {
          write_object(out, v, level);
        }
      },
      value.storage());
}

}  // namespace

CliFailure cli_failure_from_json_error(const JsonWriteError& error) {
  // The position is added only when line and column are both present; one alone is dropped.
  if (error.line && error.column) {
    return CliFailure::failed(
        fmt::format("{} at line {} column {}", error.message, *error.line, *error.column));
  }
  return CliFailure::failed(error.message);
}

std::string json_pretty(const JsonValue& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

CliResult<void> print_json(const JsonValue& value, CliConsole& console) {
  std::string text = json_pretty(value);
  text.push_back('\n');
  return print_raw(console, text);
}

JsonValue path_json(const std::filesystem::path& path) {
  JsonValue object = JsonValue::object();
  object.set("path", path_lossy_text(path));
  // The check reads the path's own bytes, not the lossy text, which is already repaired and would
  // hide the replacement.
  object.set("path_lossy", !core::is_valid_utf8(path.native()));
  return object;
}

// Members named path or path_lossy that the record already has are replaced; its other members
// stay.
void merge_path_json(JsonValue& record, const std::filesystem::path& path) {
  record.set("path", path_lossy_text(path));
  record.set("path_lossy", !core::is_valid_utf8(path.native()));
}

}  // namespace quorvanta::cli
