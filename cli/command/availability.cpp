#include "cli/command/availability.h"

#include <fmt/format.h>

namespace quorvanta::cli {

namespace {

// The engines in the order their notes are consulted.
constexpr std::string_view kEngineOrder[] = {
    "builtin-raster", "text",           "text-subtitles", "sheet-rs",          "archive-builtin", "media-ffmpeg",
    "image-tools",    "vector",         "ocr-text",       "pdf",               "media-metadata",  "pdf-metadata",
    "image-metadata", "platform-actions", "heic-imageio", "birefnet-visioncpp", "apple-vision",   "apple-documents",
};

}  // namespace

std::optional<std::string_view> cli_unavailable_reason_word(const core::EngineRegistry& registry,
                                                            const core::OperationRecord& record) {
  if (registry.platform_class == 3 || (registry.platform_class != 0 && record.platform_decoder)) {
    return "platform_unsupported";
  }
  if (core::find_engine_for_operation(registry, record)) return std::nullopt;
  return "not_implemented";
}

std::optional<std::string> engine_unavailable_reason(const core::EngineRegistry& registry,
                                                     const core::OperationRecord& record) {
  for (std::string_view id : kEngineOrder) {
    for (const auto& entry : registry.entries) {
      if (entry->engine->engine_id() != id) continue;
      if (static_cast<std::uint8_t>(entry->engine->engine_domain()) != record.domain) continue;
      if (auto note = entry->descriptor.notes.find(record.id); note != entry->descriptor.notes.end()) {
        return note->second;
      }
    }
  }
  return std::nullopt;
}

std::optional<CliFailure> check_cli_availability(const core::OperationRecord& record,
                                                 const core::EngineRegistry& registry) {
  const auto word = cli_unavailable_reason_word(registry, record);
  if (!word) return std::nullopt;
  std::string message = fmt::format("{}: unavailable: {}", record.id, *word);
  if (auto note = engine_unavailable_reason(registry, record)) message += fmt::format(": {}", *note);
  CliFailure failure = cli_failure(std::move(message), kFailureUnavailable);
  failure.reason = *word;
  return failure;
}

}  // namespace quorvanta::cli
