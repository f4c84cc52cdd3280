// What a finished job produced, and whether a component can work at all.
//
// OperationReport lists the published outputs in publication order, the
// particulars of the result and the notes for the user in the order the engine
// added them. Availability says whether an engine or an optional component can
// work, and if not, why. All of these are plain values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error/format_id.h"

namespace quorvanta::core {

enum class IccStatus : std::uint8_t { Preserved, Dropped, None };

struct ConversionReport {
  std::filesystem::path output;
  FormatId format{""};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  IccStatus icc = IccStatus::None;
  bool orientation_applied = false;
  bool alpha_flattened = false;
  bool extension_mismatch = false;
  std::uint64_t ignored_pages = 0;

  bool operator==(const ConversionReport&) const = default;
};

enum class ReportNoteCode : std::uint8_t {
  SheetsSkipped,
  PagesIgnored,
  EntriesSkipped,
  StreamsDropped,
  MetadataDropped,
  LossyConversion,
  ItemFailed,
  Other,
};

struct ReportNote {
  ReportNoteCode code = ReportNoteCode::Other;
  std::string message;  // a complete sentence for the user

  bool operator==(const ReportNote&) const = default;
};

// The particulars of a result.
struct ImageDetails {
  ConversionReport report;
  bool operator==(const ImageDetails&) const = default;
};
struct ClipboardDetails {
  std::string text;
  bool operator==(const ClipboardDetails&) const = default;
};
struct NoDetails {
  bool operator==(const NoDetails&) const = default;
};
using ReportDetails = std::variant<NoDetails, ImageDetails, ClipboardDetails>;

struct OperationReport {
  std::vector<std::filesystem::path> outputs;
  ReportDetails details = NoDetails{};
  std::vector<ReportNote> notes;

  bool operator==(const OperationReport&) const = default;
};

enum class UnavailableReason : std::uint8_t { NotImplemented, EngineMissing, PlatformUnsupported };

struct Availability {
  static Availability available() { return Availability{}; }
  static Availability unavailable(UnavailableReason reason) {
    return Availability{false, reason};
  }

  bool is_available = true;
  UnavailableReason reason = UnavailableReason::NotImplemented;  // meaningful when unavailable

  bool operator==(const Availability&) const = default;
};

std::string_view icc_status_name(IccStatus status);
std::string_view report_note_code_name(ReportNoteCode code);
std::string_view unavailable_reason_name(UnavailableReason reason);

// Diagnostic forms, in the style of error_diagnostic.
std::string report_diagnostic(const ConversionReport& report);
std::string report_diagnostic(const ReportNote& note);
std::string report_diagnostic(const ReportDetails& details);
std::string report_diagnostic(const OperationReport& report);
std::string report_diagnostic(const Availability& availability);

}  // namespace quorvanta::core
