/*
 * Sorts the operation catalog into six families and counts each family's operations by standing,
 * then turns the counts into the detail lines of its row. The caller's StandingOf classes an
 * operation first; the FFmpeg engine's notes may then change Unavailable to NeedsProgram. The
 * numbers 0 to 5 tie family_of, kFamilyNames and the row loop together, so they have to change
 * together. Engine credits are a separate pass that matches the credit table against the
 * registered engines.
 */
#include "desktop/settings/family_rows.h"

#include <fmt/format.h>

#include <array>

#include "core/catalog/operation_catalog.h"
#include "engines/registry/engine_credits.h"

namespace quorvanta::desktop::settings {
namespace {

constexpr std::array<std::string_view, kFamilyCount> kFamilyNames = {
    "Images", "PDF", "Spreadsheets", "Documents and text", "Archives", "Video and audio"};

// Gives each group exactly one family, so no operation is counted in two rows. A group without a
// case of its own lands in 3, "Documents and text".
std::uint8_t family_of(core::DisplayGroup group) {
  switch (group) {
    case core::DisplayGroup::Image:
    case core::DisplayGroup::ImageOther: return 0;
    case core::DisplayGroup::Pdf: return 1;
    case core::DisplayGroup::Audio:
    case core::DisplayGroup::Video: return 5;
    case core::DisplayGroup::Spreadsheet: return 2;
    case core::DisplayGroup::Archive: return 4;
    default: return 3;  // documents, presentations, e-books, subtitles, files
  }
}

// The result points into the registry and is valid only while that entry stays there. Null when no
// entry carries the engine.
const core::EngineEntry* media_entry(const core::EngineRegistry& engines) {
  for (const auto& entry : engines.entries) {
    if (entry->engine && entry->engine->engine_id() == "media-ffmpeg") return entry.get();
  }
  return nullptr;
}

// Whether the registered "media-ffmpeg" engine found and probed an FFmpeg.
bool ffmpeg_probed(const core::EngineRegistry& engines) {
  const core::EngineEntry* media = media_entry(engines);
  return media != nullptr && !media->descriptor.operations.empty();
}

// A media operation the FFmpeg engine explains it cannot serve (FFmpeg is
// missing, or its build lacks a codec) needs an engine program.
OperationStanding media_standing(const core::EngineRegistry& engines, const core::OperationRecord& record,
                                 OperationStanding standing) {
  if (standing != OperationStanding::Unavailable || record.domain != core::domain::kMedia) return standing;
  const core::EngineEntry* media = media_entry(engines);
  // The note is what separates the two cases: without one for this id the operation stays
  // Unavailable and the row does not ask for FFmpeg on its account.
  if (media != nullptr && media->descriptor.notes.contains(record.id)) return OperationStanding::NeedsProgram;
  return standing;
}

}  // namespace

// An index of 6 or more gives an empty view instead of reading past the array.
std::string_view family_name(std::uint8_t family) {
  return family < kFamilyCount ? kFamilyNames[family] : std::string_view{};
}

FormatFamilyStatus settings_family_status(std::uint8_t family, const core::EngineRegistry& engines,
                                          const StandingOf& standing) {
  FormatFamilyStatus row;
  row.family = family;
  std::size_t avif_planned = 0;
  bool media_missing = false, pdf_missing = false;
  for (const core::OperationRecord& record : core::operation_catalog()) {
    if (family_of(record.display_group) != family) continue;
    // Reading AVIF is not available on Linux, whatever the engines say.
    if (record.id.starts_with("convert.avif.")) {
      ++row.planned;
      ++avif_planned;
      continue;
    }
    switch (media_standing(engines, record, standing(engines, record))) {
      case OperationStanding::Available: ++row.available; break;
      case OperationStanding::Planned: ++row.planned; break;
      case OperationStanding::NeedsProgram:
        ++row.missing_engine;
        // The flags follow the operation's domain, not the family. An operation of another domain
        // still raises missing_engine but adds no detail line.
        media_missing = media_missing || record.domain == core::domain::kMedia;
        pdf_missing = pdf_missing || record.domain == core::domain::kPdf;
        break;
      case OperationStanding::Unavailable: ++row.unavailable; break;
    }
  }
  if (media_missing) {
    // A probed FFmpeg can still leave operations here when its build lacks a codec. That adds a
    // line but does not set engine_program_missing, since the program itself is present.
    if (ffmpeg_probed(engines)) {
      row.detail_lines.emplace_back("Some video and audio formats aren’t supported by the installed FFmpeg build.");
    } else {
      row.detail_lines.emplace_back("Video and audio need FFmpeg, which isn’t installed.");
      row.engine_program_missing = true;
    }
  }
  if (pdf_missing) {
    row.detail_lines.emplace_back("Some PDF features need PDFium, which isn’t installed.");
    row.engine_program_missing = true;
  }
  if (avif_planned > 0) row.detail_lines.emplace_back("Opening AVIF files is planned for Windows and Linux");
  // AVIF reading has its own line above, so it is taken out here: 5 planned with 2 of them AVIF
  // gives "3 aren’t available on Linux yet." The difference cannot go below zero, because each
  // AVIF operation raised both counters.
  if (const std::size_t n = row.planned - avif_planned; n != 0) {
    row.detail_lines.push_back(fmt::format("{} {} available on {} yet.", n, n == 1 ? "isn’t" : "aren’t", kPlatformName));
  }
  return row;
}

std::vector<FormatFamilyStatus> settings_family_rows(const core::EngineRegistry& engines, const StandingOf& standing) {
  std::vector<FormatFamilyStatus> rows;
  for (std::uint8_t family = 0; family < kFamilyCount; ++family) {
    rows.push_back(settings_family_status(family, engines, standing));
  }
  return rows;
}

std::string settings_available_label(const FormatFamilyStatus& row) {
  if (row.planned == 0) return fmt::format("{} available", row.available);
  return fmt::format("{} available · {} planned", row.available, row.planned);
}

std::vector<EngineCredit> settings_engine_credits(const core::EngineRegistry& engines) {
  std::vector<EngineCredit> credits;
  for (const engines::registry::EngineCreditEntry& entry : engines::registry::engine_credit_table()) {
    for (const auto& registered : engines.entries) {
      // The credit table sets the order, not the registry. Stopping at the first match credits a
      // table entry once even if its engine is registered twice.
      if (registered->engine && registered->engine->engine_id() == entry.engine_id) {
        credits.push_back({std::string(entry.title), std::string(entry.licence), registered->descriptor.display});
        break;
      }
    }
  }
  return credits;
}

}  // namespace quorvanta::desktop::settings
