/*
 * Compares the diagnostic text of reports, their details and engine availability with complete
 * expected strings, so a renamed, reordered or dropped field shows up as a mismatch.
 */
#include "core/error/report.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

TEST(Report, DiagnosticFormsNameEveryField) {
  // Filled by position. Width 4 and height 3 differ, so swapping the two would change the text.
  ConversionReport conversion{"/out/a.png", FormatId("png"), 4, 3, IccStatus::Preserved,
                              true, false, true, 2};
  OperationReport report;
  report.outputs = {"/out/a.png"};
  report.details = ImageDetails{conversion};
  report.notes = {{ReportNoteCode::PagesIgnored, "Only the first page was used."},
                  {ReportNoteCode::Other, "Second."}};
  EXPECT_EQ(report_diagnostic(report),
            "OperationReport { outputs: [\"/out/a.png\"], details: Image(ConversionReport { "
            "output: \"/out/a.png\", format: FormatId(\"png\"), width: 4, height: 3, "
            "icc: Preserved, orientation_applied: true, alpha_flattened: false, "
            "extension_mismatch: true, ignored_pages: 2 }), notes: [ReportNote { code: "
            "PagesIgnored, message: \"Only the first page was used.\" }, ReportNote { code: "
            "Other, message: \"Second.\" }] }");
}

TEST(Report, ClipboardAndEmptyDetails) {
  // The three initializers are outputs, details and notes; the empty lists must print as [] and
  // not disappear.
  OperationReport clip{{}, ClipboardDetails{"/home/a b"}, {}};
  EXPECT_EQ(report_diagnostic(clip),
            "OperationReport { outputs: [], details: Clipboard { text: \"/home/a b\" }, "
            "notes: [] }");
  OperationReport none{{}, NoDetails{}, {{ReportNoteCode::ItemFailed, "x"}}};
  // Passes the details alone, which have their own printed form: with nothing to tell they give
  // None.
  EXPECT_EQ(report_diagnostic(none.details), "None");
  EXPECT_EQ(none.notes.size(), 1u);
}

TEST(Report, Availability) {
  EXPECT_EQ(report_diagnostic(Availability::available()), "Available");
  // An unavailable engine prints its reason too, while an available one is a single word.
  EXPECT_EQ(report_diagnostic(Availability::unavailable(UnavailableReason::EngineMissing)),
            "Unavailable { reason: EngineMissing }");
}

}  // namespace
}  // namespace quorvanta::core
