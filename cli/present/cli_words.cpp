/*
 * Maps core enumerators to the fixed words shown to users and written to JSON. Some functions use
 * a switch, some pass the question on to core, and two index an array by the enumerator's number.
 * Those arrays must keep the order of their enums.
 */
#include "cli/present/cli_words.h"

#include <array>

namespace quorvanta::cli {

std::string_view availability_word(const core::Availability& availability) {
  return availability.is_available ? "available" : "unavailable";
}

// The reason is read only when the operation is unavailable; `batch_result_json` turns the empty
// answer into null.
std::optional<std::string_view> availability_reason_word(const core::Availability& availability) {
  if (availability.is_available) return std::nullopt;
  switch (availability.reason) {
    case core::UnavailableReason::NotImplemented: return "not_implemented";
    case core::UnavailableReason::EngineMissing: return "engine_missing";
    case core::UnavailableReason::PlatformUnsupported: return "platform_unsupported";
  }
  // Fallback for a number that matches no enumerator.
  return "not_implemented";
}

std::string_view reason_engine_text(core::UnavailableReason reason) {
  return core::unavailable_reason_name(reason);
}

std::string_view operation_class_word(core::OperationClass op_class) {
  switch (op_class) {
    case core::OperationClass::Convert: return "convert";
    case core::OperationClass::Tool: return "tool";
    case core::OperationClass::Action: return "action";
  }
  return "convert";
}

// The position in the table is the group's numeric value, so inserting a group in the enum shifts
// the words after it. Values 0 and 11 both give "image"; 12 and above give "file".
std::string_view display_group_word(core::DisplayGroup group) {
  static constexpr std::array<std::string_view, 12> kWords = {
      "image",       "pdf",   "audio",    "video",   "document", "presentation",
      "spreadsheet", "ebook", "subtitle", "archive", "file",     "image"};
  const auto index = static_cast<std::size_t>(group);
  return index < kWords.size() ? kWords[index] : "file";
}

std::string_view format_category_word(core::FormatCategory category) {
  return core::format_category_name(category);
}

std::string_view sniff_class_human_word(core::SniffClass sniff_class) {
  switch (sniff_class) {
    case core::SniffClass::Signature: return "Signature";
    case core::SniffClass::Container: return "Container";
    case core::SniffClass::Heuristic: return "Heuristic";
    case core::SniffClass::ExtensionOnly: return "ExtensionOnly";
  }
  return "ExtensionOnly";
}

// Indexed by the code's number as well: 6 gives "item_failed", and 8 or more falls back to
// "other". A reordered `ReportNoteCode` would silently change the words in the JSON output.
std::string_view note_code_word(core::ReportNoteCode code) {
  static constexpr std::array<std::string_view, 8> kWords = {
      "sheets_skipped",   "pages_ignored",    "entries_skipped", "streams_dropped",
      "metadata_dropped", "lossy_conversion", "item_failed",     "other"};
  const auto index = static_cast<std::size_t>(code);
  return index < kWords.size() ? kWords[index] : "other";
}

std::string_view icc_word(core::IccStatus status) {
  switch (status) {
    case core::IccStatus::Preserved: return "preserved";
    case core::IccStatus::Dropped: return "dropped";
    case core::IccStatus::None: return "none";
  }
  return "none";
}

}  // namespace quorvanta::cli
