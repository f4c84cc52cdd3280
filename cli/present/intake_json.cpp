/*
 * Turns one taken-in input into a JSON object that has the same keys whether or not a format was
 * detected.
 */
#include "cli/present/intake_json.h"

#include "cli/present/json_writer.h"

namespace quorvanta::cli {

JsonValue intake_record_json(const core::IntakeRecord& record) {
  JsonValue object = JsonValue::object();
  if (record.format) {
    object.set("confidence", core::sniff_class_name(record.confidence));
    object.set("format", record.format->as_str());
  } else {
    // Confidence is written only together with a format; without one, the record's own confidence
    // value is left out.
    object.set("confidence", nullptr);
    object.set("format", nullptr);
  }
  object.set("extension_mismatch", record.extension_mismatch);
  object.set("is_directory", record.is_directory);
  merge_path_json(object, record.path);
  object.set("size", record.size);
  object.set("status", "succeeded");
  return object;
}

}  // namespace quorvanta::cli
