/*
 * Turns catalog records into JSON values by matching enum cases to fixed words and adding only the
 * members that a case carries. operation_json is the entry point for a whole operation: it hands
 * arity, selector, output, fidelity and parameters to one helper apiece, then adds the
 * availability words and the note that cli_engine_note finds in the registry. The functions keep
 * no state between calls and print nothing. In the helpers that build an object around a "kind",
 * an enum value without a case would give an object lacking that member, so a new enumerator needs
 * a case here too.
 */
#include "cli/present/operation_json.h"

#include <cmath>

#include "cli/present/cli_words.h"
#include "cli/present/engine_table.h"
#include "cli/present/registered_engine.h"
#include "ocr/ocr_languages.h"

namespace quorvanta::cli {
namespace {

using core::ParamKind;

// JSON has no spelling for infinity or NaN, so a non-finite number becomes null: an upper bound of
// +infinity is written as null, while 2.5 stays 2.5.
JsonValue float_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

JsonValue arity_json(const core::Arity& arity) {
  JsonValue object = JsonValue::object();
  switch (arity.kind) {
    case core::ArityKind::Each: object.set("kind", "each"); break;
    case core::ArityKind::One: object.set("kind", "one"); break;
    // AtLeast and Between share the word "many" and differ only in "max". At least 2 gives max
    // null and min 2; between 2 and 5 gives max 5 and min 2. A reader must take the null as "no
    // upper limit".
    case core::ArityKind::AtLeast:
      object.set("kind", "many");
      object.set("max", nullptr);
      object.set("min", arity.min);
      break;
    case core::ArityKind::Between:
      object.set("kind", "many");
      object.set("max", arity.max);
      object.set("min", arity.min);
      break;
  }
  return object;
}

JsonValue selector_json(const core::Selector& selector) {
  JsonValue object = JsonValue::object();
  switch (selector.kind) {
    case core::SelectorKind::Formats: {
      JsonValue formats = JsonValue::array();
      for (const core::FormatId& format : selector.formats) formats.push(format.as_str());
      object.set("formats", std::move(formats));
      object.set("kind", "formats");
      break;
    }
    case core::SelectorKind::Category:
      object.set("category", format_category_word(selector.category));
      object.set("kind", "category");
      break;
    // "files" admits files alone; the wider word "any", used for FilesOrFolders below, admits
    // folders as well.
    case core::SelectorKind::AnyFile: object.set("kind", "files"); break;
    case core::SelectorKind::FoldersOnly: object.set("kind", "folders"); break;
    case core::SelectorKind::FilesOrFolders: object.set("kind", "any"); break;
  }
  return object;
}

// Takes the whole record because output_format is read for Files and FilesInFolder only. For the
// other kinds the "format" key is absent, not null.
JsonValue output_json(const core::OperationRecord& record) {
  JsonValue object = JsonValue::object();
  switch (record.output_kind) {
    case core::OutputKind::Files:
      object.set("format", output_format_json(record.output_format));
      object.set("kind", "file");
      break;
    case core::OutputKind::FilesInFolder:
      object.set("format", output_format_json(record.output_format));
      object.set("kind", "files_in_folder");
      break;
    case core::OutputKind::FolderTree: object.set("kind", "folder_tree"); break;
    case core::OutputKind::None: object.set("kind", "none"); break;
    case core::OutputKind::ClipboardText: object.set("kind", "clipboard_text"); break;
    case core::OutputKind::ClipboardFiles: object.set("kind", "clipboard_files"); break;
    case core::OutputKind::Share: object.set("kind", "share"); break;
    case core::OutputKind::MoveTo: object.set("kind", "move_to"); break;
  }
  return object;
}

// The result has three states: false for Lossless, true for Lossy and null where the question does
// not apply. A reader that treats null as false would report such an operation as lossless.
JsonValue lossy_json(core::Fidelity fidelity) {
  switch (fidelity) {
    case core::Fidelity::Lossless: return false;
    case core::Fidelity::Lossy: return true;
    case core::Fidelity::Neither: return nullptr;
  }
  // Reached only when the value matches none of the enumerators above; it keeps the function from
  // running off its end without a result.
  return nullptr;
}

}  // namespace

JsonValue output_format_json(const core::OutputFormat& format) {
  JsonValue object = JsonValue::object();
  switch (format.tag) {
    case core::OutputFormatTag::Fixed:
      object.set("format", format.fixed);
      object.set("kind", "fixed");
      break;
    case core::OutputFormatTag::List: {
      JsonValue formats = JsonValue::array();
      for (std::string_view text : format.list) formats.push(text);
      object.set("formats", std::move(formats));
      object.set("kind", "choice");
      break;
    }
    // No format is named for a collage, so the object holds "kind" alone and readers must not
    // expect "format" or "formats".
    case core::OutputFormatTag::Collage: object.set("kind", "unknown"); break;
  }
  return object;
}

// The members depend on the kind: numbers carry bounds, a choice carries its values, and several
// kinds carry nothing but the word. The caller adds "key", so the result is not yet a complete
// parameter object.
JsonValue param_kind_json(const core::ParamSpec& spec) {
  JsonValue object = JsonValue::object();
  switch (spec.kind) {
    case ParamKind::Int:
      // The test is for presence, not value: a default of 0 is written as 0, and a missing one as
      // null with the key kept. Both arms are wrapped in JsonValue because a number and nullptr
      // have no common type for the conditional.
      object.set("default", spec.int_bounds.default_value ? JsonValue(*spec.int_bounds.default_value)
                                                          : JsonValue(nullptr));
      object.set("kind", "int");
      object.set("max", spec.int_bounds.max);
      object.set("min", spec.int_bounds.min);
      break;
    case ParamKind::Float:
      // A missing default and a non-finite one both end up as null here, and so do infinite bounds
      // below.
      object.set("default", spec.float_bounds.default_value
                                ? float_or_null(*spec.float_bounds.default_value)
                                : JsonValue(nullptr));
      object.set("kind", "float");
      object.set("max", float_or_null(spec.float_bounds.max));
      object.set("min", float_or_null(spec.float_bounds.min));
      break;
    case ParamKind::Bool:
      object.set("default", spec.bool_default);
      object.set("kind", "bool");
      break;
    case ParamKind::Choice: {
      object.set("default",
                 spec.choice_default ? JsonValue(*spec.choice_default) : JsonValue(nullptr));
      object.set("kind", "choice");
      JsonValue values = JsonValue::array();
      for (std::string_view option : spec.choices) values.push(option);
      object.set("values", std::move(values));
      break;
    }
    case ParamKind::Color: {
      JsonValue rgb = JsonValue::array();
      // The braces make each channel a plain integer before it is pushed and reject a narrowing
      // conversion at compile time. Pure red, with channels 255, 0 and 0, becomes [255,0,0].
      rgb.push(int{spec.color_default.red});
      rgb.push(int{spec.color_default.green});
      rgb.push(int{spec.color_default.blue});
      object.set("default", std::move(rgb));
      object.set("kind", "color");
      break;
    }
    // These kinds, and the times at the end of the switch, have no "default" key at all, unlike an
    // Int or Choice without a default, which has it as null.
    case ParamKind::TimeRange: object.set("kind", "time_range"); break;
    case ParamKind::Rect: object.set("kind", "rect"); break;
    case ParamKind::PageList: object.set("kind", "page_list"); break;
    case ParamKind::Order: object.set("kind", "ordering"); break;
    case ParamKind::Regions: object.set("kind", "regions"); break;
    case ParamKind::FileRef: object.set("kind", "file_ref"); break;
    case ParamKind::Text:
      object.set("default", spec.text_default);
      object.set("kind", "text");
      break;
    case ParamKind::TimeList: object.set("kind", "times"); break;
  }
  return object;
}

JsonValue param_specs_json(std::span<const core::ParamSpec> params) {
  JsonValue list = JsonValue::array();
  for (const core::ParamSpec& spec : params) {
    JsonValue object = param_kind_json(spec);
    object.set("key", spec.key);
    // Both tests matter: the key marks the options as language ids that have display names, and
    // the kind ensures that the choices list is the one in use. "values" keeps the raw ids, and
    // "labels" maps each id to its name.
    if (spec.key == "language" && spec.kind == ParamKind::Choice) {
      JsonValue labels = JsonValue::object();
      for (std::string_view option : spec.choices) labels.set(option, ocr::ocr_language_display_name(option));
      object.set("labels", std::move(labels));
    }
    list.push(std::move(object));
  }
  return list;
}

std::optional<std::string> cli_engine_note(const core::EngineRegistry& registry,
                                           const core::OperationRecord& record) {
  // The engine that serves the id speaks for it. When none does, the last
  // engine of the domain with something to say, preferring engines that can
  // run on this system over stand-ins for another system's services.
  std::optional<std::string> fallback;
  std::optional<std::string> other_system_fallback;
  for (const CliEngineDescriptor& descriptor : cli_engine_table()) {
    if (descriptor.domain != core::operation_domain(record)) continue;
    const core::EngineEntry* entry = registered_engine(registry, descriptor.id);
    // A table row whose engine is not in this registry can neither serve the id nor supply a note.
    if (entry == nullptr) continue;
    const auto note = entry->descriptor.notes.find(record.id);
    const bool has_note = note != entry->descriptor.notes.end();
    if (entry->descriptor.operations.contains(record.id)) {
      // A serving engine ends the search even when it has no note: the result is then empty, and
      // notes gathered from earlier engines are dropped.
      return has_note ? std::optional<std::string>(note->second) : std::nullopt;
    }
    // The conditional picks which variable to assign, and a later note overwrites an earlier one.
    // If no engine serves the id and the notes are A and B from this system's engines, then C from
    // another system's, the result is B.
    if (has_note) (descriptor.other_system ? other_system_fallback : fallback) = note->second;
  }
  return fallback ? fallback : other_system_fallback;
}

// "engine_note" and "reason" are independent: an available operation may still carry a note. Both
// keys are present in every result, as null when there is nothing to say. The object is returned
// by value, so menu_json can add its own members to it.
JsonValue operation_json(const core::OperationRecord& record, const core::Availability& availability,
                         const core::EngineRegistry& registry) {
  JsonValue object = JsonValue::object();
  object.set("arity", arity_json(record.arity));
  object.set("availability", availability_word(availability));
  object.set("category", display_group_word(record.display_group));
  object.set("engine", engine_domain_word(core::operation_domain(record)));
  const std::optional<std::string> note = cli_engine_note(registry, record);
  object.set("engine_note", note ? JsonValue(*note) : JsonValue(nullptr));
  object.set("id", record.id);
  object.set("inputs", selector_json(record.selector));
  object.set("kind", operation_class_word(record.op_class));
  object.set("lossy", lossy_json(record.fidelity));
  object.set("output", output_json(record));
  object.set("params", param_specs_json(record.params));
  const std::optional<std::string_view> reason = availability_reason_word(availability);
  object.set("reason", reason ? JsonValue(*reason) : JsonValue(nullptr));
  return object;
}

}  // namespace quorvanta::cli
