// operations, formats and engines.
#include <fmt/format.h>

#include "cli/present/batch_result.h"
#include "cli/present/cli_words.h"
#include "cli/present/display_text.h"
#include "cli/present/engine_table.h"
#include "cli/present/json_writer.h"
#include "cli/present/listings.h"
#include "cli/present/operation_json.h"
#include "cli/present/registered_engine.h"
#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"

namespace quorvanta::cli {
namespace {

// Gives the availability word alone, or the word, a colon and the reason when there is one.
std::string availability_column(const core::Availability& availability) {
  std::string text(availability_word(availability));
  if (const auto reason = availability_reason_word(availability)) {
    text += ": ";
    text += *reason;
  }
  return text;
}

// The id is only a view, into the operation catalog or into a registry entry's notes, so it must
// not outlive them. The reason is an owned copy.
struct ReasonedOperation {
  std::string_view operation_id;
  std::string reason;
};

// One engine's gathered facts. Both pointers refer to data held elsewhere, the static engine table
// and the registry, so a listing is valid only while the registry lives.
struct EngineListing {
  const CliEngineDescriptor* descriptor;
  const core::EngineEntry* entry;
  std::size_t available_count = 0;
  std::vector<ReasonedOperation> unavailable;
  std::vector<ReasonedOperation> notes;
};

// Walks the engine table in its own order and keeps the engines that are registered; a registered
// engine whose id is not in the table is not listed. For each kept engine the whole operation
// catalog is checked again.
std::vector<EngineListing> engine_listings(const core::EngineRegistry& registry) {
  std::vector<EngineListing> listings;
  for (const CliEngineDescriptor& descriptor : cli_engine_table()) {
    const core::EngineEntry* entry = registered_engine(registry, descriptor.id);
    if (entry == nullptr) continue;
    EngineListing listing{&descriptor, entry, 0, {}, {}};
    for (const core::OperationRecord& record : core::operation_catalog()) {
      const core::Availability availability = check_cli_availability(registry, record);
      // The two tests differ on purpose of meaning: an available operation counts for an engine
      // that lists it, while an unavailable one is reported by domain. An unavailable Documents
      // operation therefore appears under each registered engine of that domain, such as text and
      // sheet-rs, and an available one that this engine does not list appears nowhere in its
      // listing.
      if (availability.is_available && entry->descriptor.operations.contains(record.id)) {
        ++listing.available_count;
      }
      if (!availability.is_available && core::operation_domain(record) == descriptor.domain) {
        // A note specific to this operation wins over the general text for the reason.
        std::optional<std::string> note = cli_engine_note(registry, record);
        listing.unavailable.push_back(
            {record.id, note ? std::move(*note)
                             : std::string(reason_engine_text(availability.reason))});
      }
    }
    // The descriptor's notes are a map keyed by operation id: byte order.
    for (const auto& [operation_id, note] : entry->descriptor.notes) {
      // The stored id views the map's key, so the loop has to bind by reference; a copied pair
      // would leave the view dangling.
      listing.notes.push_back({operation_id, note});
    }
    listings.push_back(std::move(listing));
  }
  return listings;
}

JsonValue reasoned_json(const std::vector<ReasonedOperation>& operations) {
  JsonValue list = JsonValue::array();
  for (const ReasonedOperation& operation : operations) {
    JsonValue object = JsonValue::object();
    object.set("operation_id", operation.operation_id);
    object.set("reason", operation.reason);
    list.push(std::move(object));
  }
  return list;
}

}  // namespace

CliResult<void> list_operations(std::optional<core::OperationClass> kind, bool available_only,
                                bool json, const core::EngineRegistry& registry,
                                CliConsole& console) {
  JsonValue operations = JsonValue::array();
  for (const core::OperationRecord& record : core::operation_catalog()) {
    // The kind filter comes first, so availability is not checked for operations of other kinds.
    if (kind && record.op_class != *kind) continue;
    const core::Availability availability = check_cli_availability(registry, record);
    if (available_only && !availability.is_available) continue;
    if (json) {
      operations.push(operation_json(record, availability, registry));
      continue;
    }
    const std::string line = fmt::format("{}\t{}\t{}", record.id, operation_class_word(record.op_class),
                                         availability_column(availability));
    if (auto printed = print_line(console, line); !printed) return printed;
  }
  // Text lines have already been printed one by one. When nothing matches, text mode prints
  // nothing, while JSON mode still writes a document with an empty operations array.
  if (!json) return {};
  JsonValue document = JsonValue::object();
  document.set("operations", std::move(operations));
  return print_json(document, console);
}

CliResult<void> list_formats(bool json, CliConsole& console) {
  JsonValue formats = JsonValue::array();
  for (const core::FormatRecord& record : core::kFormatTable) {
    if (json) {
      JsonValue object = JsonValue::object();
      object.set("category", format_category_word(record.category));
      JsonValue extensions = JsonValue::array();
      for (std::string_view extension : record.extensions) extensions.push(extension);
      object.set("extensions", std::move(extensions));
      object.set("id", record.id);
      formats.push(std::move(object));
      continue;
    }
    // Three columns separated by tabs, with the extensions joined by commas inside the last one.
    const std::string line = fmt::format("{}\t{}\t{}", record.id, format_category_word(record.category),
                                         fmt::join(record.extensions, ", "));
    if (auto printed = print_line(console, line); !printed) return printed;
  }
  if (!json) return {};
  JsonValue document = JsonValue::object();
  document.set("formats", std::move(formats));
  return print_json(document, console);
}

// Gathers all listings before writing anything, so both output forms show the same engines, counts
// and reasons.
CliResult<void> list_engines(bool json, const core::EngineRegistry& registry, CliConsole& console) {
  const std::vector<EngineListing> listings = engine_listings(registry);
  if (json) {
    JsonValue engines = JsonValue::array();
    for (const EngineListing& listing : listings) {
      JsonValue object = JsonValue::object();
      // The count is converted explicitly because size_t can be a different type from uint64_t on
      // some platforms, which would make the choice among JsonValue's number constructors
      // ambiguous.
      object.set("available_operations", std::uint64_t{listing.available_count});
      object.set("family", listing.descriptor->family);
      object.set("id", listing.descriptor->id);
      object.set("identity", listing.entry->descriptor.display);
      object.set("notes", reasoned_json(listing.notes));
      object.set("unavailable_operations", reasoned_json(listing.unavailable));
      engines.push(std::move(object));
    }
    JsonValue document = JsonValue::object();
    document.set("engines", std::move(engines));
    return print_json(document, console);
  }
  for (const EngineListing& listing : listings) {
    // Collects one engine's lines, heading first, then prints them. The indented lines below the
    // heading are the unavailable operations, marked by that word, followed by the notes without
    // it.
    std::vector<std::string> lines;
    lines.push_back(fmt::format("{}\t{}\t{}\t{} operations available", listing.descriptor->id,
                                listing.descriptor->family,
                                display_text(listing.entry->descriptor.display),
                                listing.available_count));
    for (const ReasonedOperation& operation : listing.unavailable) {
      lines.push_back(fmt::format("  {}: unavailable: {}", operation.operation_id,
                                  display_text(operation.reason)));
    }
    for (const ReasonedOperation& note : listing.notes) {
      lines.push_back(
          fmt::format("  {}: {}", display_text(note.operation_id), display_text(note.reason)));
    }
    for (const std::string& line : lines) {
      // The first line that cannot be written ends the whole listing, leaving the earlier ones
      // printed.
      if (auto printed = print_line(console, line); !printed) return printed;
    }
  }
  return {};
}

}  // namespace quorvanta::cli
