// The watermark and page-number tools: every page of a PDF gets one line of
// text drawn over its old content, and the output is the source's bytes
// followed by one incremental update (a shared Helvetica font and, per
// stamped page, a graphics state, the isolation prefix and suffix, the stamp
// stream and the replaced page dictionary). The staged file is verified by
// the stamp validator before it is published.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error/report.h"
#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "core/output/engine_output.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_page_boxes.h"
#include "engines/pdf/pdf_stamp_isolation.h"

namespace quorvanta::engines::pdf {

class PdfEngine;

// What one stamped page draws.
struct StampSettings {
  std::string label;
  std::string label_bytes;  // WinAnsiEncoding
  double font_size = 0;
  double angle = 0;  // radians, counter-clockwise
  double x = 0;      // text origin in the visual page frame
  double y = 0;
  double opacity = 1.0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The settings of page `index` (from 0) of `page_count`, or nothing when the
// page is not stamped (the first page with skip_first).
core::Result<std::optional<StampSettings>> page_stamp_settings(const core::PlannedJob& job, std::uint64_t index,
                                                               std::uint64_t page_count, double page_width,
                                                               double page_height, const std::filesystem::path& path);

// The highest object number the update may reach for `page_count` pages.
core::Result<std::uint32_t> check_stamp_object_headroom(std::uint64_t object_count, std::uint32_t highest,
                                                        std::uint64_t page_count, const std::filesystem::path& path);

// "QuorvantaStamp", with an "X" appended while the name is taken.
std::string free_resource_name(const core::PdfDictionary& subdictionary);

// The stamp stream of one page (eleven lines), for a page box and rotation.
std::string stamp_content(const StampSettings& settings, const core::PdfVisibleBox& view,
                          std::string_view state_name, std::string_view font_name);

// The streams written with plain numbers so far, by the stream they replace,
// so that pages sharing a content stream share its new one too.
using PlainNumberStreams = std::map<core::PdfObjectId, core::PdfObjectId>;

// Adds the page's graphics state and streams to `document` and replaces the
// page's dictionary there; `changed` collects the ids the update writes. The
// isolation's streams with plain numbers take the place of the entries they
// were made from (the source's streams stay as they are).
core::Result<void> write_page_stamp(core::PdfDocument& document, core::PdfOrderedIdSet& changed,
                                    core::PdfObjectId page, const StampSettings& settings,
                                    const core::PdfVisibleBox& view, core::PdfObjectId font,
                                    const core::PdfBudget& budget, std::uint64_t& estimate,
                                    const StampIsolation& isolation, const std::filesystem::path& path,
                                    PlainNumberStreams* plain_streams = nullptr);

// The note of a job that wrote the numbers of pages `pages` (from 0) of
// `source` in plain form.
core::ReportNote plain_numbers_note(const std::filesystem::path& source, std::span<const std::size_t> pages);

// The two tools' job.
core::Result<core::EngineOutput> stamp_pdf_pages(const PdfEngine& engine, const core::PlannedJob& job,
                                                 core::JobContext& context, const core::PdfBudget& budget);

}  // namespace quorvanta::engines::pdf
