// The words the command-line tool prints for catalog values: availability and
// reason words, operation kinds, display groups, detection classes, note codes
// and ICC handling. Pure functions over static texts.
#pragma once

#include <optional>
#include <string_view>

#include "core/catalog/operation_record.h"
#include "core/error/report.h"
#include "core/format/format_table.h"

namespace quorvanta::cli {

// "available" or "unavailable".
std::string_view availability_word(const core::Availability& availability);
// "not_implemented", "engine_missing", "platform_unsupported"; none when available.
std::optional<std::string_view> availability_reason_word(const core::Availability& availability);
// "NotImplemented", "EngineMissing", "PlatformUnsupported".
std::string_view reason_engine_text(core::UnavailableReason reason);

// "convert", "tool", "action".
std::string_view operation_class_word(core::OperationClass op_class);
// The category word of a display group ("image" ... "archive", "file").
std::string_view display_group_word(core::DisplayGroup group);
// "image" ... "archive".
std::string_view format_category_word(core::FormatCategory category);
// "Signature", "Container", "Heuristic", "ExtensionOnly".
std::string_view sniff_class_human_word(core::SniffClass sniff_class);
// "sheets_skipped" ... "other".
std::string_view note_code_word(core::ReportNoteCode code);
// "preserved", "dropped", "none".
std::string_view icc_word(core::IccStatus status);

}  // namespace quorvanta::cli
