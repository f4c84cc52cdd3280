/*
 * Turns the report values into diagnostic text that names their fields. The overloads nest: an
 * operation report formats its details through a variant visitor, which hands an image result on
 * to the conversion overload, and its notes through the note overload. Enum values are looked up
 * in tables by their number, so each table must keep the order of its enum in the header.
 */
#include "core/error/report.h"

#include <array>

#include <fmt/format.h>

#include "core/error/debug_text.h"

namespace quorvanta::core {

namespace {

// The separator goes before every item but the first, so an empty list gives "[]".
template <class T>
std::string list_diagnostic(const std::vector<T>& items, auto&& item_form) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += item_form(items[i]);
  }
  out += "]";
  return out;
}

}  // namespace

std::string_view icc_status_name(IccStatus status) {
  static constexpr std::array<std::string_view, 3> kNames = {"Preserved", "Dropped", "None"};
  // at() checks the index: a value without an entry throws std::out_of_range instead of reading
  // past the table.
  return kNames.at(static_cast<std::size_t>(status));
}

std::string_view report_note_code_name(ReportNoteCode code) {
  // A new code needs a larger size and its name at the same position; with too few names the rest
  // would be empty without a compile error.
  static constexpr std::array<std::string_view, 8> kNames = {
      "SheetsSkipped",   "PagesIgnored",    "EntriesSkipped", "StreamsDropped",
      "MetadataDropped", "LossyConversion", "ItemFailed",     "Other"};
  return kNames.at(static_cast<std::size_t>(code));
}

std::string_view unavailable_reason_name(UnavailableReason reason) {
  static constexpr std::array<std::string_view, 3> kNames = {"NotImplemented", "EngineMissing",
                                                             "PlatformUnsupported"};
  return kNames.at(static_cast<std::size_t>(reason));
}

std::string report_diagnostic(const ConversionReport& r) {
  return fmt::format(
      "ConversionReport {{ output: {}, format: FormatId({}), width: {}, height: {}, icc: {}, "
      "orientation_applied: {}, alpha_flattened: {}, extension_mismatch: {}, ignored_pages: {} }}",
      debug_quote(r.output.native()), debug_quote(r.format.as_str()), r.width, r.height,
      icc_status_name(r.icc), r.orientation_applied, r.alpha_flattened, r.extension_mismatch,
      r.ignored_pages);
}

std::string report_diagnostic(const ReportNote& note) {
  return fmt::format("ReportNote {{ code: {}, message: {} }}", report_note_code_name(note.code),
                     debug_quote(note.message));
}

std::string report_diagnostic(const ReportDetails& details) {
  // std::visit needs an overload for every alternative, so a new one in ReportDetails does not
  // compile until it is handled here.
  struct Visitor {
    std::string operator()(const NoDetails&) const { return "None"; }
    std::string operator()(const ImageDetails& d) const {
      return fmt::format("Image({})", report_diagnostic(d.report));
    }
    std::string operator()(const ClipboardDetails& d) const {
      return fmt::format("Clipboard {{ text: {} }}", debug_quote(d.text));
    }
  };
  return std::visit(Visitor{}, details);
}

std::string report_diagnostic(const OperationReport& r) {
  return fmt::format(
      "OperationReport {{ outputs: {}, details: {}, notes: {} }}",
      list_diagnostic(r.outputs, [](const auto& p) { return debug_quote(p.native()); }),
      report_diagnostic(r.details),
      list_diagnostic(r.notes, [](const auto& n) { return report_diagnostic(n); }));
}

std::string report_diagnostic(const Availability& a) {
  // The reason is left out here because its default, NotImplemented, would read as a real cause.
  if (a.is_available) return "Available";
  return fmt::format("Unavailable {{ reason: {} }}", unavailable_reason_name(a.reason));
}

}  // namespace quorvanta::core
